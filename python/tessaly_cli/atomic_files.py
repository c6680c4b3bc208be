"""Files written whole or not at all, into folders that stay inside one output folder.

A file is written to a temporary name beside it and moved over its final name (`os.replace`),
so that a run cut short leaves every file either as it was or as it is meant to be, never half
written; a file that already holds exactly the bytes to write is kept as it is. Nothing is
flushed to the disk itself: the guarantee is against a process that stops, not a machine that does."""

from __future__ import annotations

import itertools
import os
import stat
from pathlib import Path
from typing import Protocol

import tessaly

_BINARY = getattr(os, "O_BINARY", 0)

# Temporary names: hidden, unique within the process, and recognisable. The process id is read once
# (and again in a forked child), not by a system call per file.
_TEMPORARY = itertools.count()
_pid = os.getpid()


def _forked() -> None:
    global _pid
    _pid = os.getpid()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forked)


def temporary_name(name: str) -> str:
    return f".{name}.{_pid}-{next(_TEMPORARY)}.tmp"


def holds(path: str, data: bytes) -> bool:
    """Whether `path` is a regular file (not a link) whose bytes are exactly `data`."""
    try:
        info = os.lstat(path)
    except OSError:
        return False
    if not stat.S_ISREG(info.st_mode) or info.st_size != len(data):
        return False
    try:
        with open(path, "rb") as f:
            return f.read() == data
    except OSError:
        return False


def write_all(fd: int, data: bytes) -> None:
    written = os.write(fd, data)  # all of it, but for a large file or a full disk
    if written < len(data):
        view = memoryview(data)[written:]
        while view:
            view = view[os.write(fd, view) :]


def replace_with(path: str, data: bytes) -> None:
    """Writes `data` to a temporary file beside `path`, then moves it over `path` (a link there is
    replaced, not followed). On any failure the temporary file is removed and `path` is untouched."""
    folder, name = os.path.split(path)
    replace_in(folder or os.curdir, name, data)


def replace_in(folder: str, name: str, data: bytes) -> None:
    """`replace_with` of the file `name` in `folder`."""
    path = f"{folder}{os.sep}{name}"
    temporary = f"{folder}{os.sep}{temporary_name(name)}"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | _BINARY, 0o666)
    try:
        try:
            write_all(fd, data)
        finally:
            os.close(fd)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def store(folder: str, name: str, data: bytes, fresh: bool = False) -> bool:
    """Puts `data` in the file `name` of `folder` unless the file there already holds it; True when
    it was kept. `fresh`: the folder was made by this run, so there is nothing to keep (and no look)."""
    if not fresh and holds(f"{folder}{os.sep}{name}", data):
        return True
    replace_in(folder, name, data)
    return False


class _FileWriter(Protocol):
    """The module's private writer of new files (`tessaly._file_writer(writers)`), kept off its stubs."""

    def add(self, folder: str, files: list[tuple[str, str, bytes]], /) -> None: ...
    def wait(self) -> list[tuple[int, int, str, int]]: ...


class NewFiles:
    """New files written as `replace_in` writes them, on threads of the module's own
    (`tessaly._file_writer`, each folder's files by one thread) while the caller goes on: each folder's
    files are handed over at once; `wait` returns the failures, by index through the files added since
    the last wait, as the OSError that `replace_in` would have raised."""

    def __init__(self, writers: int) -> None:
        self._writer: _FileWriter = tessaly._file_writer(writers)  # type: ignore[attr-defined]
        self._places: list[tuple[str, str, str]] = []

    def add(self, folder: str, files: list[tuple[str, str, bytes]]) -> None:
        """Hands over the (name, temporary, data) files of `folder`."""
        self._writer.add(folder, files)
        self._places += [(folder, name, temporary) for name, temporary, _ in files]

    def wait(self) -> list[tuple[int, OSError]]:
        failures = self._writer.wait()
        places, self._places = self._places, []
        return [(index, _os_error(code, text, step, *places[index])) for index, code, text, step in failures]


def _os_error(code: int, text: str, step: int, folder: str, name: str, scratch: str) -> OSError:
    path, temporary = f"{folder}{os.sep}{name}", f"{folder}{os.sep}{scratch}"
    if step == 0:  # os.open
        return OSError(code, text, temporary)
    if step == 1:  # os.write or os.close
        return OSError(code, text)
    return OSError(code, text, temporary, None, path)  # os.replace


class Folders:
    """The folders below one output folder, each made and checked once: a folder that a link takes
    out of the output folder is refused."""

    def __init__(self, root: Path) -> None:
        self.root = root
        self.root_text = os.fspath(root)
        self._resolved_root = root.resolve()
        self._problems: dict[str, str | None] = {}
        self._fresh: set[str] = set()  # the folders this run made
        self._targets: dict[str, tuple[str, bool]] = {}

    def target(self, folder: str, file_name: str) -> tuple[str, bool]:
        """The path of `folder` (relative, "/"-separated), made if need be, and whether this run made it
        (so that it holds only the files this run wrote); OSError if `file_name` cannot be written there."""
        known = self._targets.get(folder)
        if known is None:
            problem = self.problem(folder, file_name)
            if problem is not None:
                raise OSError(problem)
            known = self._targets[folder] = (f"{self.root_text}/{folder}", folder in self._fresh)
        return known

    def problem(self, folder: str, file_name: str) -> str | None:
        """None once `folder` (relative, "/"-separated) is there to write `file_name` into, else why not."""
        if folder not in self._problems:
            self._problems[folder] = self._make(folder)
        problem = self._problems[folder]
        if problem == "outside":
            return f"{self.root / folder / file_name} would lie outside {self.root}"
        return problem

    def _make(self, folder: str) -> str | None:
        """Makes `folder` one level at a time, each checked before anything is made inside it."""
        parent, _, _ = folder.rpartition("/")
        if parent:
            if parent not in self._problems:
                self._problems[parent] = self._make(parent)
            if self._problems[parent] is not None:
                return self._problems[parent]
        path = self.root / folder
        try:
            path.mkdir()
        except FileExistsError:  # perhaps a link: where it leads is looked at
            return None if path.resolve().is_relative_to(self._resolved_root) else "outside"
        except OSError as err:
            return f"{path}: {err.strerror or err}"
        self._fresh.add(folder)
        return None  # a folder made here, in a parent inside the output folder, is no link
