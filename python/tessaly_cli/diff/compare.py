"""The comparison of two sides: pages matched by age and page name, objects by class and name
within their page (and by their place among objects of one class and name), bytes compared first
and only the objects whose bytes differ decoded.

The sides come in chunks (an install's ages, one at a time, from each side in turn): a page is
compared as soon as the other side's page of its names has come, and let go then, so that only the
pages still waiting for theirs are held. An object whose keys' locations name pages not yet seen
waits for the end, when every page's location is known."""

from __future__ import annotations

from collections import defaultdict, deque
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from itertools import starmap, zip_longest
from typing import Any

import tessaly
from tessaly_cli.diff.changes import (
    ByteChange,
    Change,
    FieldChange,
    field_change,
    new_byte_change,
    object_changed,
    ordered,
    paired_moves,
)
from tessaly_cli.diff.fields import field_changes
from tessaly_cli.diff.key_bytes import only_keys_differ
from tessaly_cli.diff.shapes import compare_shapes
from tessaly_cli.diff.sides import Side, SidePage
from tessaly_display.attributes import decode_view

# The header fields a page-changed change compares, by the name it reports them under.
HEADER_FIELDS = (("location", "sequence_number"), ("version", "version"), ("flags", "flags"))
OLD, NEW = 0, 1
_views_differ = tessaly.PrpFile._views_differ  # type: ignore[attr-defined]


@dataclass(frozen=True)
class Options:
    textures: bool = False  # compare the pixels of changed textures (Pillow)
    pictures: bool = False  # and keep PNG pictures of them, for the HTML report
    ids: bool = False  # report objects whose only differences are ids


@dataclass
class Unmatched:
    """An object of a page both sides hold that the other side's page lacks: a candidate for a move.
    It keeps its bytes, not its page."""

    page: SidePage
    class_type: int
    class_name: str
    name: str
    data: bytes | None


# Where two versions of an object's bytes differ in the locations of their keys: (old, new) pairs.
Locations = tuple[tuple[int, int], ...]
# A matched pair whose bytes or ids differ, as PrpFile._differences leaves it: both objects, their key
# differences (the location pairs where their bytes differ when only keys' ids and locations do, else
# None), the attributes of their views that differ as (path, old, new) in JSON form (None where the
# views are to be decoded here) and the first offset where their bytes differ. The pairs whose fields
# (or decode errors) it found whole it makes into their Change itself, each run of them in a row as one
# list in report order, unless their class is one left to this module, their views' decode logs or they
# are physicals with vertices.
Differing = tuple[tessaly.PrpObject, tessaly.PrpObject, Locations | None, tuple[tuple[str, Any, Any], ...] | None, int]


@dataclass
class Doubtful:
    """A changed object whose bytes differ only in the ids and locations of its keys, where whether the
    locations name the same pages turns on pages still to come: `renumbered` if they do, else `change`."""

    change: Change
    renumbered: Change
    locations: Locations


def _data(obj: tessaly.PrpObject) -> bytes | None:
    try:
        return obj.data
    except OSError:  # its range lies outside the page
        return None


def _unmatched(page: SidePage, obj: tessaly.PrpObject) -> Unmatched:
    return Unmatched(page, obj.class_type, obj.class_name, obj.name, _data(obj))


def _unnamed(page: SidePage) -> bool:
    return page.error is not None and not page.age


class Comparison:
    def __init__(self, options: Options) -> None:
        self.options = options
        # The module makes the changes of the pairs whose fields it found itself, but for textures whose
        # pixels are compared here (and the pairs it leaves: views whose decode logs, physicals with vertices).
        textures = [class_type for class_type, view in tessaly.VIEW_CLASSES.items() if view == "Mipmap"]
        left = tuple(textures) if options.textures else ()
        self.made = (Change, FieldChange, ByteChange, left)
        # Per side: the age and page name of each location seen, and the pages waiting for the other side's.
        self.places: tuple[dict[int, tuple[str, str]], ...] = ({}, {})
        self.waiting: tuple[dict[tuple[str, str], deque[SidePage]], ...] = (defaultdict(deque), defaultdict(deque))
        self.changes: list[Change] = []
        self.removed: list[Unmatched] = []
        self.added: list[Unmatched] = []
        self.doubtful: list[Doubtful] = []

    def same_location(self, old: int, new: int) -> bool | None:
        """Whether two locations name pages of one age and page name; None while either is not known."""
        a, b = self.places[OLD].get(old), self.places[NEW].get(new)
        return None if a is None or b is None else a == b

    def final_location(self, old: int, new: int) -> bool:
        return self.same_location(old, new) is True

    # --- pages -----------------------------------------------------------------------------------------

    def take(self, side: int, pages: list[SidePage]) -> None:
        """A chunk of one side's pages: each compared with the other side's page of its names where that
        has come already, and kept waiting for it otherwise."""
        for page in pages:
            if page.loaded is not None:
                self.places[side][page.loaded.header.sequence_number] = (page.age, page.page)
        pairs: list[tuple[SidePage, SidePage]] = []
        for page in pages:
            others = self.waiting[1 - side].get((page.age, page.page))
            if others:
                other = others.popleft()
                pairs.append((page, other) if side == OLD else (other, page))
            else:
                self.waiting[side][page.age, page.page].append(page)
        self.compare_pages(pairs)

    def compare_pages(self, pairs: list[tuple[SidePage, SidePage]]) -> None:
        loaded = [(a, b) for a, b in pairs if self.page_pair(a, b)]
        # The module matches the objects of every pair and compares their bytes and then their views, on
        # every core; only those that differ come back, most as their made changes.
        pages = [(a.loaded, b.loaded) for a, b in loaded]
        differences = tessaly.PrpFile._differences(pages, self.made)  # type: ignore[attr-defined]
        for (a, b), (differing, removed, added) in zip(loaded, differences, strict=True):
            self.differing_objects(b, differing)
            self.removed += [_unmatched(a, obj) for obj in removed]
            self.added += [_unmatched(b, obj) for obj in added]
        for a, b in pairs:  # compared: their pages may go
            a.loaded = b.loaded = None

    def page_pair(self, a: SidePage, b: SidePage) -> bool:
        """Adds the changes of a pair of pages as a whole; whether both loaded, so that their objects compare."""
        if a.error is not None and a.failure == b.failure:
            return False  # the same failure on both sides: no change
        if a.loaded is None or b.loaded is None:
            named = a if _unnamed(b) else b
            error = (FieldChange("error", a.error, b.error),)
            self.changes.append(Change("page-unreadable", named.age, named.page, fields=error))
            return False
        old_header, new_header = a.loaded.header, b.loaded.header
        fields = tuple(
            FieldChange(name, getattr(old_header, attribute), getattr(new_header, attribute))
            for name, attribute in HEADER_FIELDS
            if getattr(old_header, attribute) != getattr(new_header, attribute)
        )
        if fields:
            self.changes.append(Change("page-changed", b.age, b.page, fields=fields))
        return True

    def lone_pages(self) -> None:
        """The pages no page of the other side's names matched: a page that did not load and that nothing
        names is matched by its file; the others were added or removed."""
        lone_old = [p for pages in self.waiting[OLD].values() for p in pages]
        lone_new = [p for pages in self.waiting[NEW].values() for p in pages]
        by_file = {page.file: page for page in lone_new}
        pairs = []
        for page in lone_old:
            match = by_file.get(page.file)
            if match is not None and (_unnamed(page) or _unnamed(match)):
                del by_file[page.file]
                pairs.append((page, match))
            else:
                self.changes.append(_whole_page("page-removed", page))
        paired = {id(b) for _, b in pairs}
        self.changes += [_whole_page("page-added", page) for page in lone_new if id(page) not in paired]
        self.compare_pages(pairs)

    # --- objects ---------------------------------------------------------------------------------------

    def differing_objects(self, page: SidePage, differing: list[list[Change] | Differing]) -> None:
        """The changes of a page's matched pairs whose bytes or ids differ: those the module made (most of a
        diff's changes, in runs), and the pairs it left, through object_pair."""
        for item in differing:
            if isinstance(item, list):
                self.changes += item
            else:
                self.object_pair(page, item)

    def object_pair(self, page: SidePage, pair: Differing) -> None:
        """A matched pair whose bytes or ids differ, as the module compared it (`Differing`)."""
        old, new, locations = pair[0], pair[1], pair[2]
        renumbered = None if locations is None else self.same_locations(locations)
        if renumbered:
            if self.options.ids:
                self.changes.append(_renumbered(page, old, new))
            return
        change = self.changed(page, pair)
        if renumbered is None and locations is not None:
            self.doubtful.append(Doubtful(change, _renumbered(page, old, new), locations))
        else:
            self.changes.append(change)

    def same_locations(self, locations: Locations) -> bool | None:
        """Whether every pair names pages of one age and page name; None while that turns on pages not yet seen."""
        answers = [self.same_location(a, b) for a, b in locations]
        return False if False in answers else None if None in answers else True

    def changed(self, page: SidePage, pair: Differing) -> Change:
        """The change of a pair the module left, its views decoded here: a view that fails to decode, bytes
        that differ in keys alone, textures compared by their pixels, physicals with vertices by their shapes
        and Python file modifiers whose decode logs their unknown parameter types."""
        old, new, _, found, first_offset = pair
        old_view, old_error = decode_view(old)
        new_view, new_error = decode_view(new)
        fields: list[FieldChange] = []
        pixels = shape = pictures = None
        if old_error is not None or new_error is not None:
            fields.append(FieldChange("error", old_error, new_error))
        elif old_view is not None and new_view is not None and type(old_view) is type(new_view):
            fields = field_changes(old_view, new_view) if found is None else list(starmap(field_change, found))
            if isinstance(new_view, tessaly.Mipmap) and self.options.textures:
                from tessaly_cli.diff.pixels import compare_textures

                pixels, pictures = compare_textures(old_view, new_view, self.options.pictures)
            if isinstance(new_view, tessaly.PhysicalData):
                shape = compare_shapes(old_view, new_view)
        byte_change = None
        if not fields or old_view is None:
            byte_change = new_byte_change(old.data_len, new.data_len, first_offset)
        return object_changed(
            page.age, page.page, new.class_type, new.class_name, new.name, tuple(fields), byte_change, pixels, shape,
            pictures,
        )  # fmt: skip

    def settle_doubtful(self) -> None:
        """With every location known, the objects whose keys' locations were not."""
        for entry in self.doubtful:
            if not all(self.final_location(a, b) for a, b in entry.locations):
                self.changes.append(entry.change)
            elif self.options.ids:
                self.changes.append(entry.renumbered)

    # --- moves -----------------------------------------------------------------------------------------

    def moves(self) -> None:
        """Pairs objects gone from one page with objects new in another of the same class and name and
        the same bytes apart from the locations and ids of their keys; the rest are added or removed."""
        self.changes += paired_moves(self.removed, self.added, lambda e: (e.class_type, e.name), _moved, _object)


def _moved(gone: Unmatched, arrived: Unmatched) -> bool:
    """Whether an object gone from one page is one new in another: the same bytes but in keys' ids and
    locations, and (as a value may lie where a key's id would read) views that do not differ."""
    if gone.page is arrived.page or gone.data is None or arrived.data is None:
        return False
    if gone.data == arrived.data:
        return True
    return bool(only_keys_differ(gone.data, arrived.data, lambda a, b: True)) and not _views_differ(
        arrived.class_type, gone.data, arrived.data
    )


def _object(kind: str, entry: Unmatched) -> Change:
    return Change(kind, entry.page.age, entry.page.page, entry.class_type, entry.class_name, entry.name)


def _renumbered(page: SidePage, old: tessaly.PrpObject, new: tessaly.PrpObject) -> Change:
    fields = (FieldChange("object_id", old.object_id, new.object_id),) if old.object_id != new.object_id else ()
    return Change("object-renumbered", page.age, page.page, new.class_type, new.class_name, new.name, fields=fields)


def _whole_page(kind: str, page: SidePage) -> Change:
    if page.error is not None:
        error = (
            FieldChange("error", None, page.error) if kind == "page-added" else FieldChange("error", page.error, None)
        )
        return Change("page-unreadable", page.age, page.page, fields=(error,))
    return Change(kind, page.age, page.page, objects=page.objects)


def _in_turn(old: Iterable[list[SidePage]], new: Iterable[list[SidePage]]) -> Iterator[tuple[int, list[SidePage]]]:
    """The chunks of both sides, one of each in turn, each with its side."""
    for a, b in zip_longest(old, new):
        if a is not None:
            yield OLD, a
        if b is not None:
            yield NEW, b


def compare(old: Side, new: Side, options: Options | None = None) -> list[Change]:
    """Every change between two sides, in report order."""
    comparison = Comparison(options or Options())
    for side, pages in _in_turn(old.chunks, new.chunks):
        comparison.take(side, pages)
    comparison.lone_pages()
    comparison.settle_doubtful()
    comparison.moves()
    return ordered(comparison.changes)
