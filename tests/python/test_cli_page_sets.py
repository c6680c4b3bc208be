"""The installed `tessaly refs` and `tessaly check` commands on generated ages:
a clean one and one with exactly one problem of each kind (tessaly_testing.ages),
in text and JSON, with their exit statuses."""

import json
import shutil
from pathlib import Path

import pytest

from tessaly_testing.ages import AGE, LOGIC, PROBLEMS, logic, write_age
from tessaly_testing.command import run
from tessaly_testing.pages import build_page


@pytest.fixture
def folder(tmp_path) -> Path:
    """A folder holding the clean age in clean/ and the age with problems in bad/."""
    write_age(tmp_path / "clean")
    write_age(tmp_path / "bad", problems=True)
    return tmp_path


def problem(kind, path, page, obj, class_name, message):
    return {"kind": kind, "path": path, "page": page, "object": obj, "class_name": class_name, "message": message}


CUT = (
    "Key index of page 'Kalamos' / 'Cellar' in \"bad/Kalamos_District_Cellar.prp\" cut short in group 1 of 1 "
    "(class 0x0016 plDrawInterface) at offset 156: 1 of 2 keys read"
)
GARDEN_WHY = "Unsupported .prp version: 544501614 (expected 6) at offset 0"
GARDEN = f'Failed to parse header of "bad/Kalamos_District_Garden.prp" ({GARDEN_WHY})'
DANGLING = "modifiers[3] -> Key('Door_Handle', plSceneObject, id=77, location=0x00010021)"
TEXTURE = "Cannot write a DDS file: 16x16 DXT5 with 4 levels takes 352 bytes, not the 368 stored"
# One problem of each kind, in the order a set's problems are reported.
BAD_AGE = [
    problem("unreadable-page", "bad/Kalamos_District_Garden.prp", None, None, None, GARDEN),
    problem("missing-page", "bad/Kalamos_District_Vault.prp", "Vault", None, None,
            "listed by Kalamos.age (page 8 of its list) but not in the folder"),
    problem("unlisted-page", "bad/Kalamos_District_Attic.prp", "Attic", None, None,
            "a page of Kalamos that Kalamos.age does not list"),
    problem("duplicate-location", "bad/Kalamos_District_Yard.prp", "Yard", None, None,
            "location 0x00010021 is also that of Kalamos_District_Courtyard.prp"),
    problem("location-mismatch", "bad/Kalamos_District_Loft.prp", "Loft", None, None,
            "the header names location 0x00010128, its 1 key names 0x00010028"),
    problem("cut-index", "bad/Kalamos_District_Cellar.prp", "Cellar", None, None, CUT),
    problem("duplicate-key", "bad/Kalamos_District_Courtyard.prp", "Courtyard", "Moss_Layer", "plLayer",
            "2 objects of this class and name (ids 7, 11)"),
    problem("undecodable-object", "bad/Kalamos_District_Courtyard.prp", "Courtyard", "Broken_Layer", "plLayer",
            "failed to fill whole buffer (offset 8)"),
    problem("bad-texture", "bad/Kalamos_District_Textures.prp", "Textures", "bad*1#0.hsm", "plMipmap", TEXTURE),
    problem("dangling-reference", "bad/Kalamos_District_Courtyard.prp", "Courtyard", "Door", "plSceneObject",
            DANGLING),
]  # fmt: skip


@pytest.mark.parametrize(
    ("path", "pages", "objects", "summary"),
    [
        ("clean", 3, 13, "checked 3 pages, 13 objects: no problems"),
        ("clean/Kalamos.age", 3, 13, "checked 3 pages, 13 objects: no problems"),
        # Its references into the other pages lie outside this set of one.
        ("clean/Kalamos_District_Logic.prp", 1, 2, "checked 1 page, 2 objects: no problems"),
    ],
)
def test_check_finds_nothing_in_a_clean_age(folder, path, pages, objects, summary):
    assert run("check", path, cwd=folder) == (0, summary + "\n", "")
    code, out, err = run("check", path, "--json", cwd=folder)
    assert (code, err) == (0, "")
    assert json.loads(out) == {"checked": {"pages": pages, "objects": objects}, "problems": []}


def test_check_reports_one_problem_of_each_kind(folder):
    lines = [f"{p['kind']}  {p['path']}  {p['object'] or '-'}  {p['message']}" for p in BAD_AGE]
    expected = "\n".join([*lines, "checked 7 pages, 20 objects: 10 problems"]) + "\n"
    assert run("check", "bad", cwd=folder) == (1, expected, "")
    code, out, err = run("check", "bad", "--json", cwd=folder)
    assert (code, err) == (1, "")
    assert json.loads(out) == {"checked": {"pages": 7, "objects": 20}, "problems": BAD_AGE}
    assert sorted(p["kind"] for p in BAD_AGE) == sorted(PROBLEMS)


def test_check_of_an_age_file_and_of_page_files(folder):
    # The .age file's set holds the pages it lists; it finds the unlisted page beside it all the same.
    code, out, _ = run("check", "bad/Kalamos.age", "--json", cwd=folder)
    assert code == 1 and json.loads(out) == {"checked": {"pages": 6, "objects": 19}, "problems": BAD_AGE}
    # Page files given one by one form one set, without an age to hold them to.
    pages = sorted(p.name for p in (folder / "bad").glob("*.prp"))
    code, out, _ = run("check", *(f"bad/{p}" for p in pages), "--json", cwd=folder)
    without_age = [p for p in BAD_AGE if p["kind"] not in ("missing-page", "unlisted-page")]
    assert code == 1 and json.loads(out) == {"checked": {"pages": 7, "objects": 20}, "problems": without_age}
    # Sets are checked one after the other, each with its own problems.
    code, out, _ = run("check", "clean", "bad", "--json", cwd=folder)
    assert code == 1 and json.loads(out) == {"checked": {"pages": 10, "objects": 33}, "problems": BAD_AGE}


def test_check_names_the_page_of_each_problem_of_pages_that_share_a_location(folder):
    """A copy of a page under another file name: the copy's own problems are the copy's, not its original's."""
    shutil.copy(folder / "bad" / "Kalamos_District_Courtyard.prp", folder / "bad" / "Old_Courtyard.prp")
    expected = []
    for p in BAD_AGE:
        expected.append(p)
        if p["kind"] in ("duplicate-location", "duplicate-key", "undecodable-object", "dangling-reference"):
            expected.append({**p, "path": "bad/Old_Courtyard.prp", "page": "Courtyard"})
    code, out, _ = run("check", "bad", "--json", cwd=folder)
    assert code == 1 and json.loads(out) == {"checked": {"pages": 8, "objects": 31}, "problems": expected}
    code, out, _ = run("check", "bad", cwd=folder)
    assert f"dangling-reference  bad/Old_Courtyard.prp  Door  {DANGLING}\n" in out


def test_check_names_the_location_most_of_the_keys_name(folder):
    # One byte of the header flipped: every key naming the page's objects now lies outside the set.
    logic = folder / "clean" / "Kalamos_District_Logic.prp"
    data = bytearray(logic.read_bytes())
    data[5] ^= 0x01
    logic.write_bytes(bytes(data))
    mismatch = "the header names location 0x00010122, its 2 keys name 0x00010022"
    assert run("check", "clean", cwd=folder) == (1, f"""\
location-mismatch  clean/Kalamos_District_Logic.prp  -  {mismatch}
checked 3 pages, 13 objects: 1 problem
""", "")  # fmt: skip


def test_check_compares_names_as_their_texts(tmp_path):
    """Duplicate keys are names equal as the texts objects show: names whose stored bytes
    differ but read as the same text (each undecodable byte a replacement character) too."""
    from tessaly_testing.packing import safe_string
    from tessaly_testing.pages import Obj, build_page

    def page(names, sequence):
        data = build_page([Obj(n, 0x0016, b"\x16\x00") for n in names], "Dup", f"P{sequence}",
                          sequence_number=0x10021 + sequence)  # fmt: skip
        # Stored names that are not UTF-8, in place of the placeholders.
        for placeholder, stored in ((b"MossQ", b"Moss\xff"), (b"MossZ", b"Moss\xfe")):
            data = data.replace(safe_string(placeholder), safe_string(stored))
        return data

    (tmp_path / "Dup_District_P1.prp").write_bytes(page(["Rock", "MossQ", "Rock", "MossZ", "Fern"], 1))
    (tmp_path / "Dup_District_P2.prp").write_bytes(page(["Stone", "Fern", "Stone", "Stone"], 2))
    code, out, err = run("check", ".", "--json", cwd=tmp_path)
    duplicate = lambda page, name, ids: problem(  # noqa: E731
        "duplicate-key", f"./Dup_District_{page}.prp", page, name, "plDrawInterface",
        f"{len(ids)} objects of this class and name (ids {', '.join(map(str, ids))})")  # fmt: skip
    assert (code, err) == (1, "")
    assert json.loads(out)["problems"] == [
        duplicate("P1", "Rock", [1, 3]),
        duplicate("P1", "Moss\ufffd", [2, 4]),
        duplicate("P2", "Stone", [1, 3, 4]),
    ]


def test_check_usage(folder):
    assert run("check", cwd=folder) == (2, "", "tessaly: error: the following arguments are required: PATH\n")
    assert run("check", "nowhere", cwd=folder)[0] == 1


def test_refs_text(folder):
    assert run("refs", "clean/Kalamos.age", "Stone_Layer", cwd=folder) == (0, """\
plLayer Stone_Layer (id 6) in Courtyard
refers to:
  field    class     name           page
  texture  plMipmap  stone*1#0.hsm  Textures
referred to by:
  class            name        page       field
  hsGMaterial      Stone       Courtyard  layers[0]
  plLayer          Moss_Layer  Courtyard  underlay
  plPythonFileMod  cPythDoor   Logic      params[3].typed_value
""", "")  # fmt: skip
    code, out, err = run("refs", "bad", "Door", "--class", "plSceneObject", cwd=folder)
    # The page whose key index ends early is shown, with a warning; the unreadable page is an error.
    assert (code, err) == (1, f"tessaly: warning: {CUT}\ntessaly: error: {GARDEN}\n")
    assert (
        out
        == """\
plSceneObject Door (id 1) in Courtyard
refers to:
  field            class                  name                        page
  draw_interface   plDrawInterface        Door                        Courtyard
  sim_interface    plSimulationInterface  Door_Phys                   external
  coord_interface  plCoordinateInterface  Door                        Courtyard
  modifiers[0]     plPythonFileMod        cPythDoor                   Logic
  modifiers[2]     plResponderModifier    RespDoorOpen                Logic
  modifiers[3]     plSceneObject          Door_Handle                 missing
  scene_node       plSceneNode            Kalamos_District_Courtyard  Courtyard
referred to by:
  class                name          page   field
  plPythonFileMod      cPythDoor     Logic  params[1].typed_value
  plResponderModifier  RespDoorOpen  Logic  states[0].commands[1].receivers[0]
  plResponderModifier  RespDoorOpen  Logic  states[0].commands[1].callbacks[0].key
"""
    )
    code, out, _ = run("refs", "clean/Kalamos_District_Textures.prp", "moss*1#0.hsm", cwd=folder)
    assert (code, out) == (0, "plMipmap moss*1#0.hsm (id 91) in Textures\nrefers to nothing\nreferred to by nothing\n")


def reference(field, class_name, name, object_id, location, status, page):
    return {"field": field, "class_name": class_name, "name": name, "object_id": object_id,
            "location_sequence": location, "status": status, "page": page}  # fmt: skip


def test_refs_json(folder):
    code, out, _ = run("refs", "bad/Kalamos.age", "Door", "--json", cwd=folder)
    assert code == 1
    documents = json.loads(out)
    assert [d["object"] for d in documents] == [
        {"class_name": n, "name": "Door", "object_id": i, "page": "Courtyard"}
        for n, i in (("plSceneObject", 1), ("plDrawInterface", 2), ("plCoordinateInterface", 3))
    ]
    door = documents[0]
    assert door["references"][1:2] + door["references"][5:6] == [
        reference("sim_interface", "plSimulationInterface", "Door_Phys", 3, 0x70021, "external", None),
        reference("modifiers[3]", "plSceneObject", "Door_Handle", 77, 0x10021, "dangling", "Courtyard"),
    ]
    assert door["references"][3] == reference("modifiers[0]", "plPythonFileMod", "cPythDoor", 61, 0x10022,
                                              "resolved", "Logic")  # fmt: skip
    assert door["referrers"][0] == {"class_name": "plPythonFileMod", "name": "cPythDoor", "object_id": 61,
                                    "page": "Logic", "field": "params[1].typed_value"}  # fmt: skip
    assert documents[1]["referrers"] == [{"class_name": "plSceneObject", "name": "Door", "object_id": 1,
                                          "page": "Courtyard", "field": "draw_interface"}]  # fmt: skip


def test_refs_names_the_page_each_object_lies_in_when_pages_share_a_location(folder):
    """A second page at the logic page's location: its objects' lines name it, not the first."""
    (folder / "clean" / "Old_Logic.prp").write_bytes(build_page(logic(), AGE, "OldLogic", sequence_number=LOGIC))
    code, out, _ = run("refs", "clean", "Door", "--class", "plSceneObject", "--json", cwd=folder)
    assert code == 0
    (door,) = json.loads(out)
    assert [(r["name"], r["page"], r["field"]) for r in door["referrers"]] == [
        (name, page, field)
        for page in ("Logic", "OldLogic")
        for name, field in (
            ("cPythDoor", "params[1].typed_value"),
            ("RespDoorOpen", "states[0].commands[1].receivers[0]"),
            ("RespDoorOpen", "states[0].commands[1].callbacks[0].key"),
        )
    ]
    # The second page's responder: its keys resolve in the first page of the location, as every key does.
    refers_to = """\
refers to:
  field                                      class            name       page
  states[0].commands[0].receivers[0]         plPythonFileMod  cPythDoor  Logic
  states[0].commands[0].notify_receivers[0]  plPythonFileMod  cPythDoor  Logic
  states[0].commands[1].receivers[0]         plSceneObject    Door       Courtyard
  states[0].commands[1].callbacks[0].key     plSceneObject    Door       Courtyard
"""
    assert run("refs", "clean", "RespDoorOpen", cwd=folder) == (0, f"""\
plResponderModifier RespDoorOpen (id 62) in Logic
{refers_to}referred to by:
  class            name       page       field
  plSceneObject    Door       Courtyard  modifiers[2]
  plPythonFileMod  cPythDoor  Logic      receivers[0]
  plPythonFileMod  cPythDoor  OldLogic   receivers[0]

plResponderModifier RespDoorOpen (id 62) in OldLogic
{refers_to}referred to by nothing
""", "")  # fmt: skip


@pytest.mark.parametrize(
    ("name", "found"),
    [
        ("Door", ["plSceneObject Door", "plDrawInterface Door", "plCoordinateInterface Door"]),
        ("*_Layer", ["plLayer Stone_Layer", "plLayer Moss_Layer"]),
        ("[cR]*Do*", ["plPythonFileMod cPythDoor", "plResponderModifier RespDoorOpen"]),
        ("?oor", ["plSceneObject Door", "plDrawInterface Door", "plCoordinateInterface Door"]),
        ("door", []),  # names match case for case
    ],
)
def test_refs_name_is_a_glob(folder, name, found):
    code, out, err = run("refs", "clean", name, "--json", cwd=folder)
    assert [f"{d['object']['class_name']} {d['object']['name']}" for d in json.loads(out or "[]")] == found
    assert (code, err) == (0, "") if found else (1, f"tessaly: error: no object named {name!r}\n")


@pytest.mark.parametrize(
    ("args", "code", "err"),
    [
        (("refs", "clean", "Nobody"), 1, "tessaly: error: no object named 'Nobody'\n"),
        (("refs", "clean", "Door", "--class", "plMipmap"), 1,
         "tessaly: error: no object named 'Door' of class plMipmap\n"),
        (("refs", "clean", "Door", "--class", "plNothing"), 2,
         "tessaly: error: unknown class: 'plNothing' (give a class name such as plMipmap or an id such as 0x0004)\n"),
        (("refs", "clean"), 2, "tessaly: error: the following arguments are required: NAME\n"),
    ],
)  # fmt: skip
def test_refs_errors(folder, args, code, err):
    assert run(*args, cwd=folder)[0::2] == (code, err)


@pytest.mark.parametrize(
    "args",
    [("refs", "{empty}", "Door"), ("check", "{empty}"), ("check", "clean", "{empty}"), ("check", "{empty}", "--json")],
)
def test_a_folder_without_pages_or_age_files_is_a_wrong_path(folder, args):
    empty = folder / "empty"
    empty.mkdir()
    (empty / "notes.txt").write_text("not a page")
    (empty / "sub").mkdir()
    (empty / "sub" / "Nested.prp").write_bytes((folder / "clean" / "Kalamos_District_Logic.prp").read_bytes())
    code, out, err = run(*(a.format(empty=empty) for a in args), cwd=folder)
    assert (code, out, err) == (2, "", f"tessaly: error: no .prp or .age file in {empty}\n")


def test_a_folder_with_an_age_file_alone_is_checked(folder):
    (folder / "lone").mkdir()
    (folder / "lone" / "Kalamos.age").write_text("Page=Vault,1\n")
    code, out, err = run("check", "lone", cwd=folder)
    assert (code, err) == (1, "")
    assert out == (
        "missing-page  lone/Kalamos_District_Vault.prp  -  listed by Kalamos.age (page 1 of its list) but not in "
        "the folder\nchecked 0 pages, 0 objects: 1 problem\n"
    )


@pytest.mark.parametrize("path", ["nowhere.prp", "nowhere", "clean/Kalamos_District_Nowhere.prp"])
def test_refs_of_a_missing_path_says_so_once(folder, path):
    assert run("refs", path, "Door", cwd=folder) == (1, "", f'tessaly: error: Failed to read "{path}" (no such file)\n')


def test_check_reports_a_missing_page_once_per_listing(folder):
    (folder / "clean" / "Kalamos.age").write_text("Page=Vault,5\nPage=Courtyard,1\nPage=Vault,6\n")
    code, out, err = run("check", "clean/Kalamos.age", cwd=folder)
    vault = "clean/Kalamos_District_Vault.prp"
    assert (code, err) == (1, "")
    assert out.splitlines()[:2] == [
        f"missing-page  {vault}  -  listed by Kalamos.age (page 1 of its list) but not in the folder",
        f"missing-page  {vault}  -  listed by Kalamos.age (page 3 of its list) but not in the folder",
    ]
    assert [line.split()[0] for line in out.splitlines()[2:-1]] == ["unlisted-page", "unlisted-page"]


@pytest.mark.parametrize(
    ("listed", "file", "found"), [("Stra\u00dfe", "STRASSE", False), ("\u00c4rger", "\u00c4RGER", True)]
)
def test_check_finds_the_file_the_module_loads(folder, listed, file, found):
    """The command takes which file a page comes from from the module: listed Stra\u00dfe is not
    STRASSE (a missing page, and an unlisted one), listed \u00c4rger is \u00c4RGER."""
    clean = folder / "clean"
    (clean / "Kalamos.age").write_text(f"Page={listed},1\n", encoding="utf-8")
    for page in ("Courtyard", "Textures"):
        (clean / f"Kalamos_District_{page}.prp").unlink()
    (clean / "Kalamos_District_Logic.prp").rename(clean / f"Kalamos_District_{file}.prp")
    code, out, _ = run("check", "clean/Kalamos.age", "--json", cwd=folder)
    kinds = [(p["kind"], p["path"]) for p in json.loads(out)["problems"] if p["kind"].endswith("-page")]
    if found:
        assert kinds == [] and json.loads(out)["checked"]["pages"] == 1
    else:
        assert kinds == [
            ("missing-page", f"clean/Kalamos_District_{listed}.prp"),
            ("unlisted-page", f"clean/Kalamos_District_{file}.prp"),
        ]


def test_refs_shows_a_key_index_cut_short_as_a_warning(folder):
    code, out, err = run("refs", "bad/Kalamos_District_Cellar.prp", "Cellar_Door", cwd=folder)
    assert (code, err) == (0, f"tessaly: warning: {CUT}\n")
    assert out.splitlines()[0] == "plDrawInterface Cellar_Door (id 1) in Cellar"
