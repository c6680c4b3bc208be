"""Sets of pages as the commands take them: a page file, a folder of pages, an
`.age` file or an install (a folder holding a `dat` folder), loaded into a
`tessaly.PageSet` together with the warnings its loading logged. Which file
each page comes from is the module's to say (`PrpFile.path`,
`PageSet.failures`, `tessaly.Install`), never worked out here."""

from __future__ import annotations

import os
from collections.abc import Callable, Iterator
from dataclasses import dataclass, field

import tessaly
from tessaly_cli.errors import InputError, UsageError, file_message
from tessaly_cli.output import shown
from tessaly_cli.page_warnings import collected


def is_age_file(path: str) -> bool:
    return path.lower().endswith(".age") and not os.path.isdir(path)


def install_folder(path: str, name: str) -> str | None:
    """The folder of an install named `name` (dat or sdl) in any case, as the module finds it: that
    name itself, else the first in name order equal to it case folded (for these names Python's
    folding and the module's simple folding agree); None when there is none."""
    try:
        folders = sorted((n for n in os.listdir(path) if os.path.isdir(os.path.join(path, n))), key=os.fsencode)
    except OSError:
        return None
    found = name if name in folders else next((n for n in folders if n.casefold() == name), None)
    return None if found is None else os.path.join(path, found)


def is_install(path: str) -> bool:
    """Whether `path` is an install: a folder holding a dat folder (its name in any case)."""
    return os.path.isdir(path) and install_folder(path, "dat") is not None


def holds_age_file(folder: str) -> bool:
    return any(is_age_file(os.path.join(folder, name)) for name in os.listdir(folder))


def require_pages(folder: str, pages: tessaly.PageSet) -> None:
    """A folder that holds no page and no .age file is a wrong PATH, not a set without problems."""
    if not len(pages) and not pages.failures and not holds_age_file(folder):
        raise UsageError(f"no .prp or .age file in {shown(folder)}")


@dataclass
class LoadedSet:
    pages: tessaly.PageSet
    paths: list[str]  # of each loaded page, in load order (its PrpFile.path)
    failures: list[tuple[str, BaseException]]
    warnings: list[str] = field(default_factory=list)  # what loading logged about the pages
    age_path: str | None = None
    install: tessaly.Install | None = None  # the install the set is one age (or the unlisted pages) of

    def release(self) -> None:
        """Lets go of the pages, so that the next set of an install is the only one in memory."""
        self.pages = tessaly.PageSet([])
        self.paths = []
        self.failures = []


def _collecting(load: Callable[[], LoadedSet]) -> LoadedSet:
    """Runs `load` with the module's page warnings collected rather than shown."""
    with collected() as messages:
        loaded = load()
    loaded.warnings = list(messages)
    return loaded


def _loaded(pages: tessaly.PageSet, age_path: str | None = None) -> LoadedSet:
    return LoadedSet(pages, [page.path or "" for page in pages], list(pages.failures), age_path=age_path)


def load_folder(folder: str) -> LoadedSet:
    def load() -> LoadedSet:
        try:
            pages = tessaly.PageSet.load_directory(folder)
        except OSError as err:
            raise InputError(file_message(folder, err)) from None
        require_pages(folder, pages)
        return _loaded(pages)

    return _collecting(load)


def load_age(age_path: str) -> LoadedSet:
    def load() -> LoadedSet:
        try:
            pages = tessaly.PageSet.load_age(age_path)
        except OSError as err:
            raise InputError(file_message(age_path, err)) from None
        return _loaded(pages, age_path)

    return _collecting(load)


def load_install(path: str) -> LoadedSet:
    """The whole install as one set (every page of its dat folder)."""

    def load() -> LoadedSet:
        try:
            pages = tessaly.PageSet.load_install(path)
        except OSError as err:
            raise InputError(file_message(path, err)) from None
        dat = install_folder(path, "dat")
        require_pages(dat or path, pages)
        return _loaded(pages)

    return _collecting(load)


def open_install(path: str) -> tessaly.Install:
    """The install at `path`; one whose dat folder holds no page and no .age file is a wrong PATH."""
    try:
        install = tessaly.Install.load(path)
    except OSError as err:
        raise InputError(file_message(path, err)) from None
    if not install.ages and not install.unlisted and not holds_age_file(install.dat):
        raise UsageError(f"no .prp or .age file in {shown(install.dat)}")
    return install


def install_set(install: tessaly.Install, n: int | None) -> LoadedSet:
    """One set of the install: the age at place `n` of its ages, or (None) the pages no .age file lists."""

    def load() -> LoadedSet:
        if n is None:
            loaded = _loaded(install.load_unlisted())
        else:
            loaded = _loaded(install.load_age(n), install.age_paths[n])
        loaded.install = install
        return loaded

    return _collecting(load)


def install_sets(install: tessaly.Install) -> Iterator[LoadedSet]:
    """Each age's set of the install in the name order of the .age files, then the set of the pages
    no .age file lists (empty, when there are none); each released once the next is asked for."""
    for n in [*range(len(install.age_paths)), None]:
        loaded = install_set(install, n)
        yield loaded
        loaded.release()


def load_page_files(paths: list[str]) -> LoadedSet:
    def load() -> LoadedSet:
        loaded: list[tessaly.PrpFile] = []
        failures: list[tuple[str, BaseException]] = []
        for path in paths:
            try:
                loaded.append(tessaly.PrpFile.load(path))
            except (OSError, ValueError) as err:
                failures.append((path, err))
        return LoadedSet(tessaly.PageSet(loaded), [page.path or "" for page in loaded], failures)

    return _collecting(load)


def load_any(path: str) -> LoadedSet:
    """A page file, a folder of pages, an .age file or a whole install as one set, by what the path
    names. A page file that cannot be read is an InputError, the one fault of the set."""
    if is_install(path):
        return load_install(path)
    if os.path.isdir(path):
        return load_folder(path)
    if is_age_file(path):
        return load_age(path)
    loaded = load_page_files([path])
    if loaded.failures:
        raise InputError(file_message(path, loaded.failures[0][1]))
    return loaded


def page_index(loaded: LoadedSet) -> Callable[[tessaly.PrpObject], int | None]:
    """The place in the set of the page an object was listed from: not the page its
    location names, which two pages of the set may share."""
    return loaded.pages._page_of


def each_age(path: str) -> Iterator[LoadedSet]:
    """The sets of a PATH in the order install-wide work takes them: for an install, each age's
    pages (in the name order of the .age files) and then the pages no .age file lists, one set
    at a time, each resolving references into the others through the install's table of keys
    (`tessaly.Install`) and released once the next is asked for; one set for a page file, a
    folder or an .age file. Commands that go through a PATH age by age (so that only one age's
    pages are in memory at a time) take their sets from here."""
    if is_install(path):
        yield from install_sets(open_install(path))
        return
    yield load_any(path)
