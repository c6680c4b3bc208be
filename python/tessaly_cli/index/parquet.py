"""The index's tables as a Parquet dataset, `DIR/<table>/part-<n>.parquet` with one part per set (an age,
a folder, the page files given one by one), which DuckDB, Polars and Spark read as they are. Needs the
`parquet` extra (pyarrow); with a Dask scheduler (the `dask` extra), one task per part on its workers.

Two passes: the first goes through the sets once, keeping only each page's keys (class, id, name and
location), which number every row of the run and resolve every reference; the second builds and writes
each part from its files alone, here or on a worker, so that a part's rows are the same wherever it is
written. The dataset is written beside DIR and moved into place at the end: an interrupted run leaves
the old one. Its tables are those of the SQLite index but `folders`, which only incremental runs need."""

from __future__ import annotations

import os
import shutil
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from typing import Any

import tessaly
from tessaly_cli import page_sets
from tessaly_cli.errors import InputError
from tessaly_cli.index import schema
from tessaly_cli.index.build import BuildItem, item_rows
from tessaly_cli.index.indexer import IndexCounts, Progress, SetFile, folder_ages, group_paths, sdl_files, set_files
from tessaly_cli.index.rows import Rows, file_sha256, stat_of

ARROW_TYPES = {"INTEGER": "int64", "REAL": "float64", "TEXT": "string"}


def load_pyarrow() -> Any:
    try:
        import pyarrow
        import pyarrow.parquet
    except ImportError:
        raise InputError("--parquet needs pyarrow: pip install 'tessaly[parquet]'") from None
    return pyarrow


@dataclass
class PartFile:
    path: str
    kind: str
    root: str
    relative: str
    error: str | None
    objects: int = 0


@dataclass
class Part:
    """One set's files and the first ids of its rows."""

    number: int
    files: list[PartFile]
    label: str | None
    file_id: int = 0
    page_id: int = 0
    first_row: int = 0
    # One age of an install (its folder and the age's place, None for its unlisted pages), loaded so
    # again that the keys of its other pages are known, as in the first pass.
    install: str | None = None
    age: int | None = None


@dataclass
class KeyTable:
    """Every key of the run: the row of the first object with it, the locations of its pages, and the
    pages by root, age and page name (for the pages an .age file lists)."""

    rows: dict[tuple[int, int, int, str], int] = field(default_factory=dict)
    locations: set[int] = field(default_factory=set)
    pages: dict[tuple[str, str, str], int] = field(default_factory=dict)

    def __call__(self, key: tessaly.Key) -> tuple[int | None, str]:
        target = self.rows.get((key.location_sequence, key.class_type, key.object_id, key.name))
        if target is not None:
            return target, "resolved"
        return None, "dangling" if key.location_sequence in self.locations else "external"

    def page_id(self, root: str, age: str, page: str) -> int | None:
        return self.pages.get((root, age.casefold(), page.casefold()))


def _part_files(root: str, base: str, files: list[SetFile], alone: bool) -> list[PartFile]:
    out = []
    for file in files:
        relative = os.path.basename(file.path) if alone else os.path.relpath(file.path, base)
        objects = len(file.page) if file.page is not None else 0
        out.append(PartFile(file.path, file.kind, root, relative, file.error, objects))
    return out


class Planner:
    """The first pass: each set's part, numbered, with every key of the run in one table."""

    def __init__(self, label: str | None, message: Callable[[str], None]) -> None:
        self.label, self.message = label, message
        self.parts: list[Part] = []
        self.keys = KeyTable()
        self.file_id = self.page_id = self.row = 1

    def add(self, files: list[PartFile], loaded: page_sets.LoadedSet) -> None:
        for warning in loaded.warnings:
            self.message(warning)
        part = Part(len(self.parts), files, self.label, self.file_id, self.page_id, self.row)
        install = loaded.install
        if install is not None:
            part.install = install.path
            part.age = None if loaded.age_path is None else install.age_paths.index(loaded.age_path)
        pages = iter(loaded.pages.pages)
        for file in files:
            self.file_id += 1
            if file.kind != "page" or file.error is not None:
                continue
            page = next(pages)
            header = page.header
            self.keys.locations.add(header.sequence_number)
            self.keys.pages.setdefault((file.root, header.age_name.casefold(), header.page_name.casefold()),
                                       self.page_id)  # fmt: skip
            self.page_id += 1
            for obj in page.objects():
                self.keys.rows.setdefault((header.sequence_number, obj.class_type, obj.object_id, obj.name), self.row)
                self.row += 1
        self.parts.append(part)

    def plan(self, paths: list[str]) -> None:
        roots, loose = group_paths(paths)
        for root in roots:
            base = root if os.path.isdir(root) else os.path.dirname(root)
            seen: set[str] = set()
            install = None
            for loaded in page_sets.each_age(root):
                files = _part_files(root, base, set_files(loaded), False)
                seen.update(f.relative for f in files)
                install = getattr(loaded, "install", None) or install
                self.add(files, loaded)
            # A folder's .age files and an install's .sdl files make a part of their own.
            ages = _part_files(root, base, folder_ages(root, seen, base) + sdl_files(install), False)
            if ages:
                self.add(ages, page_sets.LoadedSet(tessaly.PageSet([]), [], []))
        if loose:
            loaded = page_sets.load_page_files(loose)
            files = [_part_files(os.path.abspath(f.path), "", [f], True)[0] for f in set_files(loaded)]
            self.add(files, loaded)


def _part_pages(part: Part) -> tuple[tessaly.PageSet, dict[str, tessaly.PrpFile]]:
    """The part's set loaded as the first pass loaded it, and its pages by path."""
    if part.install is not None:
        install = tessaly.Install.load(part.install)
        pages = install.load_unlisted() if part.age is None else install.load_age(part.age)
    else:
        pages = tessaly.PageSet(
            [tessaly.PrpFile.load(f.path) for f in part.files if f.kind == "page" and f.error is None]
        )
    return pages, {page.path or "": page for page in pages}


def part_rows(part: Part, keys: KeyTable) -> Rows:
    """The rows of one part, from its files alone: the second pass, wherever it runs."""
    page_set, loaded = _part_pages(part)
    set_files_: list[SetFile] = []
    for file in part.files:
        if file.kind == "page" and file.error is None:
            set_files_.append(SetFile(file.path, "page", loaded[file.path]))
        elif file.kind == "age" and file.error is None:
            set_files_.append(SetFile(file.path, "age", age=tessaly.AgeFile.load(file.path)))
        else:
            set_files_.append(SetFile(file.path, file.kind, error=file.error))
    out = Rows()
    file_id, page_id, row = part.file_id, part.page_id, part.first_row
    for file, set_file in zip(part.files, set_files_, strict=True):
        stat = stat_of(part.label, file.root, file.path, file.kind, False)
        stat.path = file.relative
        item = BuildItem(set_file, stat, file_sha256(file.path), file_id, page_id, row)
        file_id += 1
        if set_file.page is not None:
            page_id += 1
            row += len(set_file.page)
        rows = item_rows(page_set, item, keys)
        if set_file.age is not None:
            age_name = set_file.age.age_name
            rows.tables["age_pages"] = [
                (*r[:5], keys.page_id(file.root, age_name, r[2])) for r in rows.tables.get("age_pages", [])
            ]
        out.extend(rows)
    return out


def tables() -> list[schema.Table]:
    return [t for t in schema.all_tables() if t.name != "folders"]


def write_part(part: Part, keys: KeyTable, folder: str) -> dict[str, Any]:
    """Builds one part and writes each table's file of it; returns the counts of its files."""
    pyarrow = load_pyarrow()
    rows = part_rows(part, keys)
    for table in tables():
        columns: list[Sequence[Any]] = list(zip(*rows.tables.get(table.name, []), strict=True))
        columns = columns or [[] for _ in table.columns]
        types = [pyarrow.field(c, ARROW_TYPES[t.split()[0]]) for c, t in table.columns]
        arrow = pyarrow.table([pyarrow.array(list(v), f.type) for v, f in zip(columns, types, strict=True)],
                              schema=pyarrow.schema(types))  # fmt: skip
        os.makedirs(os.path.join(folder, table.name), exist_ok=True)
        pyarrow.parquet.write_table(arrow, os.path.join(folder, table.name, f"part-{part.number:05d}.parquet"))
    failures = [(f.path, r[8]) for f, r in zip(part.files, rows.tables["files"], strict=True) if r[8] is not None]
    return {"read": len(part.files), "failures": failures}


def _move_into_place(written: str, folder: str) -> None:
    old = None
    if os.path.exists(folder):
        old = f"{folder}.old-{os.getpid()}"
        os.rename(folder, old)
    os.rename(written, folder)
    if old is not None:
        shutil.rmtree(old)


def write_dataset(
    paths: list[str], folder: str, label: str | None = None, *, scheduler: str | None = None,
    message: Callable[[str], None] = lambda text: None, progress: Progress | None = None,
) -> IndexCounts:  # fmt: skip
    """Writes the tables of an index of `paths` as a Parquet dataset into `folder`."""
    load_pyarrow()
    planner = Planner(label, message)
    planner.plan(paths)
    folder = os.path.abspath(folder)
    written = f"{folder}.new-{os.getpid()}"
    shutil.rmtree(written, ignore_errors=True)
    os.makedirs(written)
    try:
        if scheduler is None:
            results = []
            for part in planner.parts:
                results.append(write_part(part, planner.keys, written))
                if progress is not None:
                    progress(len(results), len(planner.parts))
        else:
            results = _on_cluster(scheduler, planner, written)
        _move_into_place(written, folder)
    except BaseException:
        shutil.rmtree(written, ignore_errors=True)
        raise
    failures = [f for r in results for f in r["failures"]]
    return IndexCounts(read=sum(r["read"] for r in results), failed=len(failures), failures=failures)


def _on_cluster(address: str, planner: Planner, written: str) -> list[dict[str, Any]]:
    """One task per part on the cluster's workers, each writing its part's files itself."""
    try:
        from dask.distributed import Client
    except ImportError:
        raise InputError("--scheduler needs Dask: pip install 'tessaly[dask]'") from None
    with Client(address) as client:
        keys = client.scatter(planner.keys, broadcast=True)
        futures = [client.submit(write_part, part, keys, written, pure=False) for part in planner.parts]
        results: list[dict[str, Any]] = client.gather(futures)
        return results
