"""tessaly._file_writer, the command's new small files written on the module's threads: each file as
atomic_files.replace_in writes it, and each failure the OSError that replace_in raises."""

import errno
import json
import os
import pickle
import re

import pytest

import tessaly
from tessaly_cli import atomic_files
from tessaly_cli.main import main
from tessaly_testing.objects import MIPMAP, SCENE_OBJECT
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import wood


def replace_in_error(folder: str, name: str, data: bytes) -> OSError:
    # Caught here and without its frames, which would keep the caller's writers (and their threads)
    # until a collection.
    try:
        atomic_files.replace_in(folder, name, data)
    except OSError as err:
        return err.with_traceback(None)
    raise AssertionError("replace_in raised nothing")


def a_folder_that_is_gone(tmp_path):
    return str(tmp_path / "gone"), "a.bin"


def a_folder_that_is_a_file(tmp_path):
    (tmp_path / "file").write_bytes(b"")
    return str(tmp_path / "file"), "a.bin"


def a_name_too_long(tmp_path):
    return str(tmp_path), "n" * 300


def a_folder_where_the_file_goes(tmp_path):
    (tmp_path / "a.bin").mkdir()
    (tmp_path / "a.bin" / "inside").write_bytes(b"")
    return str(tmp_path), "a.bin"


@pytest.mark.parametrize(
    ("place", "code", "step"),
    [(a_folder_that_is_gone, errno.ENOENT, 0), (a_folder_that_is_a_file, errno.ENOTDIR, 0),
     (a_name_too_long, errno.ENAMETOOLONG, 0), (a_folder_where_the_file_goes, errno.EISDIR, 2)],
)  # fmt: skip
def test_a_failed_file_is_the_error_replace_in_raises_and_the_others_are_written(tmp_path, place, code, step):
    folder, name = place(tmp_path)
    expected = replace_in_error(folder, name, b"data")
    temporary = atomic_files.temporary_name(name)
    batch = [
        (str(tmp_path), [("first.bin", ".first.bin.tmp", b"one")]),
        (folder, [(name, temporary, b"data")]),
        (str(tmp_path), [("last.bin", ".last.bin.tmp", b"")]),
    ]
    writer = tessaly._file_writer(2)
    for folder_files in batch:
        writer.add(*folder_files)
    assert writer.wait() == [(1, code, os.strerror(code), step)]
    new_files = atomic_files.NewFiles(2)
    for folder_files in batch:
        new_files.add(*folder_files)
    [(index, err)] = new_files.wait()
    shown = str(expected).replace(expected.filename, f"{folder}{os.sep}{temporary}")
    assert (index, type(err), str(err)) == (1, type(expected), shown)
    assert (tmp_path / "first.bin").read_bytes() == b"one"
    assert (tmp_path / "last.bin").read_bytes() == b""
    assert not [p for p in tmp_path.rglob("*.tmp")]


def test_a_file_replaces_what_lies_at_its_path_and_leaves_no_temporary_file(tmp_path):
    (tmp_path / "a.bin").write_bytes(b"old")
    os.symlink(tmp_path / "a.bin", tmp_path / "link.bin")
    writer = tessaly._file_writer(1)
    writer.add(str(tmp_path), [(n, f".{n}.tmp", n.encode()) for n in ("a.bin", "link.bin")])
    assert writer.wait() == []
    assert (tmp_path / "a.bin").read_bytes() == b"a.bin"
    assert not (tmp_path / "link.bin").is_symlink()
    assert (tmp_path / "link.bin").read_bytes() == b"link.bin"
    assert sorted(os.listdir(tmp_path)) == ["a.bin", "link.bin"]


def test_a_temporary_name_taken_is_a_failure_and_left_alone(tmp_path):
    (tmp_path / ".a.bin.tmp").write_bytes(b"someone's")
    new_files = atomic_files.NewFiles(1)
    new_files.add(str(tmp_path), [("a.bin", ".a.bin.tmp", b"new")])
    [(index, err)] = new_files.wait()
    assert (index, type(err), str(err)) == (0, FileExistsError, f"[Errno 17] File exists: '{tmp_path}/.a.bin.tmp'")
    assert (tmp_path / ".a.bin.tmp").read_bytes() == b"someone's"
    assert not (tmp_path / "a.bin").exists()


def test_many_folders_on_several_threads_each_file_whole_and_failures_counted_from_the_last_wait(tmp_path):
    """Indexes count the files added since the last wait, through every folder, whichever thread wrote it."""
    writer = tessaly._file_writer(4)
    for wave in range(2):
        for f in range(12):
            folder = tmp_path / f"f{wave}-{f:02d}"
            if f != 7:
                folder.mkdir()
            writer.add(str(folder), [(f"{n}.bin", f".{n}.tmp", bytes([f, n]) * n) for n in range(5)])
        enoent = errno.ENOENT
        assert writer.wait() == [(35 + n, enoent, os.strerror(enoent), 0) for n in range(5)]
    for wave in range(2):
        for f in (f for f in range(12) if f != 7):
            folder = tmp_path / f"f{wave}-{f:02d}"
            assert sorted(os.listdir(folder)) == [f"{n}.bin" for n in range(5)]
            assert [(folder / f"{n}.bin").read_bytes() for n in range(5)] == [bytes([f, n]) * n for n in range(5)]


def test_the_files_added_are_written_when_the_writer_goes_unwaited_for(tmp_path):
    writer = tessaly._file_writer(2)
    data = [bytes([n]) * (n * 1000) for n in range(20)]
    writer.add(str(tmp_path), [(f"{n}.bin", f".{n}.tmp", d) for n, d in enumerate(data)])
    del writer
    assert [(tmp_path / f"{n}.bin").read_bytes() for n in range(20)] == data


def test_the_files_are_copied_when_added(tmp_path):
    writer = tessaly._file_writer(1)
    files = [("a.bin", ".a.tmp", b"a" * 100)]
    writer.add(str(tmp_path), files)
    files.clear()
    assert writer.wait() == []
    assert (tmp_path / "a.bin").read_bytes() == b"a" * 100


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork")
def test_a_writer_copied_into_a_child_process_is_refused_there_and_goes_on_in_its_own(tmp_path):
    """Forked once its files are written: its threads have ended then, and the child is made from a
    process of one thread (which conftest checks)."""
    writer = tessaly._file_writer(2)
    writer.add(str(tmp_path), [("first.bin", ".first.tmp", b"1")])
    assert writer.wait() == []
    pid = os.fork()
    if pid == 0:  # the child: its copy refuses both calls, and is left when freed
        messages = []
        for call in (writer.wait, lambda: writer.add(str(tmp_path), [])):
            try:
                call()
            except RuntimeError as err:
                messages.append(str(err))
        del writer
        os._exit(0 if messages == ["a file writer cannot be used in a child process"] * 2 else 1)
    assert os.waitpid(pid, 0)[1] == 0
    writer.add(str(tmp_path), [("a.bin", ".a.tmp", b"a")])
    assert writer.wait() == []
    assert (tmp_path / "a.bin").read_bytes() == b"a"


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [(lambda: tessaly._file_writer(), TypeError, "tessaly._file_writer() takes exactly one argument (0 given)"),
     (lambda: tessaly._file_writer(writers=2), TypeError, "tessaly._file_writer() takes no keyword arguments"),
     (lambda: tessaly._file_writer(0), ValueError, "_file_writer() writers must be at least 1"),
     (lambda: tessaly._file_writer("2"), TypeError, "an integer is required"),
     (lambda: type(tessaly._file_writer(1))(), TypeError, "No constructor defined for _FileWriter"),
     (lambda: pickle.dumps(tessaly._file_writer(1)), TypeError, "cannot pickle 'tessaly._FileWriter' object"),
     (lambda: tessaly._file_writer(1).add("f"), TypeError,
      "_FileWriter.add() takes exactly 2 arguments (folder, files)"),
     (lambda: tessaly._file_writer(1).add(b"f", []), TypeError, "_FileWriter.add() folder must be a str"),
     (lambda: tessaly._file_writer(1).add("f", ()), TypeError,
      "_FileWriter.add() files must be a list of (name, temporary, data) tuples"),
     (lambda: tessaly._file_writer(1).add("f", [("a", "b")]), TypeError,
      "_FileWriter.add() files must be a list of (name, temporary, data) tuples"),
     (lambda: tessaly._file_writer(1).add("f", [("a", "b", "text")]), TypeError,
      "_FileWriter.add() files must be a list of (name, temporary, data) tuples")],
)  # fmt: skip
def test_other_arguments_are_refused(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_extract_reports_a_batched_file_that_fails_as_one_written_at_once(capsys, monkeypatch, tmp_path):
    """The first object's raw file fails at its rename (a folder took its name): its row is left out,
    and its failure comes before that of the object's view, as when files were written one by one."""
    page = tmp_path / "Kalamos_District_Courtyard.prp"
    objects = [Obj("a", MIPMAP, wood(width=8, height=4, levels=2, version=9).encode()), Obj("b", SCENE_OBJECT, b"")]
    page.write_bytes(build_page(objects, "Kalamos", "Courtyard"))
    out_dir = tmp_path / "out"
    add = atomic_files.NewFiles.add

    def taken(self, folder, files):
        if files[0][0] == "a.bin":
            os.makedirs(f"{folder}{os.sep}a.bin{os.sep}inside")
        return add(self, folder, files)

    monkeypatch.setattr(atomic_files.NewFiles, "add", taken)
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
