"""`tessaly diff --db FILE OLD_LABEL NEW_LABEL` and `tessaly_cli.diff.diff_labels()`: the two generated
versions of an age (tessaly_testing.diff_versions) indexed as two labels of one index, compared by the
hashes and view rows the index keeps, in text, JSON and HTML; moved and renumbered objects of equal
hashes; the errors of bad input."""

import json
import shutil
import sqlite3
from pathlib import Path

import pytest

from tessaly_cli.diff import LABELS_NOTE, ByteChange, FieldChange, SideError, diff_labels
from tessaly_cli.diff.index_fields import walk
from tessaly_cli.index import index
from tessaly_testing import diff_versions as dv
from tessaly_testing.command import run
from tessaly_testing.pages import Obj, build_page


@pytest.fixture(scope="module")
def versions(tmp_path_factory) -> dv.Versions:
    versions = dv.write_versions(tmp_path_factory.mktemp("versions"))
    for label in ("old", "new"):
        index([getattr(versions, label)], versions.old.parent / "index.db", label)
    return versions


def vault_error(versions):
    return (f'Failed to parse header of "{versions.new}/Meridian_District_Vault.prp" (Unsupported .prp version: '
            "544501614 (expected 6) at offset 0)")  # fmt: skip


def listed(changes):
    return [(c.kind, c.page, c.class_name, c.name) for c in changes]


# The path diff's changes (dv.CHANGES) as the index shows them: the renumbered layer and material are
# changed (their bytes differ in ids), and the moved layer, whose bytes name its new page, is removed
# from one page and added to the other.
LABEL_CHANGES = [
    ("page-removed", "Cellar", None, None),
    ("object-removed", "Courtyard", "plLayer", "Bench_Layer"),
    ("object-changed", "Courtyard", "plLayer", "Moss_Layer"),
    ("object-changed", "Courtyard", "plLayer", "Stone_Layer"),
    ("object-changed", "Courtyard", "hsGMaterial", "Stone"),
    ("object-changed", "Courtyard", "plPXPhysical", "Floor_Phys"),
    ("object-changed", "Courtyard", "plOmniLightInfo", "Lamp"),
    ("object-removed", "Courtyard", "plWin32StaticSound", "Fountain_Sound"),
    ("page-added", "Garden", None, None),
    ("page-changed", "Logic", None, None),
    ("object-added", "Logic", "plSceneObject", "Gate"),
    ("object-added", "Logic", "plLayer", "Bench_Layer"),
    ("object-changed", "Textures", "plMipmap", "stone*1#0.hsm"),
    ("page-unreadable", "Vault", None, None),
]


def test_every_kind_of_change_the_index_shows(versions):
    db = versions.old.parent / "index.db"
    changes = diff_labels(db, "old", "new")
    assert listed(changes) == LABEL_CHANGES
    assert diff_labels(db, "old", "new", ids=True) == changes  # no two objects of one hash differ in ids
    by_name = {(c.kind, c.name or c.page): c for c in changes}
    # A view's fields from its rows: keys by name; a vertex moved, a pixel changed are not stored.
    assert by_name["object-changed", "Moss_Layer"].fields == (
        FieldChange("texture_name", "moss*1#0.hsm", "stone*1#0.hsm"),
        FieldChange("texture", "moss*1#0.hsm", "stone*1#0.hsm"),
    )
    assert by_name["object-changed", "Moss_Layer"].bytes is None
    assert by_name["object-changed", "Floor_Phys"].bytes == ByteChange(506, 506, None)
    assert by_name["object-changed", "Lamp"].bytes == ByteChange(26, 26, None)
    assert by_name["page-changed", "Logic"].fields == (FieldChange("flags", 0, 4),)
    assert by_name["page-unreadable", "Vault"].fields == (FieldChange("error", None, vault_error(versions)),)
    assert (by_name["page-added", "Garden"].objects, by_name["page-removed", "Cellar"].objects) == (2, 1)
    assert diff_labels(db, "new", "new") == []


def test_text(versions):
    code, out, err = run("diff", "--db", "index.db", "old", "new", cwd=versions.old.parent)
    lines = out.splitlines()
    assert (code, err) == (1, "")
    assert lines[-2:] == [
        "14 changes: 1 page-added, 1 page-removed, 1 page-changed, 1 page-unreadable, 2 object-added, "
        "2 object-removed, 6 object-changed",
        f"note: {LABELS_NOTE}",
    ]
    assert lines[3].split() == ["object-changed", "Meridian/Courtyard", "plLayer", "Stone_Layer", "164", "->",
                                "164", "bytes"]  # fmt: skip
    assert lines[2].split("  ")[-1] == (
        'texture_name "moss*1#0.hsm" -> "stone*1#0.hsm"; texture "moss*1#0.hsm" -> "stone*1#0.hsm"'
    )


def test_json_and_html(versions, tmp_path):
    report = tmp_path / "report.html"
    code, out, err = run("diff", "--db", "index.db", "old", "new", "--json", "--html", report, cwd=versions.old.parent)
    document = json.loads(out)
    assert (code, err, list(document)) == (1, "", ["old", "new", "summary", "changes", "note"])
    assert (document["old"], document["new"], document["note"]) == ("old", "new", LABELS_NOTE)
    assert [(c["kind"], c["page"], c["class_name"], c["name"]) for c in document["changes"]] == LABEL_CHANGES
    lamp = next(c for c in document["changes"] if c["name"] == "Lamp")
    assert lamp["bytes"] == {"old_size": 26, "new_size": 26, "first_offset": None}
    html = report.read_text()
    assert f'<p class="note">{LABELS_NOTE}</p>' in html and "<script" not in html.lower()
    for kind, page, class_name, name in LABEL_CHANGES:
        assert f'kind-{kind}">{kind}</span> <code>Meridian/{page}</code>' in html
        if name is not None:
            assert f'{class_name} <code class="name">{name}</code>' in html


def test_the_same_label_exits_0(versions):
    assert run("diff", "--db", "index.db", "new", "new", cwd=versions.old.parent) == (
        0, f"no differences\nnote: {LABELS_NOTE}\n", "")  # fmt: skip


def test_a_page_that_fails_alike_in_both_labels_is_no_change(versions, tmp_path):
    """The same page failing under another folder: its messages differ in the folder alone."""
    copy = tmp_path / "copy"
    shutil.copytree(versions.new, copy)
    db = tmp_path / "index.db"
    index([versions.new], db, "new")
    index([copy], db, "copy")
    assert diff_labels(db, "new", "copy") == []


def raw(seed: int, size: int = 12) -> bytes:
    return b"\x56\x00" + bytes((seed + i) % 256 for i in range(size))


@pytest.fixture(scope="module")
def equal_hashes(tmp_path_factory) -> Path:
    """Objects without a view: one moved with its bytes as they were, one renumbered in the key index
    alone, and two of one class and name of which the second changed."""
    root = tmp_path_factory.mktemp("hashes")
    pages = {
        "old": {"A": [Obj("Mover", 0x56, raw(1)), Obj("Renum", 0x56, raw(2), 1), Obj("Twin", 0x56, raw(3), 2),
                      Obj("Twin", 0x56, raw(4), 3)],
                "B": [Obj("Other", 0x56, raw(5), 1)]},
        "new": {"A": [Obj("Renum", 0x56, raw(2), 7), Obj("Twin", 0x56, raw(3), 2), Obj("Twin", 0x56, raw(4, 13), 3)],
                "B": [Obj("Other", 0x56, raw(5), 1), Obj("Mover", 0x56, raw(1), 2)]},
    }  # fmt: skip
    for label, named in pages.items():
        (root / label).mkdir()
        for page, objects in named.items():
            (root / label / f"Alpha_District_{page}.prp").write_bytes(
                build_page(objects, "Alpha", page, sequence_number=0x100 + ord(page)))  # fmt: skip
        index([root / label], root / "index.db", label)
    return root / "index.db"


@pytest.mark.parametrize("ids", [False, True])
def test_objects_of_equal_hashes_move_and_renumber(equal_hashes, ids):
    changes = [(c.kind, c.page, c.name, c.old_page, c.fields, c.bytes) for c in diff_labels(equal_hashes, "old", "new",
                                                                                           ids=ids)]  # fmt: skip
    renumbered = [("object-renumbered", "A", "Renum", None, (FieldChange("object_id", 1, 7),), None)]
    assert changes == [
        *(renumbered if ids else []),
        ("object-changed", "A", "Twin", None, (), ByteChange(14, 15, None)),
        ("object-moved", "B", "Mover", "A", (), None),
    ]


def test_a_page_of_the_same_classes_and_names_pairs_objects_in_place(equal_hashes, tmp_path):
    """Renumbered ids in the key index alone, with the same names in the same order: found by position."""
    db = tmp_path / "index.db"
    for label, object_id in (("old", 1), ("new", 9)):
        (tmp_path / label).mkdir()
        objects = [Obj("Same", 0x56, raw(1), object_id), Obj("Changed", 0x56, raw(2 if label == "old" else 3), 2)]
        (tmp_path / label / "Alpha_District_A.prp").write_bytes(build_page(objects, "Alpha", "A"))
        index([tmp_path / label], db, label)
    assert [(c.kind, c.name, c.fields) for c in diff_labels(db, "old", "new", ids=True)] == [
        ("object-changed", "Changed", ()),
        ("object-renumbered", "Same", (FieldChange("object_id", 1, 9),)),
    ]


@pytest.mark.parametrize(
    ("args", "err"),
    [
        (["--db", "missing.db", "old", "new"], "missing.db: no such file"),
        (["--db", "index.db", "old", "2024-06"],
         "index.db: no label '2024-06' in the index (with --db, OLD and NEW are labels; its labels: new, old)"),
        (["--db", "index.db", "old/Meridian.age", "new"], "index.db: no label 'old/Meridian.age' in the index "
         "(with --db, OLD and NEW are labels; its labels: new, old)"),
        (["--db", "old/Meridian.age", "old", "new"], "old/Meridian.age: not an index (file is not a database)"),
        (["--db", "old", "old", "new"],
         "old: a folder, not an index (with --db, FILE is the database of tessaly index)"),
        (["--db", "index.db", "old", "new", "--textures"],
         "--textures compares pixels, which an index does not keep: compare the pages themselves"),
        (["--db", "index.db", "old"], "the following arguments are required: NEW"),
    ],
)  # fmt: skip
def test_bad_input_exits_2(versions, args, err):
    assert run("diff", *args, cwd=versions.old.parent) == (2, "", f"tessaly: error: {err}\n")


def test_an_empty_database_or_another_schema_is_no_index(tmp_path):
    empty = tmp_path / "empty.db"
    sqlite3.connect(empty).close()
    with pytest.raises(SideError, match="^.*empty.db: not an index of tessaly index$"):
        diff_labels(empty, "old", "new")
    with sqlite3.connect(tmp_path / "other.db") as db:
        db.execute("CREATE TABLE files (x)")
        db.execute("CREATE TABLE pages (x)")
        db.execute("CREATE TABLE objects (x)")
        db.execute("PRAGMA user_version = 99")
    with pytest.raises(SideError, match="other.db: an index of schema version 99; this is version 1$"):
        diff_labels(tmp_path / "other.db", "old", "new")


def test_the_index_is_only_read(versions):
    db = versions.old.parent / "index.db"
    before = db.read_bytes()
    diff_labels(db, "old", "new")
    assert db.read_bytes() == before


def test_a_renamed_object_in_place_is_removed_and_added(tmp_path):
    """Pages of one length whose names differ at a place are matched by name, not by place."""
    db = tmp_path / "index.db"
    for label, names in (("old", ["Kept", "Before"]), ("new", ["Kept", "After"])):
        (tmp_path / label).mkdir()
        objects = [Obj(name, 0x56, raw(n), n + 1) for n, name in enumerate(names)]
        (tmp_path / label / "Alpha_District_A.prp").write_bytes(build_page(objects, "Alpha", "A"))
        index([tmp_path / label], db, label)
    assert [(c.kind, c.name) for c in diff_labels(db, "old", "new")] == [
        ("object-added", "After"),
        ("object-removed", "Before"),
    ]


KEY = {"class_name": "plLayer", "name": "Door", "object_id": 3, "location_sequence": 5}


@pytest.mark.parametrize(
    ("old", "new", "changes"),
    [
        # a state's commands as the index stores them: keys in them by class and name, never by id
        ([{"receivers": [KEY]}], [{"receivers": [KEY | {"object_id": 9, "location_sequence": 6}]}], []),
        ([{"receivers": [KEY]}], [{"receivers": [KEY | {"name": "Gate"}]}],
         [("states[0].commands[0].receivers[0]", KEY, KEY | {"name": "Gate"})]),
        ([{"receivers": [KEY]}], [{"receivers": [KEY | {"class_name": "plMipmap"}]}],
         [("states[0].commands[0].receivers[0]", KEY, KEY | {"class_name": "plMipmap"})]),
        ([{"receivers": [KEY]}], [{"receivers": [None]}], [("states[0].commands[0].receivers[0]", KEY, None)]),
        # lists by position, a longer one's extra items against None; records by their fields
        ([1.0, 2.0], [1.0, 2.5, 3.0], [("states[0].commands[1]", 2.0, 2.5), ("states[0].commands[2]", None, 3.0)]),
        ([{"a": 1}], [{"b": 1}], [("states[0].commands[0].a", 1, None), ("states[0].commands[0].b", None, 1)]),
    ],
)  # fmt: skip
def test_stored_values_are_walked_as_the_views_are(old, new, changes):
    out = []
    walk("states[0].commands", old, new, out)
    assert out == [FieldChange(*change) for change in changes]
