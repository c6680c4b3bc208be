"""The rows of the files a run reads anew, from their loaded set, spread over the cores.

The set is loaded once, in this process; worker processes forked after it share its pages' memory and
build the rows of one page each. A new page's rows come back as a small SQLite database of their own
(`store.part_database`), which the store copies in with SQL, in C, rather than row by row from Python;
the rows of a page written over old ones come back pickled, as the store compares them with those.
A set with few objects is built here."""

from __future__ import annotations

import multiprocessing
import os
import pickle
import sys
from collections.abc import Iterator
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass
from typing import Any

import tessaly
from tessaly_cli.index.changes import PageChange
from tessaly_cli.index.rows import FileStat, Resolver, Rows, age_rows, file_row, page_rows, sdl_rows
from tessaly_cli.index.store import Built, part_database

# Below this many objects, starting workers costs more than they win.
PARALLEL_OBJECTS = 4000


@dataclass
class BuildItem:
    file: Any  # indexer.SetFile
    stat: FileStat
    sha256: str | None
    file_id: int = 0
    page_id: int = 0
    first_row: int = 0
    # The rows of the file's former page that the new ones are written over (Store.replace): its page
    # id and first and last object row; and what of the page changed, whose objects alone are built.
    replaces: tuple[int, int, int] | None = None
    change: PageChange | None = None


class BuildResolver:
    """The targets of keys into the pages a build writes anew, whose rows are numbered already: a key's
    first object on the page its location names, else dangling. The store takes these as they are
    where that page's location is no other page's of the label (`Store.resolve`), and finds any other
    key itself (None, None). Each page's keys are listed when a key first names it."""

    def __init__(self, items: list[BuildItem]) -> None:
        self.pages: dict[int, tuple[int, tessaly.PrpFile] | None] = {}  # None: several pages of the build
        for item in items:
            if item.replaces is None and item.file.page is not None:
                location = item.file.page.header.sequence_number
                self.pages[location] = None if location in self.pages else (item.first_row, item.file.page)
        self.rows: dict[int, dict[tuple[int, int, str], int]] = {}

    def __call__(self, key: tessaly.Key) -> tuple[int | None, str | None]:
        location = key.location_sequence
        rows = self.rows.get(location)
        if rows is None:
            page = self.pages.get(location)
            if page is None:
                return None, None
            rows = self.rows[location] = {}
            for n, obj in enumerate(page[1].objects()):
                rows.setdefault((obj.class_type, obj.object_id, obj.name), page[0] + n)
        target = rows.get((key.class_type, key.object_id, key.name))
        return (None, "dangling") if target is None else (target, "resolved")


def item_rows(pages: tessaly.PageSet, item: BuildItem, resolve: Resolver | None = None) -> Rows:
    out = Rows()
    error = item.file.error
    if error is None and item.file.kind == "sdl":
        error = sdl_rows(out, item.file.path, item.file_id)
    out.add("files", file_row(item.file_id, item.stat, item.sha256, error))
    if item.file.page is not None:
        only = None if item.change is None else item.change.rebuild
        page_rows(out, pages, item.file.page, item.page_id, item.file_id, item.first_row, resolve, only)
    elif item.file.age is not None:
        age_rows(out, item.file.age, item.file_id, lambda age, page: None)
    return out


# What forked workers inherit: the set, the items of the run's current build and its resolver.
_shared: tuple[tessaly.PageSet, list[BuildItem], BuildResolver] | None = None


def _rows_of(pages: tessaly.PageSet, items: list[BuildItem], n: int, resolve: BuildResolver) -> Rows:
    """An item's rows: a new page's references resolved where the build can, those written over old rows
    left to the store, which compares them without their targets."""
    return item_rows(pages, items[n], resolve if items[n].replaces is None else None)


def _worker_rows(n: int) -> tuple[bool, bytes]:
    """One item's rows as bytes, which wait here far smaller than the rows would: (True, a part database)
    or, for a page written over old rows, (False, the rows pickled)."""
    assert _shared is not None
    pages, items, resolve = _shared
    rows = _rows_of(pages, items, n, resolve)
    if items[n].replaces is None and part_database is not None:
        return True, part_database(rows)
    return False, pickle.dumps(dict(rows.tables), pickle.HIGHEST_PROTOCOL)


def _built(part: bool, data: bytes) -> Built:
    if part:
        return data
    rows = Rows()
    rows.tables.update(pickle.loads(data))
    return rows


def _can_fork() -> bool:
    return sys.platform != "win32" and "fork" in multiprocessing.get_all_start_methods()


def build_rows(pages: tessaly.PageSet, items: list[BuildItem], workers: int) -> Iterator[tuple[Built, int]]:
    """Each item's rows (or their part database) with the count of items done, in the items' order."""
    objects = sum(len(item.file.page) for item in items if item.file.page is not None)
    resolve = BuildResolver(items)
    if workers <= 1 or len(items) < 2 or objects < PARALLEL_OBJECTS or not _can_fork():
        for n in range(len(items)):
            yield _rows_of(pages, items, n, resolve), n + 1
        return
    global _shared
    _shared = (pages, items, resolve)
    try:
        context = multiprocessing.get_context("fork")
        with ProcessPoolExecutor(min(workers, len(items)), mp_context=context) as pool:
            # A few pages ahead of the one written: the rows waiting here stay few.
            window = workers + 2
            futures = {n: pool.submit(_worker_rows, n) for n in range(min(window, len(items)))}
            for n in range(len(items)):
                if n + window < len(items):
                    futures[n + window] = pool.submit(_worker_rows, n + window)
                yield _built(*futures.pop(n).result()), n + 1
    finally:
        _shared = None


def cores() -> int:
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
