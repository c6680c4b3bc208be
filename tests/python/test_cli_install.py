"""The command on installs (tessaly_testing.install_builder): `check` age by age with the checks
across ages, `refs`, `sdl` and the viewer's set over a whole install, and `page_sets.each_age`."""

import json
from pathlib import Path

import pytest

from tessaly_cli.page_sets import each_age, install_folder, is_install
from tessaly_testing import install_builder as ib
from tessaly_testing.command import run


@pytest.fixture
def folder(tmp_path) -> Path:
    """The clean install in clean/ and the one with problems in bad/."""
    ib.write_install(tmp_path / "clean")
    ib.write_install(tmp_path / "bad", problems=True)
    return tmp_path


def problem(kind, path, page, message):
    return {"kind": kind, "path": path, "page": page, "object": None, "class_name": None, "message": message}


# The bad install's problems age by age (Kalamos has none), each age's in the order of kinds.
BAD_INSTALL = [
    problem("missing-page", "bad/Dat/Ossery_District_Well.prp", "Well",
            "listed by Ossery.age (page 3 of its list) but not in the folder"),
    problem("location-collision", "bad/Dat/Ossery_District_Cistern.prp", "Cistern",
            "location 0x00010083 is also that of Kalamos_District_Textures.prp, a page of Kalamos"),
    problem("unlisted-page", "bad/Dat/Pellam_District_Crypt.prp", "Crypt",
            "a page of Pellam that Pellam.age does not list"),
    problem("foreign-page", "bad/Dat/Pellam_District_Tower.prp", "Tower",
            "listed by Pellam.age but its header names the age Quillon"),
    problem("prefix-collision", "bad/Dat/Quillon.age", None, "SequencePrefix 9 is also that of Pellam.age"),
]  # fmt: skip


def text_of(problems, summary):
    lines = [f"{p['kind']}  {p['path']}  -  {p['message']}" for p in problems]
    return "\n".join([*lines, summary]) + "\n"


@pytest.mark.parametrize("path", ["clean", "clean/Dat"])
def test_check_finds_nothing_in_a_clean_install(folder, path):
    assert run("check", path, cwd=folder) == (0, "checked 6 pages, 20 objects: no problems\n", "")
    code, out, err = run("check", path, "--json", cwd=folder)
    assert (code, err) == (0, "")
    assert json.loads(out) == {"checked": {"pages": 6, "objects": 20}, "problems": []}


def test_check_of_an_install_reports_one_problem_of_each_kind(folder):
    summary = "checked 10 pages, 24 objects: 5 problems"
    assert run("check", "bad", cwd=folder) == (1, text_of(BAD_INSTALL, summary), "")
    code, out, err = run("check", "bad", "--json", cwd=folder)
    assert (code, err) == (1, "")
    assert json.loads(out) == {"checked": {"pages": 10, "objects": 24}, "problems": BAD_INSTALL}
    assert sorted(p["kind"] for p in BAD_INSTALL) == sorted(ib.PROBLEMS)


def test_check_of_a_folder_of_several_ages_finds_the_same(folder):
    """The dat folder as a folder: one set, its problems in the order of kinds; the two pages of two
    ages that share a location are a location-collision, not a duplicate-location."""
    order = ["prefix-collision", "missing-page", "unlisted-page", "foreign-page", "location-collision"]
    expected = [p for kind in order for p in BAD_INSTALL if p["kind"] == kind]
    code, out, err = run("check", "bad/Dat", "--json", cwd=folder)
    assert (code, err) == (1, "")
    assert json.loads(out) == {"checked": {"pages": 10, "objects": 24}, "problems": expected}


def test_check_of_an_install_reports_an_age_file_that_does_not_read(folder):
    (folder / "clean" / "Dat" / "Broken.age").write_bytes(b"\xff\xfe")
    code, out, _ = run("check", "clean", "--json", cwd=folder)
    assert code == 1
    [found] = json.loads(out)["problems"]
    assert (found["kind"], found["path"]) == ("unreadable-page", "clean/Dat/Broken.age")


def test_check_of_pages_that_share_a_location_within_one_age(folder):
    """Within an age, pages of one location stay a duplicate-location."""
    dat = folder / "clean" / "Dat"
    (dat / "Pellam.age").write_text(ib.age_text(ib.Age("Pellam", 9, {"Gate": 1, "Copy": 2})))
    (dat / "Pellam_District_Copy.prp").write_bytes((dat / "Pellam_District_Gate.prp").read_bytes())
    code, out, _ = run("check", "clean", cwd=folder)
    assert (code, out) == (1, text_of(
        [problem("duplicate-location", "clean/Dat/Pellam_District_Copy.prp", "Gate",
                 "location 0x00090022 is also that of Pellam_District_Gate.prp")],
        "checked 7 pages, 21 objects: 1 problem",
    ))  # fmt: skip


def test_refs_follows_references_across_the_ages_of_an_install(folder):
    code, out, err = run("refs", "clean", "Stone_Layer", "--json", cwd=folder)
    assert (code, err) == (0, "")
    [document] = json.loads(out)
    assert [(r["name"], r["page"], r["field"]) for r in document["referrers"]] == [
        ("Stone", "Courtyard", "layers[0]"),
        ("Moss_Layer", "Courtyard", "underlay"),
        ("cPythDoor", "Logic", "params[3].typed_value"),
        ("Ossery_Stone", "Commons", "layers[0]"),
        # The layer's key in the bytes of an object without a view, of another age's page.
        ("Ossery_Holder", "Commons", "data[0x21]"),
    ]
    code, out, _ = run("refs", "clean", "Pellam_Gate", "--json", cwd=folder)
    [document] = json.loads(out)
    assert [(r["name"], r["status"], r["page"]) for r in document["references"]] == [
        ("cPythDoor", "resolved", "Logic"),
        ("Ossery_Post", "resolved", "Commons"),
    ]


def test_sdl_reads_the_sdl_folder_of_an_install(folder):
    assert run("sdl", "clean", cwd=folder) == (0, "name    version  variables\nOssery        1          1\n", "")
    (folder / "clean" / "SDL" / "Ossery.sdl").unlink()
    (folder / "clean" / "SDL").rmdir()
    assert run("sdl", "clean", cwd=folder) == (1, "", "tessaly: error: no sdl folder in the install clean\n")


def test_an_install_is_a_folder_holding_a_dat_folder_in_any_case(tmp_path):
    (tmp_path / "plain").mkdir()
    (tmp_path / "plain" / "dat.prp").write_bytes(b"")  # a file named dat is no dat folder
    (tmp_path / "odd" / "dAt").mkdir(parents=True)
    (tmp_path / "odd" / "sdl").mkdir()
    assert (is_install(str(tmp_path / "plain")), is_install(str(tmp_path / "odd"))) == (False, True)
    assert install_folder(str(tmp_path / "odd"), "dat") == str(tmp_path / "odd" / "dAt")
    assert install_folder(str(tmp_path / "odd"), "sdl") == str(tmp_path / "odd" / "sdl")
    assert is_install(str(tmp_path / "plain" / "dat.prp")) is False


@pytest.mark.parametrize("command", ["check", "refs"])
def test_an_install_without_pages_is_a_wrong_path(tmp_path, command):
    (tmp_path / "empty" / "DAT").mkdir(parents=True)
    args = [command, "empty"] + (["Door"] if command == "refs" else [])
    assert run(*args, cwd=tmp_path) == (2, "", "tessaly: error: no .prp or .age file in empty/DAT\n")


def test_each_age_gives_an_install_age_by_age_and_lets_go_of_each(folder):
    sets = each_age(str(folder / "bad"))
    seen = []
    previous = None
    for loaded in sets:
        if previous is not None:
            assert (len(previous.pages), previous.paths) == (0, [])  # released before this one was loaded
        age = loaded.pages.age
        seen.append((None if age is None else age.age_name, [Path(p).name for p in loaded.paths]))
        assert loaded.install is not None and loaded.age_path == (
            None if age is None else str(folder / "bad" / "Dat" / f"{age.age_name}.age")
        )
        previous = loaded
    assert seen == [
        ("Kalamos", ["Kalamos_District_Courtyard.prp", "Kalamos_District_Logic.prp", "Kalamos_District_Textures.prp"]),
        ("Ossery", ["Ossery_District_Commons.prp", "Ossery_District_Cistern.prp"]),
        ("Pellam", ["Pellam_District_Gate.prp", "Pellam_District_Tower.prp"]),
        ("Quillon", ["Quillon_District_Dock.prp"]),
        (None, ["Pellam_District_Crypt.prp", "Shared_District_Props.prp"]),
    ]
    assert [len(s.paths) for s in each_age(str(folder / "bad" / "Dat"))] == [10]  # a folder is one set


def test_the_viewer_shows_an_install_as_one_set(folder):
    from tessaly_cli.viewer.pages import ViewerSet

    viewer = ViewerSet.load(folder / "bad")
    assert [p.path for p in viewer.pages][:2] == [
        "Dat/Kalamos_District_Courtyard.prp",
        "Dat/Kalamos_District_Logic.prp",
    ]
    assert [(p.kind, p.path) for p in viewer.checked().problems] == [
        ("prefix-collision", "Dat/Quillon.age"),
        ("missing-page", "Dat/Ossery_District_Well.prp"),
        ("unlisted-page", "Dat/Pellam_District_Crypt.prp"),
        ("foreign-page", "Dat/Pellam_District_Tower.prp"),
        ("location-collision", "Dat/Ossery_District_Cistern.prp"),
    ]
