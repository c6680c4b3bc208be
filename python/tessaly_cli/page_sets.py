"""Sets of pages as the `refs` and `check` commands take them: a page file, a
folder of pages or an `.age` file, loaded into a `tessaly.PageSet` together
with the path of each loaded page and the warnings its loading logged."""

from __future__ import annotations

import logging
import os
import threading
from collections.abc import Callable
from dataclasses import dataclass, field

import tessaly
from tessaly_cli.errors import InputError, file_message

# Where the module logs a page whose key index ends early.
PAGE_LOGGER = "tessaly.resource.prp"


def is_age_file(path: str) -> bool:
    return path.lower().endswith(".age") and not os.path.isdir(path)


def is_page_name(name: str) -> bool:
    return name.lower().endswith(".prp")


def page_file_names(folder: str) -> list[str]:
    """The page files of a folder as PageSet.load_directory takes them: in name order, not recursive."""
    names = sorted(os.listdir(folder), key=os.fsencode)
    return [n for n in names if is_page_name(n) and os.path.isfile(os.path.join(folder, n))]


def listed_page_paths(age_path: str, age: tessaly.AgeFile) -> list[str]:
    """Where PageSet.load_age looks for the pages the age lists: the name
    prp_filename gives, or else a file of the folder whose name differs only in case."""
    folder = os.path.dirname(age_path)
    names = os.listdir(folder or ".")
    files = {n for n in names if os.path.isfile(os.path.join(folder, n))}
    paths = []
    for entry in age.pages:
        wanted = f"{age.age_name}_District_{entry.name}.prp"
        name = wanted
        if wanted not in files:
            name = next((n for n in sorted(files, key=os.fsencode) if same_ignoring_case(n, wanted)), wanted)
        paths.append(os.path.join(folder, name) if folder else name)
    return paths


def same_ignoring_case(a: str, b: str) -> bool:
    """Equal but for the case of ASCII letters, as the module compares file names."""
    table = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")
    return a.translate(table) == b.translate(table)


@dataclass
class LoadedSet:
    pages: tessaly.PageSet
    paths: list[str]  # of each loaded page, in load order
    failures: list[tuple[str, BaseException]]
    warnings: list[str] = field(default_factory=list)  # what loading logged about the pages
    age_path: str | None = None


class _Collector(logging.Handler):
    def __init__(self) -> None:
        super().__init__(logging.WARNING)
        self.messages: list[str] = []
        self.guard = threading.Lock()

    def emit(self, record: logging.LogRecord) -> None:
        with self.guard:
            self.messages.append(record.getMessage())


def _collecting(load: Callable[[], LoadedSet]) -> LoadedSet:
    """Runs `load` with the module's page warnings collected rather than shown."""
    logger = logging.getLogger(PAGE_LOGGER)
    collector = _Collector()
    level, propagate = logger.level, logger.propagate
    logger.addHandler(collector)
    logger.setLevel(logging.WARNING)
    logger.propagate = False
    try:
        loaded = load()
    finally:
        logger.removeHandler(collector)
        logger.setLevel(level)
        logger.propagate = propagate
    loaded.warnings = collector.messages
    return loaded


def _with_paths(pages: tessaly.PageSet, tried: list[str], age_path: str | None = None) -> LoadedSet:
    failed = {path for path, _ in pages.failures}
    paths = [p for p in tried if p not in failed]
    if len(paths) != len(pages):  # never expected: the set loads exactly the paths tried
        paths = [p.page_name for p in pages]
    return LoadedSet(pages, paths, list(pages.failures), age_path=age_path)


def load_folder(folder: str) -> LoadedSet:
    def load() -> LoadedSet:
        try:
            pages = tessaly.PageSet.load_directory(folder)
        except OSError as err:
            raise InputError(file_message(folder, err)) from None
        return _with_paths(pages, [os.path.join(folder, n) for n in page_file_names(folder)])

    return _collecting(load)


def load_age(age_path: str) -> LoadedSet:
    def load() -> LoadedSet:
        try:
            pages = tessaly.PageSet.load_age(age_path)
        except OSError as err:
            raise InputError(file_message(age_path, err)) from None
        assert pages.age is not None
        return _with_paths(pages, listed_page_paths(age_path, pages.age), age_path)

    return _collecting(load)


def load_page_files(paths: list[str]) -> LoadedSet:
    def load() -> LoadedSet:
        loaded, kept, failures = [], [], []
        for path in paths:
            try:
                loaded.append(tessaly.PrpFile.load(path))
                kept.append(path)
            except (OSError, ValueError) as err:
                failures.append((path, err))
        return LoadedSet(tessaly.PageSet(loaded), kept, failures)

    return _collecting(load)


def load_any(path: str) -> LoadedSet:
    """A page file, a folder of pages or an .age file, by what the path names."""
    if os.path.isdir(path):
        return load_folder(path)
    if is_age_file(path):
        return load_age(path)
    return load_page_files([path])


def page_index(loaded: LoadedSet) -> Callable[[tessaly.PrpObject], int | None]:
    """The place in the set of the page an object was listed from: not the page its
    location names, which two pages of the set may share."""
    return loaded.pages._page_of
