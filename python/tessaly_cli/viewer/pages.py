"""The set of pages the viewer shows: loaded once, then answered from memory.

Everything the screens ask of the set goes through `ViewerSet`: the pages with their
objects, the pages that failed, the age, where a key leads (a page of the set, outside
it, or nowhere), what an object refers to and what refers to it."""

from __future__ import annotations

import fnmatch
import os
import threading
from collections import Counter
from collections.abc import Iterator
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import tessaly
from tessaly_cli.scan import message_of

# The view method of each class that has one, as `tessaly show` uses them.
VIEW_CLASSES = {
    0x0001,
    0x0004,
    0x0006,
    0x0007,
    0x003F,
    0x007C,
    0x0084,
    0x008D,
    0x0096,
    0x00A2,
    0x00FD,
}
MIPMAP = 0x0004
PHYSICAL = 0x003F


def view_attributes(view: object) -> list[str]:
    """A view's attributes, as its type declares them."""
    return [k for k, v in vars(type(view)).items() if type(v).__name__ == "getset_descriptor"]


@dataclass
class Page:
    """One loaded page of the set: its file and its objects in index order."""

    number: int
    path: str  # as shown: relative to the set's folder
    file: tessaly.PrpFile
    objects: list[tessaly.PrpObject] = field(repr=False)
    size: int
    _columns: dict[str, list[Any]] = field(default_factory=dict, repr=False)
    _orders: dict[tuple[str, bool], list[int]] = field(default_factory=dict, repr=False)
    _counts: dict[str, int] | None = field(default=None, repr=False)

    @property
    def name(self) -> str:
        return self.file.page_name

    @property
    def location(self) -> int:
        return self.file.header.sequence_number

    def counts(self) -> dict[str, int]:
        """Objects per class name, in name order."""
        if self._counts is None:
            self._counts = dict(sorted(self.file.count_by_type().items()))
        return self._counts

    def column(self, name: str) -> list[Any]:
        """One attribute of every object, in index order (kept for filtering and sorting)."""
        values = self._columns.get(name)
        if values is None:
            attribute = {"class": "class_name", "name": "name", "id": "object_id", "size": "data_len"}[name]
            values = [getattr(o, attribute) for o in self.objects]
            self._columns[name] = values
        return values

    def order(self, key: str, descending: bool = False) -> list[int]:
        """Object indexes sorted by a column, either way; ties in index order."""
        order = self._orders.get((key, descending))
        if order is None:
            values = self.column(key)
            if key == "name":
                folded = [v.casefold() for v in values]
                sort_key = folded.__getitem__
            elif key == "class":
                names = [v.casefold() for v in self.column("name")]
                sort_key = lambda i: (values[i], names[i])  # noqa: E731
            else:
                sort_key = values.__getitem__
            order = sorted(range(len(values)), key=sort_key, reverse=descending)
            self._orders[(key, descending)] = order
        return order

    def select(
        self, text: str = "", classes: frozenset[str] = frozenset(), sort: str = "", descending: bool = False
    ) -> list[int]:
        """The indexes of the objects whose name matches `text` (a substring, or a glob when it
        has `*`, `?` or `[`; case ignored) and whose class is one of `classes` (all when empty),
        sorted by a column (index order when `sort` is empty)."""
        names = self.column("name")
        keep = _matcher(text)
        class_names = self.column("class") if classes else None
        chosen = [
            i
            for i in (self.order(sort, descending) if sort else range(len(names)))
            if (class_names is None or class_names[i] in classes) and (keep is None or keep(names[i]))
        ]
        if descending and not sort:
            chosen.reverse()
        return chosen


def _matcher(text: str):
    if not text:
        return None
    folded = text.casefold()
    if any(c in folded for c in "*?["):
        return lambda name: fnmatch.fnmatchcase(name.casefold(), folded)
    return lambda name: folded in name.casefold()


@dataclass
class Target:
    """Where a key leads: `status` "resolved" (with the page and index of the object),
    "external" (its location is no page of the set) or "missing" (a page of the set
    that holds no such object)."""

    status: str
    page: Page | None = None
    index: int = -1


@dataclass
class Reference:
    field: str
    key: tessaly.Key
    target: Target


@dataclass
class Referrer:
    page: Page
    index: int
    field: str


class ViewerSet:
    """A page, a folder of pages or an `.age` file with the pages it lists."""

    def __init__(self, root: str, pages: list[Page], failures: list[tuple[str, str]], age: tessaly.AgeFile | None):
        self.root = root
        self.pages = pages
        self.failures = failures
        self.age = age
        self._by_location: dict[int, Page] = {}
        for page in pages:
            self._by_location.setdefault(page.location, page)
        self._index_of: dict[int, dict[tuple[int, int], int]] = {}
        self._referrers: dict[tuple[int, int], list[Referrer]] | None = None
        self._referrers_lock = threading.Lock()

    # --- loading ---

    @classmethod
    def load(cls, path: str | os.PathLike[str], jobs: int | None = None) -> ViewerSet:
        """The set at `path`: one page, every `.prp` of a folder (name order), or the pages an
        `.age` file lists (found beside it, case ignored where the exact name is missing).
        Raises OSError when `path` itself cannot be read; pages that fail are `failures`."""
        try:
            return cls._load(Path(path), jobs)
        except OSError as err:
            if err.strerror and err.filename is not None:
                raise OSError(f"{err.filename}: {err.strerror}") from None
            raise

    @classmethod
    def _load(cls, root: Path, jobs: int | None) -> ViewerSet:
        age = None
        if root.is_dir():
            base = root
            files = sorted(p.name for p in root.iterdir() if p.suffix.lower() == ".prp" and p.is_file())
        elif root.suffix.lower() == ".age":
            base = root.parent
            try:
                age = tessaly.AgeFile.load(str(root))
            except (OSError, ValueError) as err:
                message = message_of(err)
                raise OSError(message if str(root) in message else f"{root}: {message}") from None
            present = {p.name.casefold(): p.name for p in base.iterdir() if p.is_file()}
            files = []
            for entry in age.pages:
                listed = age.prp_filename(entry.name) or ""
                files.append(listed if (base / listed).is_file() else present.get(listed.casefold(), listed))
        elif root.is_file():
            base = root.parent
            files = [root.name]
        else:
            raise OSError(f"{root}: no such file or directory")

        def load_one(name: str) -> tessaly.PrpFile | str:
            full = base / name
            try:
                size = full.stat().st_size
                page = tessaly.PrpFile.load(str(full))
            except FileNotFoundError:
                return "file not found"
            except (OSError, ValueError) as err:
                return message_of(err)
            return page, size, page.objects()

        with ThreadPoolExecutor(max_workers=jobs or os.cpu_count() or 1) as pool:
            loaded = list(pool.map(load_one, files))
        pages, failures = [], []
        for name, result in zip(files, loaded, strict=True):
            if isinstance(result, str):
                failures.append((name, result))
            else:
                file, size, objects = result
                pages.append(Page(len(pages), name, file, objects, size))
        return cls(str(root), pages, failures, age)

    # --- lookups ---

    def page(self, number: int) -> Page | None:
        return self.pages[number] if 0 <= number < len(self.pages) else None

    def counts(self) -> dict[str, int]:
        """Objects per class name across the set, in name order."""
        total: Counter[str] = Counter()
        for page in self.pages:
            total.update(page.counts())
        return dict(sorted(total.items()))

    def index_of(self, page: Page, obj: tessaly.PrpObject) -> int:
        table = self._index_of.get(page.number)
        if table is None:
            table = {(o.class_type, o.object_id): i for i, o in enumerate(page.objects)}
            self._index_of[page.number] = table
        return table.get((obj.class_type, obj.object_id), -1)

    def target(self, key: tessaly.Key) -> Target:
        page = self._by_location.get(key.location_sequence)
        if page is None:
            return Target("external")
        obj = page.file.resolve(key)
        if obj is None:
            return Target("missing", page)
        return Target("resolved", page, self.index_of(page, obj))

    def search(self, text: str, limit: int = 200) -> Iterator[tuple[Page, list[int], int]]:
        """Per page: the first `limit` matching indexes in name order and the number of matches."""
        for page in self.pages:
            found = page.select(text, sort="name")
            if found:
                yield page, found[:limit], len(found)

    # --- references ---

    def references(self, obj: tessaly.PrpObject) -> list[Reference]:
        """Every key the object's view holds (its own key and null ones left out), with the
        attribute path that holds it, in attribute order."""
        if obj.class_type not in VIEW_CLASSES:
            return []
        try:
            view = obj.view()
        except (ValueError, OSError):
            return []
        out: list[Reference] = []
        for name in view_attributes(view):
            if name == "key":
                continue
            for path, key in _keys_in(getattr(view, name), name):
                out.append(Reference(path, key, self.target(key)))
        return out

    def prepare(self) -> threading.Thread:
        """Builds the reverse index of references on a thread of its own, so that the
        first object screen finds it made."""
        thread = threading.Thread(target=self._build_referrers, daemon=True)
        thread.start()
        return thread

    def referrers(self, page: Page, index: int) -> list[Referrer]:
        """Every reference in the set that leads to this object, sources in page and index order."""
        self._build_referrers()
        assert self._referrers is not None
        return self._referrers.get((page.number, index), [])

    def _build_referrers(self) -> None:
        with self._referrers_lock:
            if self._referrers is not None:
                return
            table: dict[tuple[int, int], list[Referrer]] = {}
            for source in self.pages:
                for i, obj in enumerate(source.objects):
                    for ref in self.references(obj):
                        if ref.target.status == "resolved":
                            table.setdefault((ref.target.page.number, ref.target.index), []).append(
                                Referrer(source, i, ref.field)
                            )
            self._referrers = table


def _keys_in(value: Any, path: str) -> Iterator[tuple[str, tessaly.Key]]:
    if isinstance(value, tessaly.Key):
        yield path, value
    elif isinstance(value, list | tuple):
        for n, item in enumerate(value):
            yield from _keys_in(item, f"{path}[{n}]")
    elif value is not None and not isinstance(value, str | bytes | int | float | memoryview):
        for name in view_attributes(value):
            yield from _keys_in(getattr(value, name), f"{path}.{name}")
