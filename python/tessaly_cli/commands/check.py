"""`tessaly check PATH...`: every problem of pages, folders of pages, `.age`
files and installs, one a line. Each folder and each `.age` file is checked as
one set of pages (a folder's `.age` files against its pages); the page files
given one by one together form one more set. An install is checked age by age
(`page_sets.each_age`), each age against its `.age` file and the ages against
each other, as a folder of several `.age` files is."""

from __future__ import annotations

import argparse
import os
from collections import Counter
from collections.abc import Iterator
from dataclasses import asdict, dataclass, field
from typing import Any

import tessaly
from tessaly_cli.errors import InputError, message_of
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, shown
from tessaly_cli.page_sets import (
    LoadedSet,
    each_age,
    is_age_file,
    is_install,
    load_age,
    load_folder,
    load_page_files,
)

# The kinds of problem, in the order a set's problems are reported.
KINDS = (
    "unreadable-page",
    "prefix-collision",
    "missing-page",
    "unlisted-page",
    "foreign-page",
    "duplicate-location",
    "location-collision",
    "location-mismatch",
    "cut-index",
    "duplicate-key",
    "undecodable-object",
    "bad-texture",
    "dangling-reference",
)


@dataclass
class Problem:
    kind: str
    path: str
    page: str | None
    object: str | None
    class_name: str | None
    message: str


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "check", "every problem of pages, folders and .age files")
    p.add_argument("paths", metavar="PATH", nargs="+", help="a page, a folder of pages, an .age file or an install")
    return p


def with_offset(err: BaseException) -> str:
    """The message and why; where, when no note says it already."""
    offset = getattr(err, "offset", None)
    noted = bool(getattr(err, "__notes__", None))
    return message_of(err) + ("" if offset is None or noted else f" (offset {offset})")


def age_problems(age_path: str, folder: str, files: set[str], listed: LoadedSet | None = None) -> list[Problem]:
    """The pages an .age file lists that its folder lacks, one problem per listing (by its place in the
    list), and the folder's pages of that age that it does not list. `listed` is the age's set when loaded."""
    if listed is None:
        try:
            listed = load_age(age_path)
        except InputError as err:
            return [Problem("unreadable-page", age_path, None, None, None, str(err))]
    age = listed.pages.age
    assert age is not None
    age_file = os.path.basename(age_path)
    # The places in the list of each file name the age gives; a missing page's path ends in its name.
    places: dict[str, list[int]] = {}
    for n, entry in enumerate(age.pages, 1):
        places.setdefault(age.prp_filename(entry.name) or "", []).append(n)
    out = []
    for path, failure in listed.failures:
        places_of_name = places.get(os.path.basename(path))
        if not isinstance(failure, FileNotFoundError) or not places_of_name:
            continue
        n = places_of_name.pop(0)
        message = f"listed by {age_file} (page {n} of its list) but not in the folder"
        out.append(Problem("missing-page", path, age.pages[n - 1].name, None, None, message))
    listed_names = {os.path.basename(p) for p in listed.paths} | {os.path.basename(p) for p, _ in listed.failures}
    prefix = f"{age.age_name}_District_".lower()
    for name in sorted(files, key=os.fsencode):
        if name.lower().startswith(prefix) and name.lower().endswith(".prp") and name not in listed_names:
            page = name[len(prefix) : -len(".prp")]
            message = f"a page of {age.age_name} that {age_file} does not list"
            out.append(Problem("unlisted-page", os.path.join(folder, name), page, None, None, message))
    return out


@dataclass
class AcrossAges:
    """What the ages of one folder or install must not share, gathered age by age: the sequence
    prefixes of their .age files and the locations of their pages (each with the first to take it)."""

    prefixes: dict[int, str] = field(default_factory=dict)  # prefix -> the .age file's name
    locations: dict[int, tuple[int, str, str | None]] = field(default_factory=dict)  # -> (set, file, age)
    sets: int = 0

    def age_problems(self, age_path: str, age: tessaly.AgeFile) -> list[Problem]:
        """A prefix-collision when an .age file met before has this one's SequencePrefix."""
        first = self.prefixes.setdefault(age.sequence_prefix, os.path.basename(age_path))
        if first == os.path.basename(age_path):
            return []
        message = f"SequencePrefix {age.sequence_prefix} is also that of {first}"
        return [Problem("prefix-collision", age_path, None, None, None, message)]

    def page_problems(self, loaded: LoadedSet) -> list[Problem]:
        """A set's pages whose header names another age than the set's (foreign-page), and those whose
        location a page of another set took first (location-collision); within one set pages that
        share a location are duplicate-location."""
        self.sets += 1
        age = loaded.pages.age
        age_file = os.path.basename(loaded.age_path or "")
        problems = []
        for page, path in zip(loaded.pages.pages, loaded.paths, strict=True):
            if age is not None and page.age_name.casefold() != age.age_name.casefold():
                message = f"listed by {age_file} but its header names the age {page.age_name}"
                problems.append(Problem("foreign-page", path, page.page_name, None, None, message))
            location = page.header.sequence_number
            first = self.locations.setdefault(location, (self.sets, path, age and age.age_name))
            if first[0] != self.sets:
                owner = f", a page of {first[2]}" if first[2] is not None else ""
                message = f"location 0x{location:08X} is also that of {os.path.basename(first[1])}{owner}"
                problems.append(Problem("location-collision", path, page.page_name, None, None, message))
        return problems


def folder_files(folder: str) -> set[str]:
    return {n for n in os.listdir(folder or ".") if os.path.isfile(os.path.join(folder, n))}


def duplicate_keys(page: tessaly.PrpFile, path: str) -> list[Problem]:
    """Objects of the page with the same class and name, a problem for each class and name."""
    listed = page.objects()
    counts = Counter((o.class_type, o.name) for o in listed)
    out = []
    for class_type, name in (key for key, n in counts.items() if n > 1):
        same = [o for o in listed if o.class_type == class_type and o.name == name]
        ids = ", ".join(str(o.object_id) for o in same)
        message = f"{len(same)} objects of this class and name (ids {ids})"
        out.append(Problem("duplicate-key", path, page.page_name, name, same[0].class_name, message))
    return out


@dataclass
class Listing:
    """How a PATH's pages are listed: the problems of the listing, and the age that lists each page
    (by path) where several ages do."""

    problems: list[Problem]
    age_of: dict[str, str] = field(default_factory=dict)


def unreadable_ages(folder: str, files: set[str], read: list[str]) -> list[Problem]:
    """The .age files of the folder that an install did not read (`read`: those it did)."""
    out = []
    for name in sorted(files, key=os.fsencode):
        path = os.path.join(folder, name)
        if is_age_file(path) and path not in read:
            out += age_problems(path, folder, files)
    return out


def install_listing(sets: Iterator[LoadedSet]) -> Iterator[tuple[LoadedSet, Listing]]:
    """Each set of an install (as `each_age` gives them) with the problems of its listing: its age
    against its .age file and against the ages met before; with the first, the install's .age files
    that do not read."""
    across = AcrossAges()
    files: set[str] = set()
    for n, loaded in enumerate(sets):
        install = loaded.install
        assert install is not None
        problems = []
        if n == 0:
            files = folder_files(install.dat)
            problems += unreadable_ages(install.dat, files, install.age_paths)
        if loaded.age_path is not None and loaded.pages.age is not None:
            problems += across.age_problems(loaded.age_path, loaded.pages.age)
            problems += age_problems(loaded.age_path, install.dat, files, loaded)
        problems += across.page_problems(loaded)
        yield loaded, Listing(problems)


def folder_listing(folder: str) -> Listing:
    """The listing of a folder: each .age file against the folder's pages and, when there are
    several, the ages against each other."""
    files = folder_files(folder)
    age_paths = [os.path.join(folder, n) for n in sorted(files, key=os.fsencode)]
    age_paths = [p for p in age_paths if is_age_file(p)]
    listing = Listing([])
    across = AcrossAges()
    for age_path in age_paths:
        try:
            listed = load_age(age_path)
        except InputError as err:
            listing.problems.append(Problem("unreadable-page", age_path, None, None, None, str(err)))
            continue
        listing.problems += age_problems(age_path, folder, files, listed)
        age = listed.pages.age
        if len(age_paths) > 1 and age is not None:
            listing.problems += across.age_problems(age_path, age) + across.page_problems(listed)
            for path in listed.paths:
                listing.age_of.setdefault(path, age.age_name)
    return listing


def listing(path: str, loaded: LoadedSet | None = None) -> Listing:
    """The listing problems of a PATH: for a folder or an install, as folder_listing and
    install_listing give them; for an `.age` file, its pages against its folder (`loaded`: its set)."""
    if is_install(path):
        out = Listing([])
        for listed, found in install_listing(each_age(path)):
            out.problems += found.problems
            if listed.pages.age is not None:
                out.age_of.update(dict.fromkeys(listed.paths, listed.pages.age.age_name))
        return out
    if os.path.isdir(path):
        return folder_listing(path)
    if is_age_file(path):
        folder = os.path.dirname(path)
        return Listing(age_problems(path, folder, folder_files(folder), loaded))
    return Listing([])


def listing_problems(path: str, loaded: LoadedSet | None = None) -> list[Problem]:
    """The pages that a folder's `.age` files or an `.age` file list and its folder lacks, and
    the folder's pages of that age that it does not list (`loaded`: the `.age` file's set); for a
    folder of several ages and an install, what the ages share that they must not."""
    return listing(path, loaded).problems


def page_problems(loaded: LoadedSet, missing: set[str], age_of: dict[str, str] | None = None) -> list[Problem]:
    """The problems of loading a set's pages: pages that cannot be read (but those in `missing`,
    reported as missing pages), pages that share a location (but two that `age_of` puts in two
    ages, a location-collision), key indexes cut short."""
    problems: list[Problem] = []
    for path, err in loaded.failures:
        if path not in missing:
            problems.append(Problem("unreadable-page", path, None, None, None, with_offset(err)))
    pages = loaded.pages.pages
    first: dict[int, int] = {}
    for i, page in enumerate(pages):
        location = page.header.sequence_number
        if location in first:
            other = first[location]
            ages = {(age_of or {}).get(loaded.paths[n]) for n in (i, other)}
            if None not in ages and len(ages) == 2:
                continue
            message = f"location 0x{location:08X} is also that of {os.path.basename(loaded.paths[other])}"
            problems.append(Problem("duplicate-location", loaded.paths[i], page.page_name, None, None, message))
        else:
            first[location] = i
    for message in loaded.warnings:
        # The warning names the page's file; the longest path it names is the page's.
        named = [i for i, p in enumerate(loaded.paths) if f'"{p}"' in message or p in message]
        at = max(named, key=lambda i: len(loaded.paths[i])) if named else None
        path = loaded.paths[at] if at is not None else ""
        page_name = pages[at].page_name if at is not None else None
        problems.append(Problem("cut-index", path, page_name, None, None, message))
    return problems


def location_problems(loaded: LoadedSet, locations: list[tuple[int, int, int, int]]) -> list[Problem]:
    """The pages whose keys name another location more often than their header, from the
    last list `PageSet._check_objects` gives."""
    problems = []
    for i, header_location, key_location, keys in locations:
        message = (
            f"the header names location 0x{header_location:08X}, "
            f"its {keys} key{' names' if keys == 1 else 's name'} 0x{key_location:08X}"
        )
        problems.append(
            Problem("location-mismatch", loaded.paths[i], loaded.pages.pages[i].page_name, None, None, message)
        )
    return problems


def set_problems(
    loaded: LoadedSet, missing: set[str], age_of: dict[str, str] | None = None
) -> tuple[list[Problem], int]:
    """The problems of one set of pages, and how many objects it holds. Failures
    of the paths in `missing` are missing pages, reported as such elsewhere."""
    problems = page_problems(loaded, missing, age_of)
    pages = loaded.pages.pages
    # The objects' and pages' own checks run in the module, on every core; each names its page by its
    # place in the set, as two pages may share a location.
    found, duplicates, unchecked, dangling, locations = loaded.pages._check_objects()
    problems += location_problems(loaded, locations)
    for kind, i, name, class_name, message, offset in found:
        text = message + ("" if offset is None else f" (offset {offset})")
        problems.append(Problem(kind, loaded.paths[i], pages[i].page_name, name, class_name, text))
    by_page: dict[int, list[Problem]] = {i: duplicate_keys(pages[i], loaded.paths[i]) for i in unchecked}
    for i, name, class_name, ids in duplicates:
        message = f"{len(ids)} objects of this class and name (ids {', '.join(map(str, ids))})"
        by_page.setdefault(i, []).append(
            Problem("duplicate-key", loaded.paths[i], pages[i].page_name, name, class_name, message)
        )
    for i in sorted(by_page):
        problems.extend(by_page[i])
    objects = sum(len(page) for page in pages)

    for i, name, class_name, field_text, key in dangling:
        message = f"{field_text} -> {key!r}"
        problems.append(Problem("dangling-reference", loaded.paths[i], pages[i].page_name, name, class_name, message))
    return problems, objects


def run(args: argparse.Namespace) -> int:
    problems: list[Problem] = []
    pages = objects = 0
    single: list[str] = []

    def check(loaded: LoadedSet, listed: Listing) -> None:
        nonlocal pages, objects
        missing = {p.path for p in listed.problems if p.kind == "missing-page"}
        found, count = set_problems(loaded, missing, listed.age_of)
        pages += len(loaded.pages)
        objects += count
        problems.extend(sorted(listed.problems + found, key=lambda p: KINDS.index(p.kind)))

    for path in args.paths:
        if is_install(path):
            # One age at a time: only its pages are in memory.
            for loaded, listed in install_listing(each_age(path)):
                check(loaded, listed)
        elif os.path.isdir(path):
            check(load_folder(path), folder_listing(path))
        elif is_age_file(path):
            loaded = load_age(path)
            check(loaded, listing(path, loaded))
        else:
            single.append(path)
    if single:
        check(load_page_files(single), Listing([]))

    if args.json:
        emit_json({"checked": {"pages": pages, "objects": objects}, "problems": [asdict(p) for p in problems]})
    else:
        lines = [f"{p.kind}  {shown(p.path)}  {shown(p.object or '-')}  {shown(p.message)}" for p in problems]
        counted = f"{len(problems)} problem{'' if len(problems) == 1 else 's'}" if problems else "no problems"
        lines.append(f"checked {pages} page{'' if pages == 1 else 's'}, {objects} objects: {counted}")
        emit(lines)
    return 1 if problems else 0
