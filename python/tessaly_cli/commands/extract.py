"""`tessaly extract PATH OUTDIR`: the selected objects of a page, a folder, an age or an install as
files, each object's bytes, textures, meshes and views as asked, with `manifest.csv` listing every
file of the run. A page alone writes `OUTDIR/<class>/<name>.<ext>`; a set puts `<age>/<page>/`
in front. The work is `tessaly_cli.extraction`'s, one age at a time on every core.

`--json` gives one document: `written` and `kept` (the files written, and those already holding
the same bytes and left as they were), each a list of the manifest's rows as objects; `failures`,
a list of objects `{age, page, class_name, object_id, name, kinds, error}` (the kinds of file the
object could not give, and why), and, for a page that could not be read, `{file, error}`."""

from __future__ import annotations

import argparse
import fnmatch
import os
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import tessaly
from tessaly_cli.atomic_files import Folders
from tessaly_cli.commands.scan import jobs
from tessaly_cli.errors import InputError, error_line, file_message, warning_line
from tessaly_cli.extraction import (
    MESH_FORMATS,
    TEXTURE_FORMATS,
    Done,
    Extractor,
    Failure,
    Job,
    Layout,
    Wanted,
    Writes,
    run_jobs,
)
from tessaly_cli.manifest import NAME, Row, write_manifest
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, shown, table
from tessaly_cli.page_sets import LoadedSet, each_age, is_age_file
from tessaly_cli.progress import Silent, progress_bar
from tessaly_cli.selection import Selection, add_filters, selection


def formats(choices: tuple[str, ...], what: str) -> Callable[[str], tuple[str, ...]]:
    """An option's type: a comma-separated list of `choices`, in the order of `choices`."""

    def parse(text: str) -> tuple[str, ...]:
        given = text.split(",")
        for name in given:
            if name not in choices:
                raise argparse.ArgumentTypeError(f"not {what} format: {name!r} ({' or '.join(choices)})")
        return tuple(c for c in choices if c in given)

    return parse


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "extract", "write objects' bytes, textures, meshes and views to OUTDIR")
    p.add_argument("path", metavar="PATH", help="a page, a folder of pages, an .age file or an install")
    p.add_argument("outdir", metavar="OUTDIR", help="the folder to write into (made if missing)")
    add_filters(p)
    p.add_argument("--age", metavar="GLOB", help="pages whose header's age name matches GLOB")
    p.add_argument("--page", metavar="GLOB", help="pages whose header's page name matches GLOB")
    p.add_argument("--raw", action="store_true", help="each object's bytes, .bin (the default when nothing else is)")
    p.add_argument("--textures", type=formats(TEXTURE_FORMATS, "an image"), metavar="dds,png",
                   help="each mipmap as DDS and/or PNG images")  # fmt: skip
    p.add_argument("--meshes", type=formats(MESH_FORMATS, "a mesh"), metavar="glb,obj",
                   help="each physical's hull (as its points) or mesh as glTF binary and/or OBJ")  # fmt: skip
    p.add_argument("--views", action="store_true", help="each object's entry of `show --json`, .json")
    p.add_argument("--jobs", type=jobs, default=os.cpu_count() or 1, metavar="N", help="threads (default: cores)")
    p.add_argument("--quiet", action="store_true", help="no progress bar")
    return p


def wanted_of(args: argparse.Namespace) -> Wanted:
    textures, meshes = args.textures or (), args.meshes or ()
    raw = args.raw or not (textures or meshes or args.views)
    return Wanted(raw, textures, meshes, args.views)


def require_pillow() -> None:
    try:
        import PIL.Image  # noqa: F401
    except ImportError:
        raise InputError("PNG output needs Pillow: pip install 'tessaly[images]'") from None


@dataclass
class PageFilter:
    age: str | None
    page: str | None

    def takes_age(self, age: tessaly.AgeFile | None) -> bool:
        """Whether the pages an .age file lists may be selected (a page that cannot be read has no
        header to say its age: the age that lists it stands for it)."""
        return age is None or self.age is None or fnmatch.fnmatchcase(age.age_name, self.age)

    def __call__(self, page: tessaly.PrpFile) -> bool:
        return all(glob is None or fnmatch.fnmatchcase(name, glob)
                   for name, glob in ((page.age_name, self.age), (page.page_name, self.page)))  # fmt: skip


@dataclass
class Outcome:
    rows: list[Row] = field(default_factory=list)
    written: list[Row] = field(default_factory=list)
    kept: list[Row] = field(default_factory=list)
    failures: list[Failure] = field(default_factory=list)
    unreadable: list[tuple[str, BaseException]] = field(default_factory=list)


class Run:
    """One extraction: its layout, pool and progress, taken set by set."""

    def __init__(self, args: argparse.Namespace, root: Path, pool: ThreadPoolExecutor, bar: Silent) -> None:
        self.select: Selection = selection(args)
        self.pages = PageFilter(args.age, args.page)
        self.layout = Layout(prefixed=os.path.isdir(args.path) or is_age_file(args.path))
        self.folders = Folders(root)
        self.extractor = Extractor(self.folders, wanted_of(args), args.jobs)
        self.pool, self.bar = pool, bar
        self.outcome = Outcome()
        self.taken: tuple[list[Done], Writes | None] = ([], None)

    def jobs(self, loaded: LoadedSet) -> list[Job]:
        """The set's selected objects, placed, their folders made (on this thread, in order)."""
        found = []
        for page in loaded.pages:
            if not self.pages(page):
                continue
            prefix, age, page_name = self.layout.page_folder(page), page.age_name, page.page_name
            places: dict[int, tuple[str, Callable[[str], str]]] = {}  # each class's folder, looked up once a page
            for obj in page.objects():
                if self.select(obj):
                    name, class_type = obj.name, obj.class_type
                    place = places.get(class_type)
                    if place is None:
                        place = places[class_type] = self.layout.class_place(prefix, class_type)
                        self.folders.problem(place[0], "")
                    folder, stem_of = place
                    found.append(Job(obj, (age, page_name, obj.class_name, obj.object_id, name), folder, stem_of(name)))
        return found

    def take(self, loaded: LoadedSet) -> None:
        for message in loaded.warnings:
            warning_line(message)
        if self.pages.takes_age(loaded.pages.age):
            self.outcome.unreadable += loaded.failures
        found = self.jobs(loaded)
        self.settle()  # the set before, whose small files were written while this one was named
        what = next((page.age_name for page in loaded.pages), "")
        self.bar.add(len(found), sum(job.obj.data_len for job in found), what)
        writes = self.extractor.writes()
        self.taken = (run_jobs(self.pool, self.extractor, found, self.bar.advance, writes), writes)

    def settle(self) -> None:
        """The rows and failures of the set taken last, once its small files are written."""
        done_list, writes = self.taken
        self.taken = ([], None)
        if writes is not None and (failed := writes.settle()):
            self.bar.advance(0, 0, -failed, 0)  # counted as written when they were made
        for done in done_list:
            for row, kept in done.rows:
                self.outcome.rows.append(row)
                (self.outcome.kept if kept else self.outcome.written).append(row)
            self.outcome.failures += done.failures


def failure_line(failure: Failure, prefixed: bool) -> str:
    where = f"{shown(failure.age)}/{shown(failure.page)}: " if prefixed else ""
    return f"{where}{failure.class_name} {failure.name!r}: {failure.error}"


def report(args: argparse.Namespace, run: Run) -> None:
    outcome = run.outcome
    if args.json:
        failures: list[dict[str, object]] = [f.as_dict() for f in outcome.failures]
        failures += [{"file": path, "error": file_message(path, err)} for path, err in outcome.unreadable]
        emit_json({"written": [r._asdict() for r in outcome.written], "kept": [r._asdict() for r in outcome.kept],
                   "failures": failures})  # fmt: skip
    else:
        lines = table([[shown(r.path), str(r.size)] for r in outcome.written], ["path", "bytes"], right={1})
        emit(lines if outcome.written else [])
        emit([f"{len(outcome.written)} written, {len(outcome.kept)} kept unchanged (listed in {NAME})"])
    for path, err in outcome.unreadable:
        error_line(file_message(path, err))
    for failure in outcome.failures:
        error_line(failure_line(failure, run.layout.prefixed))


def run(args: argparse.Namespace) -> int:
    wanted = wanted_of(args)
    selection(args)  # a wrong --class is wrong usage before anything is read
    if "png" in wanted.textures:
        require_pillow()
    root = Path(args.outdir)
    sets = each_age(args.path)
    first = next(sets)  # a PATH that cannot be read fails before OUTDIR is made
    try:
        root.mkdir(parents=True, exist_ok=True)
    except OSError as err:
        raise InputError(f"{root}: {err.strerror or err}") from None
    pool = ThreadPoolExecutor(max_workers=args.jobs)
    try:
        with progress_bar(args.quiet) as bar:
            extraction = Run(args, root, pool, bar)
            extraction.take(first)
            del first  # only one age's pages in memory at a time
            for loaded in sets:
                extraction.take(loaded)
                del loaded
            extraction.settle()
    finally:
        pool.shutdown(wait=True, cancel_futures=True)  # the jobs at work end their files whole
    write_manifest(root, extraction.outcome.rows)
    report(args, extraction)
    return 1 if extraction.outcome.failures or extraction.outcome.unreadable else 0
