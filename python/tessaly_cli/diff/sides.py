"""The two sides of a diff as pages: a page file, a folder of pages, an `.age` file or an install,
each taken through `page_sets.each_age` (the one place that says which files are pages) a set at a
time, every page named by its age and page name. The comparison (`compare`) works on these pages
alone, whatever loaded them."""

from __future__ import annotations

import itertools
import os
from collections.abc import Callable, Iterable, Iterator
from dataclasses import dataclass, field

import tessaly
from tessaly_cli.errors import InputError, UsageError, message_of
from tessaly_cli.page_sets import LoadedSet, each_age, is_age_file, is_install

KIND_NAMES = {"page": "a page", "folder": "a folder of pages", "age": "an .age file", "install": "an install"}


class SideError(Exception):
    """A side that cannot be read at all, or two sides that cannot be compared."""


@dataclass
class SidePage:
    """One page of a side: its age and page name, its file (a path relative to the side) and the
    loaded page (until it is compared), or the message of its failure to load (its names then those
    its .age file gives, or no age and its file as the page name when nothing names it)."""

    age: str
    page: str
    file: str
    loaded: tessaly.PrpFile | None = None
    error: str | None = None
    objects: int = 0
    path: str = ""  # the file as loading named it

    @property
    def failure(self) -> str | None:
        """The load error with the file as the side names it, so that the same failure on both sides reads alike."""
        return None if self.error is None else self.error.replace(self.path, self.file) if self.path else self.error

    @property
    def label(self) -> str:
        return f"{self.age}/{self.page}" if self.age else self.page


@dataclass
class Side:
    """A side's pages, in chunks (one per age of an install, taken from `each_age` as they are asked
    for), and the warnings their loading logged, which grow as the chunks are taken."""

    path: str
    kind: str
    chunks: Iterable[list[SidePage]]
    warnings: list[str] = field(default_factory=list)


def side_kind(path: str) -> str:
    """What a PATH names: a page, a folder of pages, an .age file or an install (a folder that holds
    a `dat` folder, in any case)."""
    if not os.path.exists(path):
        raise SideError(f"{path}: no such file or folder")
    if is_install(path):
        return "install"
    if os.path.isdir(path):
        return "folder"
    return "age" if is_age_file(path) else "page"


def _relative_to(root: str) -> Callable[[str], str]:
    """A set's files relative to the side, each folder's relative path worked out once: a file's is its
    folder's with its name joined on, as os.path.relpath gives it."""
    base = root if os.path.isdir(root) else os.path.dirname(root)
    folders: dict[str, str] = {}

    def relative(path: str) -> str:
        folder, name = os.path.split(path)
        if name in ("", os.curdir, os.pardir):
            return os.path.relpath(path, base) if path else ""
        if folder not in folders:
            folders[folder] = os.path.relpath(folder or os.curdir, base)
        within = folders[folder]
        return name if within == os.curdir else os.path.join(within, name)

    return relative


def _failed_names(loaded: LoadedSet, path: str) -> tuple[str, str]:
    """The age and page name the .age files of a set give the file of a page that did not load."""
    ages = list(getattr(loaded.pages, "ages", None) or ([loaded.pages.age] if loaded.pages.age else []))
    name = os.path.basename(path)
    for age in ages:
        for entry in age.pages:
            if age.prp_filename(entry.name) == name:
                return age.age_name, entry.name
    return "", ""


def _pages_of(root: str, loaded: LoadedSet) -> list[SidePage]:
    relative = _relative_to(root)
    pages = [
        SidePage(prp.age_name, prp.page_name, relative(path), loaded=prp, objects=len(prp))
        for prp, path in zip(loaded.pages, loaded.paths, strict=True)
    ]
    for path, err in loaded.failures:
        age, name = _failed_names(loaded, path)
        file = relative(path)
        pages.append(SidePage(age, name or file, file, error=message_of(err), path=path))
    return pages


def _chunks(path: str, warnings: list[str]) -> Iterator[list[SidePage]]:
    try:
        for loaded in each_age(path):
            warnings += loaded.warnings
            yield _pages_of(path, loaded)
    except (InputError, UsageError) as err:
        raise SideError(str(err)) from None


def load_side(path: str, kind: str | None = None) -> Side:
    """The pages of PATH, its first chunk loaded (SideError when it cannot be read at all) and the
    rest as they are asked for."""
    side = Side(path, kind or side_kind(path), [])
    chunks = _chunks(path, side.warnings)
    first = next(chunks, None)
    side.chunks = itertools.chain([] if first is None else [first], chunks)
    return side


def load_sides(old: str, new: str) -> tuple[Side, Side]:
    """Both sides, which must be of one kind."""
    old_kind, new_kind = side_kind(old), side_kind(new)
    if old_kind != new_kind:
        raise SideError(f"{old} is {KIND_NAMES[old_kind]} and {new} is {KIND_NAMES[new_kind]}: compare two of one kind")
    return load_side(old, old_kind), load_side(new, new_kind)
