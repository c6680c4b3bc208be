"""A page whose key index ends early still loads with the keys it holds, and says so on the
"tessaly.resource.prp" logger."""

import logging

import pytest

import tessaly
from tessaly_testing.pages import Group, Key, Obj, build_page, page_with_groups

TARGET = "tessaly.resource.prp"
PAGE = build_page([Obj("A", 0x0001, b"x"), Obj("B", 0x0001, b"y"), Obj("C", 0x0007, b"z")])


def cut_warnings(caplog) -> list[tuple[int, str]]:
    return [(r.levelno, r.getMessage()) for r in caplog.records if r.name == TARGET]


@pytest.mark.parametrize(
    ("data", "objects", "message"),
    [
        (
            PAGE[:-5],
            ["A", "B"],
            "Key index of page 'Alpha' / 'Beta' cut short in group 2 of 2 (class 0x0007 hsGMaterial) "
            f"at offset {len(PAGE) - 5}: 0 of 1 keys read",
        ),
        (
            # The page ends inside the second key of the first group.
            page_with_groups([Group(0x0001, [Key("A", 0x0001), Key("Bee", 0x0001)])])[:-4],
            ["A"],
            "Key index of page 'Alpha' / 'Beta' cut short in group 1 of 1 (class 0x0001 plSceneObject) "
            f"at offset {len(page_with_groups([Group(0x0001, [Key('A', 0x0001), Key('Bee', 0x0001)])])) - 4}: "
            "1 of 2 keys read",
        ),
        (
            # Every key is there, but the group's stored length runs past the page's end.
            page_with_groups([Group(0x0001, [Key("A", 0x0001)], length_delta=8)]),
            ["A"],
            "Key index of page 'Alpha' / 'Beta' cut short in group 1 of 1 (class 0x0001 plSceneObject) "
            f"at offset {len(page_with_groups([Group(0x0001, [Key('A', 0x0001)])]))}: 1 of 1 keys read",
        ),
    ],
    ids=["last group", "inside a key", "group length"],
)
def test_a_cut_index_loads_and_warns(caplog, data, objects, message):
    caplog.set_level(logging.WARNING, logger=TARGET)
    page = tessaly.PrpFile.from_bytes(data)
    assert [o.name for o in page.objects()] == objects
    assert cut_warnings(caplog) == [(logging.WARNING, message)]


def test_the_warning_names_the_file(caplog, tmp_path):
    caplog.set_level(logging.WARNING, logger=TARGET)
    path = tmp_path / "cut.prp"
    path.write_bytes(PAGE[:-5])
    tessaly.PrpFile.load(str(path))
    assert cut_warnings(caplog) == [
        (
            logging.WARNING,
            f"Key index of page 'Alpha' / 'Beta' in \"{path}\" cut short in group 2 of 2 "
            f"(class 0x0007 hsGMaterial) at offset {len(PAGE) - 5}: 0 of 1 keys read",
        )
    ]


def test_a_whole_page_and_a_short_group_say_nothing(caplog):
    caplog.set_level(logging.DEBUG, logger=TARGET)
    tessaly.PrpFile.from_bytes(PAGE)
    # A group whose stored length ends before its stored key count is a page as written, not a cut.
    short = page_with_groups([Group(0x0001, [Key("A", 0x0001)], key_count=3)])
    assert len(tessaly.PrpFile.from_bytes(short)) == 1
    assert cut_warnings(caplog) == []
