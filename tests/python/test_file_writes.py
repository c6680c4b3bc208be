"""tessaly._write_files, the command's batched writes: each file as atomic_files.replace_in writes it,
and each failure the OSError that replace_in raises."""

import errno
import json
import os
import re

import pytest

import tessaly
from tessaly_cli import atomic_files
from tessaly_cli.main import main
from tessaly_testing.objects import MIPMAP, SCENE_OBJECT
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import wood


def replace_in_error(folder: str, name: str, data: bytes) -> OSError:
    with pytest.raises(OSError) as raised:
        atomic_files.replace_in(folder, name, data)
    return raised.value


def a_folder_that_is_gone(tmp_path):
    return str(tmp_path / "gone"), "a.bin"


def a_name_too_long(tmp_path):
    return str(tmp_path), "n" * 300


def a_folder_where_the_file_goes(tmp_path):
    (tmp_path / "a.bin").mkdir()
    (tmp_path / "a.bin" / "inside").write_bytes(b"")
    return str(tmp_path), "a.bin"


@pytest.mark.parametrize(
    ("place", "code", "step"),
    [(a_folder_that_is_gone, errno.ENOENT, 0), (a_name_too_long, errno.ENAMETOOLONG, 0),
     (a_folder_where_the_file_goes, errno.EISDIR, 2)],
)  # fmt: skip
def test_a_failed_file_is_the_error_replace_in_raises_and_the_others_are_written(tmp_path, place, code, step):
    folder, name = place(tmp_path)
    expected = replace_in_error(folder, name, b"data")
    batch = [
        (str(tmp_path / "first.bin"), str(tmp_path / ".first.bin.tmp"), b"one"),
        (f"{folder}{os.sep}{name}", f"{folder}{os.sep}{atomic_files.temporary_name(name)}", b"data"),
        (str(tmp_path / "last.bin"), str(tmp_path / ".last.bin.tmp"), b""),
    ]
    assert tessaly._write_files(batch) == [(1, code, os.strerror(code), step)]
    [(index, err)] = atomic_files.write_new(batch)
    assert (index, type(err), str(err)) == (1, type(expected), str(expected).replace(expected.filename, batch[1][1]))
    assert (tmp_path / "first.bin").read_bytes() == b"one"
    assert (tmp_path / "last.bin").read_bytes() == b""
    assert not [p for p in tmp_path.rglob("*.tmp")]


def test_a_file_replaces_what_lies_at_its_path_and_leaves_no_temporary_file(tmp_path):
    (tmp_path / "a.bin").write_bytes(b"old")
    os.symlink(tmp_path / "a.bin", tmp_path / "link.bin")
    batch = [(str(tmp_path / n), str(tmp_path / f".{n}.tmp"), n.encode()) for n in ("a.bin", "link.bin")]
    assert tessaly._write_files(batch) == []
    assert (tmp_path / "a.bin").read_bytes() == b"a.bin"
    assert not (tmp_path / "link.bin").is_symlink()
    assert (tmp_path / "link.bin").read_bytes() == b"link.bin"
    assert sorted(os.listdir(tmp_path)) == ["a.bin", "link.bin"]


def test_a_temporary_name_taken_is_a_failure_and_left_alone(tmp_path):
    (tmp_path / ".a.bin.tmp").write_bytes(b"someone's")
    batch = [(str(tmp_path / "a.bin"), str(tmp_path / ".a.bin.tmp"), b"new")]
    [(index, err)] = atomic_files.write_new(batch)
    assert (index, type(err), str(err)) == (0, FileExistsError, f"[Errno 17] File exists: '{tmp_path}/.a.bin.tmp'")
    assert (tmp_path / ".a.bin.tmp").read_bytes() == b"someone's"
    assert not (tmp_path / "a.bin").exists()


@pytest.mark.parametrize(
    ("batch", "message"),
    [((), "_write_files() argument must be a list"),
     ([("a", "b")], "_write_files() items must be (path, temporary, data) tuples"),
     ([("a", "b", "text")], "_write_files() items must be (path, temporary, data) tuples")],
)  # fmt: skip
def test_a_batch_of_other_values_is_a_type_error(batch, message):
    with pytest.raises(TypeError) as raised:
        tessaly._write_files(batch)
    assert str(raised.value) == message


def test_extract_reports_a_batched_file_that_fails_as_one_written_at_once(capsys, monkeypatch, tmp_path):
    """The first object's raw file fails at its rename (a folder took its name): its row is left out,
    and its failure comes before that of the object's view, as when files were written one by one."""
    page = tmp_path / "Kalamos_District_Courtyard.prp"
    objects = [Obj("a", MIPMAP, wood(width=8, height=4, levels=2, version=9).encode()), Obj("b", SCENE_OBJECT, b"")]
    page.write_bytes(build_page(objects, "Kalamos", "Courtyard"))
    out_dir = tmp_path / "out"
    write_files = tessaly._write_files

    def taken(batch):
        os.makedirs(f"{batch[0][0]}{os.sep}inside")
        return write_files(batch)

    monkeypatch.setattr(tessaly, "_write_files", taken)
    assert main(["extract", str(page), str(out_dir), "--raw", "--views", "--jobs", "2", "--json"]) == 1
    report = json.loads(capsys.readouterr().out)
    raw = f"{out_dir}{os.sep}plMipmap{os.sep}a.bin"
    temporary = re.escape(f"{out_dir}{os.sep}plMipmap{os.sep}.a.bin.{os.getpid()}-") + r"\d+\.tmp"
    [failure] = [f for f in report["failures"] if f["kinds"] == ["raw"]]
    assert re.fullmatch(rf"\[Errno 21\] Is a directory: '{temporary}' -> '{re.escape(raw)}'", failure["error"])
    assert [(f["name"], f["kinds"], f["error"]) for f in report["failures"][1:]] == [
        ("a", ["view"], "Unsupported bitmap version: 9"),
        ("b", ["view"], "failed to fill whole buffer"),
    ]
    assert [row["path"] for row in report["written"]] == ["plSceneObject/b.bin"]
    assert not [p for p in out_dir.rglob("*.tmp")]
