"""`tessaly extract` of a page, a folder of pages of several ages and an .age file, run in this
process: every combination of what to write, the selection, the files' bytes, the manifest, a
second run into the same folder, runs cut short, failures and the JSON document."""

from __future__ import annotations

import csv
import hashlib
import io
import itertools
import json
import os
import pty
import struct
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

import tessaly
from tessaly_cli import atomic_files
from tessaly_cli.main import main
from tessaly_testing.install_builder import write_install
from tessaly_testing.objects import MIPMAP, SCENE_OBJECT
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.physics import PHYSICAL, boulder, crate, door_blocker
from tessaly_testing.samples import lamp, wood

DRAWABLE = 0x004C
TEXTURE = wood(width=8, height=4, levels=2)
TILE = wood(width=4, height=4, levels=1, compression=0, format=0, pixels=bytes([10, 20, 30, 255]) * 16)
BROKEN = wood(width=8, height=4, levels=2, version=9)
BAD_PHYSICAL = door_blocker().encode()[:40]
HEADER = "path,age,page,class_name,object_id,name,kind,size,sha256"


def courtyard() -> bytes:
    return build_page(
        [
            Obj("Lamp", SCENE_OBJECT, lamp().encode()),
            Obj("wood*1#0.hsm", MIPMAP, TEXTURE.encode()),
            Obj("broken.hsm", MIPMAP, BROKEN.encode()),
            Obj("Door_Blocker", PHYSICAL, door_blocker().encode()),
            Obj("Crate_Phys", PHYSICAL, crate().encode()),
            Obj("Bad_Phys", PHYSICAL, BAD_PHYSICAL),
            Obj("Courtyard", DRAWABLE, bytes(range(40))),
        ],
        "Kalamos",
        "Courtyard",
        sequence_number=0x10021,
    )


def harbor() -> bytes:
    return build_page(
        [
            Obj("Tile", MIPMAP, TILE.encode()),
            Obj("Boulder_Phys", PHYSICAL, boulder(12, cooked=False).encode()),
            Obj("Lamp", SCENE_OBJECT, lamp().encode()),
        ],
        "Corvenna",
        "Harbor",
        sequence_number=0x20021,
    )


@pytest.fixture
def folder(tmp_path) -> Path:
    dat = tmp_path / "dat"
    dat.mkdir()
    (dat / "Kalamos_District_Courtyard.prp").write_bytes(courtyard())
    (dat / "Corvenna_District_Harbor.prp").write_bytes(harbor())
    return dat


def extract(capsys, *args) -> tuple[int, str, str]:
    code = main(["extract", *map(str, args)])
    out, err = capsys.readouterr()
    return code, out, err


def files_in(root: Path) -> dict[str, bytes]:
    """Every file below `root` but the manifest, by its "/"-separated path."""
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()
            and p.name != "manifest.csv"}  # fmt: skip


def manifest(root: Path) -> list[dict[str, str]]:
    with open(root / "manifest.csv", encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


K, C = "Kalamos/Courtyard", "Corvenna/Harbor"
# The files of each kind the folder gives, and the objects that fail for it.
FILES = {
    "raw": [f"{K}/plSceneObject/Lamp.bin", f"{K}/plMipmap/wood_1#0.hsm.bin", f"{K}/plMipmap/broken.hsm.bin",
            f"{K}/plPXPhysical/Door_Blocker.bin", f"{K}/plPXPhysical/Crate_Phys.bin", f"{K}/plPXPhysical/Bad_Phys.bin",
            f"{K}/plDrawableSpans/Courtyard.bin", f"{C}/plMipmap/Tile.bin", f"{C}/plPXPhysical/Boulder_Phys.bin",
            f"{C}/plSceneObject/Lamp.bin"],
    "dds": [f"{K}/plMipmap/wood_1#0.hsm.dds", f"{C}/plMipmap/Tile.dds"],
    "png": [f"{K}/plMipmap/wood_1#0.hsm.png", f"{C}/plMipmap/Tile.png"],
    "glb": [f"{K}/plPXPhysical/Door_Blocker.glb", f"{C}/plPXPhysical/Boulder_Phys.glb"],
    "obj": [f"{K}/plPXPhysical/Door_Blocker.obj", f"{C}/plPXPhysical/Boulder_Phys.obj"],
    "view": [f"{K}/plSceneObject/Lamp.json", f"{K}/plMipmap/wood_1#0.hsm.json", f"{K}/plPXPhysical/Door_Blocker.json",
             f"{K}/plPXPhysical/Crate_Phys.json", f"{K}/plDrawableSpans/Courtyard.json", f"{C}/plMipmap/Tile.json",
             f"{C}/plPXPhysical/Boulder_Phys.json", f"{C}/plSceneObject/Lamp.json"],
}  # fmt: skip
FAILING = {"dds": "broken.hsm", "png": "broken.hsm", "glb": "Bad_Phys", "obj": "Bad_Phys", "view": None}
OPTIONS = {"raw": ["--raw"], "dds": ["--textures", "dds"], "png": ["--textures", "png"],
           "glb": ["--meshes", "glb"], "obj": ["--meshes", "obj"], "view": ["--views"]}  # fmt: skip


def decode_error(page: bytes, name: str) -> str:
    obj = tessaly.PrpFile.from_bytes(page).find(name)[0]
    with pytest.raises(ValueError) as caught:
        obj.view()
    return str(caught.value)


def options_of(kinds: tuple[str, ...]) -> list[str]:
    """The options asking for `kinds`, the formats of one option comma-separated."""
    textures = [k for k in ("dds", "png") if k in kinds]
    meshes = [k for k in ("glb", "obj") if k in kinds]
    out = (["--raw"] if "raw" in kinds else []) + (["--views"] if "view" in kinds else [])
    out += ["--textures", ",".join(textures)] if textures else []
    return out + (["--meshes", ",".join(meshes)] if meshes else [])


COMBINATIONS = [c for n in range(7) for c in itertools.combinations(list(FILES), n)]


@pytest.mark.parametrize("kinds", COMBINATIONS, ids=lambda c: "+".join(c) or "default")
def test_every_combination_of_what_to_write(capsys, folder, tmp_path, kinds):
    out_dir = tmp_path / "out"
    code, out, err = extract(capsys, folder, out_dir, *options_of(kinds), "--quiet")
    written = kinds or ("raw",)  # the objects' bytes when nothing else is asked for
    expected = sorted(path for kind in written for path in FILES[kind])
    assert sorted(files_in(out_dir)) == expected
    assert sorted(row["path"] for row in manifest(out_dir)) == expected
    broken, bad = decode_error(courtyard(), "broken.hsm"), decode_error(courtyard(), "Bad_Phys")
    lines = []
    if {"dds", "png"} & set(written):
        lines.append(f"tessaly: error: Kalamos/Courtyard: plMipmap 'broken.hsm': {broken}")
    if {"glb", "obj"} & set(written):
        lines.append(f"tessaly: error: Kalamos/Courtyard: plPXPhysical 'Bad_Phys': {bad}")
    if "view" in written:
        lines += [f"tessaly: error: Kalamos/Courtyard: plMipmap 'broken.hsm': {broken}",
                  f"tessaly: error: Kalamos/Courtyard: plPXPhysical 'Bad_Phys': {bad}"]  # fmt: skip
    assert sorted(err.splitlines()) == sorted(lines)
    assert code == (1 if lines else 0)
    assert out.splitlines()[-1] == f"{len(expected)} written, 0 kept unchanged (listed in manifest.csv)"


def test_a_page_alone_keeps_the_class_folders_and_every_file_holds_its_object(capsys, tmp_path):
    page_path = tmp_path / "Kalamos_District_Courtyard.prp"
    page_path.write_bytes(courtyard())
    out_dir = tmp_path / "out"
    code, out, err = extract(capsys, page_path, out_dir, "--raw", "--textures", "png,dds", "--meshes", "obj,glb",
                             "--views", "--quiet")  # fmt: skip
    assert code == 1
    files = files_in(out_dir)
    assert sorted(files) == sorted(p.removeprefix(f"{K}/") for kind in FILES for p in FILES[kind] if p.startswith(K))
    page = tessaly.PrpFile.load(str(page_path))
    for obj in page:
        assert files[f"{obj.class_name}/{obj.name.replace('*', '_')}.bin"] == obj.data
    assert files["plMipmap/wood_1#0.hsm.dds"] == page.find("wood*1#0.hsm")[0].view().to_dds()
    with Image.open(io.BytesIO(files["plMipmap/wood_1#0.hsm.png"])) as picture:
        assert (picture.format, picture.size) == ("PNG", (8, 4))
    # Each view is the object's entry of `show --json`.
    assert main(["show", str(page_path), "--json"]) == 0
    shown = {d["name"]: d for d in json.loads(capsys.readouterr().out)}
    for name in ("Lamp", "Door_Blocker", "Crate_Phys", "Courtyard", "wood*1#0.hsm"):
        class_name = shown[name]["class_name"]
        assert json.loads(files[f"{class_name}/{name.replace('*', '_')}.json"]) == shown[name]


def glb_parts(data: bytes) -> tuple[dict, bytes]:
    magic, version, length = struct.unpack_from("<4sII", data)
    assert (magic, version, length) == (b"glTF", 2, len(data))
    json_length, kind = struct.unpack_from("<I4s", data, 12)
    assert kind == b"JSON"
    document = json.loads(data[20 : 20 + json_length])
    bin_length, kind = struct.unpack_from("<I4s", data, 20 + json_length)
    assert kind == b"BIN\0"
    start = 28 + json_length
    return document, data[start : start + bin_length]


@pytest.mark.parametrize(
    ("name", "mode"), [("Door_Blocker", 4), ("Boulder_Phys", 0)], ids=["mesh", "hull as points"]
)  # fmt: skip
def test_meshes_hold_the_physicals_vertices_and_triangles(capsys, folder, tmp_path, name, mode):
    assert extract(capsys, folder, tmp_path / "out", "--meshes", "glb,obj", "--class", "plPXPhysical")[0] == 1
    view = tessaly.PageSet.load_directory(folder).find(name)[0].view()
    where = K if name == "Door_Blocker" else C
    document, binary = glb_parts((tmp_path / "out" / where / "plPXPhysical" / f"{name}.glb").read_bytes())
    primitive = document["meshes"][0]["primitives"][0]
    assert primitive["mode"] == mode
    positions = document["bufferViews"][document["accessors"][primitive["attributes"]["POSITION"]]["bufferView"]]
    assert binary[positions["byteOffset"] : positions["byteOffset"] + positions["byteLength"]] == bytes(view.vertices)
    text = (tmp_path / "out" / where / "plPXPhysical" / f"{name}.obj").read_text().splitlines()
    vertices = [tuple(float(c) for c in line.split()[1:]) for line in text if line.startswith("v ")]
    assert vertices == [tuple(v) for v in view.vertices.tolist()]
    if mode == 4:
        faces = [tuple(int(i) - 1 for i in line.split()[1:]) for line in text if line.startswith("f ")]
        assert faces == [tuple(t) for t in view.indices.tolist()]
        indices = document["bufferViews"][document["accessors"][primitive["indices"]]["bufferView"]]
        assert binary[indices["byteOffset"] : indices["byteOffset"] + indices["byteLength"]] == bytes(view.indices)
    else:
        assert "indices" not in primitive
        assert [line for line in text if line[0] in "pf"] == ["p " + " ".join(str(i + 1) for i in range(12))]


SELECTIONS = [
    (["--age", "Kal*"], [p for p in FILES["raw"] if p.startswith(K)]),
    (["--page", "Harbor"], [p for p in FILES["raw"] if p.startswith(C)]),
    (["--age", "kalamos"], []),  # names match with their case
    (["--class", "plSceneObject"], [f"{K}/plSceneObject/Lamp.bin", f"{C}/plSceneObject/Lamp.bin"]),
    (["--class", "plSceneObject", "--class", "0x004C"],
     [f"{K}/plSceneObject/Lamp.bin", f"{K}/plDrawableSpans/Courtyard.bin", f"{C}/plSceneObject/Lamp.bin"]),
    (["--name", "*Phys*"], [f"{K}/plPXPhysical/Crate_Phys.bin", f"{K}/plPXPhysical/Bad_Phys.bin",
                            f"{C}/plPXPhysical/Boulder_Phys.bin"]),
    (["--name", "Lamp", "--page", "Court*"], [f"{K}/plSceneObject/Lamp.bin"]),
]  # fmt: skip


@pytest.mark.parametrize(("options", "expected"), SELECTIONS)
def test_selection(capsys, folder, tmp_path, options, expected):
    code, out, err = extract(capsys, folder, tmp_path / "out", *options)
    assert (code, err) == (0, "")
    assert sorted(files_in(tmp_path / "out")) == sorted(expected)
    rows = [(r["path"], r["size"]) for r in manifest(tmp_path / "out")]
    width = max([4] + [len(p) for p, _ in rows])
    table = [f"{'path'.ljust(width)}  bytes"] + [f"{p.ljust(width)}  {s.rjust(5)}" for p, s in rows] if rows else []
    assert out.splitlines() == table + [f"{len(expected)} written, 0 kept unchanged (listed in manifest.csv)"]


def test_the_manifest_lists_every_file_of_the_run_with_its_object_and_hash(capsys, folder, tmp_path):
    out_dir = tmp_path / "out"
    extract(capsys, folder, out_dir, "--class", "plMipmap", "--textures", "dds", "--raw")
    text = (out_dir / "manifest.csv").read_text(encoding="utf-8")
    assert text.splitlines()[0] == HEADER
    files = files_in(out_dir)
    expected = [
        (f"{C}/plMipmap/Tile.bin", "Corvenna", "Harbor", "1", "Tile", "raw"),
        (f"{C}/plMipmap/Tile.dds", "Corvenna", "Harbor", "1", "Tile", "dds"),
        (f"{K}/plMipmap/wood_1#0.hsm.bin", "Kalamos", "Courtyard", "2", "wood*1#0.hsm", "raw"),
        (f"{K}/plMipmap/wood_1#0.hsm.dds", "Kalamos", "Courtyard", "2", "wood*1#0.hsm", "dds"),
        (f"{K}/plMipmap/broken.hsm.bin", "Kalamos", "Courtyard", "3", "broken.hsm", "raw"),
    ]
    assert manifest(out_dir) == [
        {"path": path, "age": age, "page": page, "class_name": "plMipmap", "object_id": object_id, "name": name,
         "kind": kind, "size": str(len(files[path])), "sha256": hashlib.sha256(files[path]).hexdigest()}
        for path, age, page, object_id, name, kind in expected
    ]  # fmt: skip


def test_a_second_run_keeps_what_is_unchanged(capsys, folder, tmp_path):
    out_dir = tmp_path / "out"
    extract(capsys, folder, out_dir, "--class", "plMipmap", "--textures", "dds")
    first = {p: os.stat(out_dir / p).st_ino for p in files_in(out_dir)}
    (out_dir / f"{C}/plMipmap/Tile.dds").write_bytes(b"changed")
    code, out, err = extract(capsys, folder, out_dir, "--class", "plMipmap", "--textures", "dds", "--raw")
    assert code == 1
    assert out.splitlines()[-1] == "4 written, 1 kept unchanged (listed in manifest.csv)"
    assert f"{C}/plMipmap/Tile.dds" in out and f"{K}/plMipmap/wood_1#0.hsm.dds" not in out
    assert os.stat(out_dir / f"{K}/plMipmap/wood_1#0.hsm.dds").st_ino == first[f"{K}/plMipmap/wood_1#0.hsm.dds"]
    tile = tessaly.PageSet.load_directory(folder).find("Tile")[0].view().to_dds()
    assert (out_dir / f"{C}/plMipmap/Tile.dds").read_bytes() == tile
    assert len(manifest(out_dir)) == 5  # the kept file is listed too
    code, out, err = extract(capsys, folder, out_dir, "--class", "plMipmap", "--textures", "dds", "--raw", "--json")
    document = json.loads(out)
    assert (len(document["written"]), len(document["kept"])) == (0, 5)
    assert document["kept"] == [{**row, "object_id": int(row["object_id"]), "size": int(row["size"])}
                                for row in manifest(out_dir)]  # fmt: skip


def test_a_file_replaced_by_a_link_is_written_anew_and_what_it_named_is_left_alone(capsys, folder, tmp_path):
    out_dir, elsewhere = tmp_path / "out", tmp_path / "elsewhere.bin"
    extract(capsys, folder, out_dir, "--class", "plSceneObject")
    lamp_file = out_dir / f"{K}/plSceneObject/Lamp.bin"
    elsewhere.write_bytes(lamp_file.read_bytes())
    lamp_file.unlink()
    lamp_file.symlink_to(elsewhere)
    code, out, err = extract(capsys, folder, out_dir, "--class", "plSceneObject")
    assert (code, out.splitlines()[-1]) == (0, "1 written, 1 kept unchanged (listed in manifest.csv)")
    assert not lamp_file.is_symlink() and lamp_file.read_bytes() == elsewhere.read_bytes()


def test_a_folder_that_a_link_takes_out_of_outdir_is_refused_and_the_rest_are_written(capsys, folder, tmp_path):
    out_dir, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    elsewhere.mkdir()
    (out_dir / "Kalamos").mkdir(parents=True)
    (out_dir / "Kalamos" / "Courtyard").symlink_to(elsewhere)
    code, out, err = extract(capsys, folder, out_dir, "--class", "plSceneObject")
    assert code == 1
    assert err == (f"tessaly: error: Kalamos/Courtyard: plSceneObject 'Lamp': {out_dir}/{K}/plSceneObject/Lamp.bin "
                   f"would lie outside {out_dir}\n")  # fmt: skip
    assert os.listdir(elsewhere) == []
    assert [row["path"] for row in manifest(out_dir)] == [f"{C}/plSceneObject/Lamp.bin"]


class Cut(Exception):
    pass


def failing_writer(monkeypatch, after: int, error: BaseException):
    """Makes the `after`-th file written stop halfway through with `error`."""
    calls = []
    write_all = atomic_files.write_all

    def write(fd: int, data: bytes) -> None:
        calls.append(None)
        if len(calls) == after:
            write_all(fd, data[: len(data) // 2])
            raise error
        write_all(fd, data)

    monkeypatch.setattr(atomic_files, "write_all", write)


def no_temporary_files(root: Path) -> bool:
    return not [p for p in root.rglob("*") if p.name.endswith(".tmp")]


def test_a_run_cut_short_leaves_no_half_file(capsys, monkeypatch, folder, tmp_path):
    out_dir = tmp_path / "out"
    extract(capsys, folder, out_dir, "--jobs", "1")
    before, listed = files_in(out_dir), (out_dir / "manifest.csv").read_bytes()
    for path in before:
        (out_dir / path).write_bytes(b"old")
    failing_writer(monkeypatch, 3, KeyboardInterrupt())
    assert extract(capsys, folder, out_dir, "--jobs", "1")[0] == 130
    after = files_in(out_dir)
    order = [row["path"] for row in manifest(out_dir)]
    assert sorted(after) == sorted(order)
    # The two files written before the cut are whole, the one cut is as it was; the others are
    # either (work under way when the cut came goes on to the end of its files).
    assert [after[p] == before[p] for p in order[:3]] == [True, True, False]
    assert after[order[2]] == b"old"
    assert all(after[p] in (b"old", before[p]) for p in order)
    assert (out_dir / "manifest.csv").read_bytes() == listed  # the last finished run's
    assert no_temporary_files(out_dir)


def test_a_file_that_cannot_be_written_is_a_failure_and_the_rest_are_written(capsys, monkeypatch, folder, tmp_path):
    out_dir = tmp_path / "out"
    failing_writer(monkeypatch, 2, OSError(28, "No space left on device"))
    code, out, err = extract(capsys, folder, out_dir, "--class", "plSceneObject", "--jobs", "1")
    assert code == 1
    assert err == "tessaly: error: Kalamos/Courtyard: plSceneObject 'Lamp': [Errno 28] No space left on device\n"
    assert sorted(files_in(out_dir)) == [f"{C}/plSceneObject/Lamp.bin"]
    assert [row["path"] for row in manifest(out_dir)] == [f"{C}/plSceneObject/Lamp.bin"]
    assert no_temporary_files(out_dir)


def test_json_document(capsys, tmp_path):
    page_path = tmp_path / "p.prp"
    page_path.write_bytes(courtyard())
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "plMipmap").mkdir()
    (tmp_path / "out" / "plMipmap" / "wood_1#0.hsm.dds").write_bytes(
        tessaly.PrpFile.from_bytes(courtyard()).find("wood*1#0.hsm")[0].view().to_dds()
    )
    code, out, err = extract(capsys, page_path, tmp_path / "out", "--class", "plMipmap", "--textures", "dds,png",
                             "--json")  # fmt: skip
    assert (code, err) == (1, f"tessaly: error: plMipmap 'broken.hsm': {decode_error(courtyard(), 'broken.hsm')}\n")
    files = files_in(tmp_path / "out")

    def row(kind: str, suffix: str) -> dict:
        path = f"plMipmap/wood_1#0.hsm{suffix}"
        return {"path": path, "age": "Kalamos", "page": "Courtyard", "class_name": "plMipmap", "object_id": 2,
                "name": "wood*1#0.hsm", "kind": kind, "size": len(files[path]),
                "sha256": hashlib.sha256(files[path]).hexdigest()}  # fmt: skip

    assert json.loads(out) == {
        "written": [row("png", ".png")],
        "kept": [row("dds", ".dds")],
        "failures": [{"age": "Kalamos", "page": "Courtyard", "class_name": "plMipmap", "object_id": 3,
                      "name": "broken.hsm", "kinds": ["dds", "png"], "error": "Unsupported bitmap version: 9"}],
    }  # fmt: skip


def test_a_page_that_cannot_be_read_is_listed_and_the_others_are_extracted(capsys, folder, tmp_path):
    (folder / "Damaged_District_Page.prp").write_bytes(b"\x06\x00")
    code, out, err = extract(capsys, folder, tmp_path / "out", "--class", "plSceneObject", "--json")
    damaged = str(folder / "Damaged_District_Page.prp")
    assert code == 1
    assert json.loads(out)["failures"] == [
        {"file": damaged, "error": f'Failed to parse header of "{damaged}" (failed to fill whole buffer at offset 0)'}
    ]
    assert err == f'tessaly: error: Failed to parse header of "{damaged}" (failed to fill whole buffer at offset 0)\n'
    assert sorted(files_in(tmp_path / "out")) == [f"{C}/plSceneObject/Lamp.bin", f"{K}/plSceneObject/Lamp.bin"]


def test_pages_of_the_same_names_get_folders_of_their_own(capsys, tmp_path):
    dat = tmp_path / "dat"
    dat.mkdir()
    (dat / "a.prp").write_bytes(harbor())
    (dat / "b.prp").write_bytes(harbor())
    extract(capsys, dat, tmp_path / "out", "--class", "plSceneObject")
    assert sorted(files_in(tmp_path / "out")) == [f"{C}/plSceneObject/Lamp.bin", f"{C}~2/plSceneObject/Lamp.bin"]


def test_an_age_file_puts_its_pages_under_age_and_page(capsys, tmp_path):
    (tmp_path / "Kalamos.age").write_text("SequencePrefix=1\nPage=Courtyard,0\n")
    (tmp_path / "Kalamos_District_Courtyard.prp").write_bytes(courtyard())
    assert extract(capsys, tmp_path / "Kalamos.age", tmp_path / "out", "--class", "plSceneObject")[0] == 0
    assert sorted(files_in(tmp_path / "out")) == [f"{K}/plSceneObject/Lamp.bin"]


@pytest.mark.parametrize(
    ("option", "message"),
    [(["--textures", "dds,gif"], "argument --textures: not an image format: 'gif' (dds or png)"),
     (["--meshes", "stl"], "argument --meshes: not a mesh format: 'stl' (glb or obj)"),
     (["--jobs", "0"], "argument --jobs: not a positive number of jobs: '0'")],
)  # fmt: skip
def test_wrong_formats_are_wrong_usage(capsys, folder, tmp_path, option, message):
    with pytest.raises(SystemExit) as exited:
        main(["extract", str(folder), str(tmp_path / "out"), *option])
    assert exited.value.code == 2
    assert capsys.readouterr() == ("", f"tessaly: error: {message}\n")
    assert not (tmp_path / "out").exists()


def on_a_terminal(*args: str) -> tuple[int, str]:
    """The command's exit status and what it wrote to its standard output, a terminal."""
    command = str(Path(sys.executable).parent / "tessaly")
    leader, follower = pty.openpty()
    try:
        done = subprocess.run([command, *args], stdout=follower, stderr=subprocess.PIPE, timeout=120)
        os.close(follower)
        shown = b""
        while chunk := read_or_end(leader):
            shown += chunk
    finally:
        os.close(leader)
    return done.returncode, shown.decode().replace("\r\n", "\n")


def read_or_end(fd: int) -> bytes:
    try:
        return os.read(fd, 65536)
    except OSError:  # the terminal closed
        return b""


def test_a_terminal_shows_a_progress_bar_unless_quiet(folder, tmp_path):
    args = ["extract", str(folder), str(tmp_path / "out"), "--class", "plSceneObject"]
    code, shown = on_a_terminal(*args)
    assert code == 0
    assert "2/2 objects" in shown and "2 written, 0 kept" in shown  # the bar's counts
    assert shown.endswith("2 written, 0 kept unchanged (listed in manifest.csv)\n")
    assert on_a_terminal(*args, "--quiet") == (0, "0 written, 2 kept unchanged (listed in manifest.csv)\n")


@pytest.mark.parametrize("where", [".", "Dat"], ids=["install", "its Dat folder"])
def test_an_install_gives_each_page_a_folder_and_every_object_its_files(capsys, tmp_path, where):
    install = write_install(tmp_path / "install")
    out_dir = tmp_path / "out"
    code, out, err = extract(capsys, install.root / where, out_dir, "--raw", "--views", "--textures", "dds")
    assert (code, err) == (0, "")
    files, rows = files_in(out_dir), manifest(out_dir)
    assert sorted(files) == sorted(row["path"] for row in rows)
    assert sorted({p.rsplit("/", 2)[0] for p in files}) == [
        "Kalamos/Courtyard", "Kalamos/Logic", "Kalamos/Textures", "Ossery/Commons", "Pellam/Gate", "Shared/Props",
    ]  # fmt: skip
    pages = [tessaly.PrpFile.load(str(path)) for path in install.pages.values()]
    by_page = {(page.age_name, page.page_name): page for page in pages}
    for row in rows:
        obj = [o for o in by_page[row["age"], row["page"]] if o.object_id == int(row["object_id"])][0]
        assert (row["class_name"], row["name"]) == (obj.class_name, obj.name)
        expected = {"raw": obj.data, "dds": obj.view().to_dds() if row["kind"] == "dds" else None}.get(row["kind"])
        if expected is not None:
            assert files[row["path"]] == expected
    kinds = sorted(row["kind"] for row in rows)
    objects = sum(len(page) for page in pages)
    textures = sum(len(page.objects_by_name("plMipmap")) for page in pages)
    assert kinds == sorted(["raw"] * objects + ["view"] * objects + ["dds"] * textures)
    assert textures > 0


def test_large_and_small_objects_are_listed_in_page_order(capsys, tmp_path):
    """Large objects are written on the pool and small ones beside it: the manifest keeps the page's order."""
    sizes = [10, 70_000, 20, 3 << 20, 30, 65_536, 65_535]
    objects = [Obj(f"Blob_{n}", DRAWABLE, bytes([n]) * size) for n, size in enumerate(sizes)]
    (tmp_path / "blobs.prp").write_bytes(build_page(objects))
    code, out, err = extract(capsys, tmp_path / "blobs.prp", tmp_path / "out", "--json")
    assert (code, err) == (0, "")
    rows = manifest(tmp_path / "out")
    assert [(r["name"], int(r["size"])) for r in rows] == [(f"Blob_{n}", size) for n, size in enumerate(sizes)]
    assert [r["path"] for r in json.loads(out)["written"]] == [r["path"] for r in rows]
    for n, size in enumerate(sizes):
        assert (tmp_path / "out" / "plDrawableSpans" / f"Blob_{n}.bin").read_bytes() == bytes([n]) * size


@pytest.mark.parametrize(
    ("options", "code", "reported"),
    [([], 1, True), (["--age", "Osse*"], 1, True), (["--age", "Kalamos"], 0, False)],
)  # fmt: skip
def test_a_missing_page_of_an_install_is_reported_with_its_age(capsys, tmp_path, options, code, reported):
    install = write_install(tmp_path / "install", problems=True)
    well = install.dat / "Ossery_District_Well.prp"
    result = extract(capsys, install.root, tmp_path / "out", "--class", "plMipmap", "--quiet", *options)
    assert result[0] == code
    assert result[2] == (f'tessaly: error: Failed to read "{well}" (no such file)\n' if reported else "")
