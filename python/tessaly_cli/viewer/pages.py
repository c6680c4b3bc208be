"""The set of pages the viewer shows: loaded once, then answered from memory.

Everything the screens ask of the set goes through `ViewerSet`: the pages with their
objects, the pages that failed, the age, where a key leads (a page of the set, outside
it, or nowhere), what an object refers to and what refers to it."""

from __future__ import annotations

import fnmatch
import os
import threading
from collections import Counter
from collections.abc import Callable, Iterable, Iterator
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any

import tessaly
from tessaly_cli.commands.check import KINDS, listing, location_problems, page_problems
from tessaly_cli.page_sets import LoadedSet, is_install, require_pages
from tessaly_cli.page_warnings import collected
from tessaly_cli.viewer.search import SearchIndex
from tessaly_display.attributes import message_of

if TYPE_CHECKING:
    from _typeshed import SupportsRichComparison

MIPMAP = 0x0004
PHYSICAL = 0x003F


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
            sort_key: Callable[[int], SupportsRichComparison]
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
        if not text and not classes:  # the whole list: a copy of the order, no test of each object
            if sort:
                return list(self.order(sort, descending))
            return list(range(len(self.objects) - 1, -1, -1) if descending else range(len(self.objects)))
        return list(self.selected(text, classes, sort, descending))

    def selected(
        self, text: str = "", classes: frozenset[str] = frozenset(), sort: str = "", descending: bool = False
    ) -> Iterator[int]:
        """What `select` gives, one index at a time (for lists too long to hold for each request)."""
        names = self.column("name")
        keep = _matcher(text)
        class_names = self.column("class") if classes else None
        if sort:
            order: Iterable[int] = self.order(sort, descending)
        else:
            order = range(len(names) - 1, -1, -1) if descending else range(len(names))
        return (
            i for i in order if (class_names is None or class_names[i] in classes) and (keep is None or keep(names[i]))
        )


def _matcher(text: str) -> Callable[[str], bool] | None:
    if not text:
        return None
    folded = text.casefold()
    if any(c in folded for c in "*?["):
        return lambda name: fnmatch.fnmatchcase(name.casefold(), folded)
    return lambda name: folded in name.casefold()


@dataclass
class Checked:
    problems: list[PageProblem]
    marks: dict[int, dict[int, str]]  # page number -> object index -> why its view fails


@dataclass
class PageProblem:
    """A problem of a page of the set as `tessaly check` names it: its kind, the page's file
    (within the set's folder), the page when it is one of the set's, and the message."""

    kind: str
    path: str
    page: Page | None
    message: str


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
    decoded: bool = True  # False: a key found in the bytes of an object without a view


@dataclass
class FoundKey:
    """A key of the set found in an object's bytes: the bytes it takes and where it leads."""

    start: int
    end: int
    key: tessaly.Key
    target: Target


def stored_key_end(data: bytes, at: int) -> int:
    """Just past the key reference stored at `at` (found whole there by the module): its two flag bytes,
    location, load mask where its contents byte says so, class, id, name, and clone ids where it says so."""
    contents = data[at + 1]
    name_at = at + 14 + (1 if contents & 0x02 else 0)
    length = int.from_bytes(data[name_at : name_at + 2], "little") & 0x0FFF
    return name_at + 2 + length + (8 if contents & 0x01 else 0)


class ViewerSet:
    """A page, a folder of pages or an `.age` file with the pages it lists, on a
    `tessaly.PageSet`: where keys lead, what refers to what and which pages failed
    come from it; the pages' objects, columns and sort orders are kept here."""

    def __init__(self, root: str, page_set: tessaly.PageSet, warnings: list[str] | None = None):
        self.root = root
        self.warnings = warnings or []  # what loading logged about the pages (cut key indexes)
        self.page_set = page_set
        self.age = page_set.age
        loaded = page_set.pages
        objects = _objects_of(loaded)
        folder = root if os.path.isdir(root) else os.path.dirname(root)
        self.pages = [
            Page(n, _shown_path(file.path or "", folder), file, objs, _size_of(file.path))
            for n, (file, objs) in enumerate(zip(loaded, objects, strict=True))
        ]
        self.failures = [_failure(path, err, folder) for path, err in page_set.failures]
        self._by_location: dict[int, Page] = {}
        for page in self.pages:
            self._by_location.setdefault(page.location, page)
        self._index_of: dict[int, dict[tuple[int, int], int]] = {}
        self._checked: Checked | None = None
        self._check_lock = threading.Lock()
        self._search: SearchIndex | None = None
        self._search_lock = threading.Lock()

    # --- loading ---

    @classmethod
    def load(cls, path: str | os.PathLike[str]) -> ViewerSet:
        """The set at `path`: one page, every `.prp` of a folder (name order), the pages an
        `.age` file lists (as `tessaly.PageSet.load_age` finds them), or every page of an install
        as one set (`tessaly.PageSet.load_install`). Raises OSError when `path`
        itself cannot be read, UsageError for a folder with no page and no `.age` file; pages
        that fail are `failures`."""
        root = os.fspath(path)
        try:
            with collected() as warnings:
                if is_install(root):
                    page_set = tessaly.PageSet.load_install(root)
                elif os.path.isdir(root):
                    page_set = tessaly.PageSet.load_directory(root)
                    require_pages(root, page_set)
                elif root.lower().endswith(".age"):
                    page_set = tessaly.PageSet.load_age(root)
                else:
                    page_set = tessaly.PageSet([tessaly.PrpFile.load(root)])
        except (OSError, ValueError) as err:
            raise OSError(message_of(err)) from None
        return cls(root, page_set, list(warnings))

    def prepare(self) -> threading.Thread:
        """Has the set build its reverse index of references, its checks and its search index on a
        thread of its own, so that the first screens that need them find them made."""
        first = next((p.objects[0] for p in self.pages if p.objects), None)

        def work() -> None:
            if first is not None:
                self.page_set.referrers(first)
            self.checked()
            self.search_index()

        thread = threading.Thread(target=work, daemon=True)
        thread.start()
        return thread

    # --- checks ---

    def checked(self) -> Checked:
        """What `tessaly check` finds of the set (made once): the problems of its pages and of
        their listing, and per page the objects whose view fails, with why."""
        with self._check_lock:
            if self._checked is None:
                self._checked = self._check()
            return self._checked

    def _check(self) -> Checked:
        checked = self.page_set._check_objects()
        return Checked(self._problems(checked[4]), self._marks(checked[0]))

    def _problems(self, locations: list[tuple[int, int, int, int]]) -> list[PageProblem]:
        """The problems of the pages and of how they are listed, those of pages that failed to
        load left out (the set screen shows those as failures), each with its page when it is one."""
        paths = [p.file.path or "" for p in self.pages]
        loaded = LoadedSet(self.page_set, paths, list(self.page_set.failures), self.warnings)
        listed = listing(self.root, loaded)
        missing = {p.path for p in listed.problems if p.kind == "missing-page"}
        found = listed.problems + page_problems(loaded, missing, listed.age_of) + location_problems(loaded, locations)
        problems = sorted(found, key=lambda p: KINDS.index(p.kind))
        number = {path: n for n, path in enumerate(paths)}
        folder = self.root if os.path.isdir(self.root) else os.path.dirname(self.root)
        failed = {path for path, _ in self.page_set.failures}
        shown = []
        for p in problems:
            if p.kind == "unreadable-page" or p.path in failed:
                continue
            path = _shown_path(p.path, folder)
            message = p.message.replace(f'"{p.path}"', f'"{path}"')
            shown.append(PageProblem(p.kind, path, self.page(number.get(p.path, -1)), message))
        return shown

    def _marks(self, found: list[tuple[str, int, str, str, str, int | None]]) -> dict[int, dict[int, str]]:
        """Per page, the objects whose view fails or whose texture has no DDS form, with why."""
        marks: dict[int, dict[int, str]] = {}
        by_name: dict[int, dict[tuple[str, str], list[int]]] = {}
        for kind, n, name, class_name, message, offset in found:
            if n not in by_name:
                by_name[n] = self._index_by_name(n)
            taken = marks.setdefault(n, {})
            # Objects of one class and name are marked in index order, as the checks report them.
            at = next((i for i in by_name[n].get((class_name, name), []) if i not in taken), None)
            if at is not None:
                why = "the texture: " + message if kind == "bad-texture" else message
                taken[at] = why + ("" if offset is None else f" (offset {offset})")
        return marks

    def _index_by_name(self, number: int) -> dict[tuple[str, str], list[int]]:
        out: dict[tuple[str, str], list[int]] = {}
        for i, obj in enumerate(self.pages[number].objects):
            out.setdefault((obj.class_name, obj.name), []).append(i)
        return out

    def marks(self, page: Page) -> dict[int, str]:
        """The objects of the page whose view fails (or whose texture has no DDS form), with why."""
        return self.checked().marks.get(page.number, {})

    # --- lookups ---

    def page(self, number: int) -> Page | None:
        return self.pages[number] if 0 <= number < len(self.pages) else None

    def counts(self) -> dict[str, int]:
        """Objects per class name across the set, in name order."""
        total: Counter[str] = Counter()
        for page in self.pages:
            total.update(page.counts())
        return dict(sorted(total.items()))

    def locate(self, obj: tessaly.PrpObject) -> tuple[Page, int] | None:
        """The page and index of an object of the set."""
        page = self._by_location.get(obj.location_sequence)
        if page is None:
            return None
        table = self._index_of.get(page.number)
        if table is None:
            table = {(o.class_type, o.object_id): i for i, o in enumerate(page.objects)}
            self._index_of[page.number] = table
        index = table.get((obj.class_type, obj.object_id), -1)
        return (page, index) if index >= 0 else None

    def _target(self, found: tessaly.PrpObject | None, key: tessaly.Key, external: bool) -> Target:
        if found is not None:
            where = self.locate(found)
            if where is not None:
                return Target("resolved", *where)
        if external:
            return Target("external")
        return Target("missing", self._by_location.get(key.location_sequence))

    def target(self, key: tessaly.Key) -> Target:
        external = self.page_set.page_at(key.location_sequence) is None
        return self._target(None if external else self.page_set.resolve(key), key, external)

    def search_index(self) -> SearchIndex:
        """The index of every object's name and view texts (made once)."""
        with self._search_lock:
            if self._search is None:
                self._search = SearchIndex(self.pages)
            return self._search

    # --- references ---

    def references(self, obj: tessaly.PrpObject) -> list[Reference]:
        """Every key the object's view holds (its own key and null ones left out), with the
        attribute path that holds it, in attribute order."""
        return [
            Reference(r.field, r.key, self._target(r.target, r.key, r.external)) for r in self.page_set.references(obj)
        ]

    def referrers(self, page: Page, index: int) -> list[Referrer]:
        """Every reference in the set that leads to this object, sources in page and index order."""
        out = []
        for r in self.page_set.referrers(page.objects[index]):
            where = self.locate(r.source)
            if where is not None:
                out.append(Referrer(where[0], where[1], r.field, r.decoded))
        return out

    def found_keys(self, obj: tessaly.PrpObject) -> list[FoundKey]:
        """The keys of the set found in the bytes of an object without a view (none for one with a view)."""
        if obj.class_type in tessaly.VIEW_CLASSES:
            return []
        data = obj.data or b""
        out = []
        for r in self.page_set.references(obj):
            start = int(r.field.removeprefix("data[").removesuffix("]"), 16)
            out.append(FoundKey(start, stored_key_end(data, start), r.key, self._target(r.target, r.key, r.external)))
        return out


def _objects_of(pages: list[tessaly.PrpFile]) -> list[list[tessaly.PrpObject]]:
    """Every page's object list, made on threads (the lists of large pages take a while)."""
    if len(pages) < 2:
        return [p.objects() for p in pages]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        return list(pool.map(lambda p: p.objects(), pages))


def _shown_path(path: str, folder: str) -> str:
    """A page's path as the screens show it: within the set's folder, that folder left out."""
    prefix = os.path.join(folder, "") if folder else ""
    return path[len(prefix) :] if prefix and path.startswith(prefix) else path


def _failure(path: str, err: BaseException, folder: str) -> tuple[str, str]:
    """A failed page as the set screen shows it: its path, and why, naming it by that path."""
    shown = _shown_path(path, folder)
    return shown, message_of(err).replace(f'"{path}"', f'"{shown}"')


def _size_of(path: str | None) -> int:
    try:
        return os.stat(path).st_size if path else 0
    except (OSError, ValueError):
        return 0
