"""The comparison of two sides: pages matched by age and page name, objects by class and name
within their page (and by their place among objects of one class and name), bytes compared first
and only the objects whose bytes differ decoded."""

from __future__ import annotations

from collections import defaultdict, deque
from collections.abc import Callable
from dataclasses import dataclass

import tessaly
from tessaly_cli.diff.changes import ByteChange, Change, FieldChange, ordered
from tessaly_cli.diff.fields import field_changes
from tessaly_cli.diff.key_bytes import first_difference, only_keys_differ
from tessaly_cli.diff.shapes import compare_shapes
from tessaly_cli.diff.sides import Side, SidePage
from tessaly_display.attributes import decode_view

# The header fields a page-changed change compares, by the name it reports them under.
HEADER_FIELDS = (("location", "sequence_number"), ("version", "version"), ("flags", "flags"))


@dataclass(frozen=True)
class Options:
    textures: bool = False  # compare the pixels of changed textures (Pillow)
    pictures: bool = False  # and keep PNG pictures of them, for the HTML report
    ids: bool = False  # report objects whose only differences are ids


@dataclass
class Unmatched:
    """An object of a page both sides hold that the other side's page lacks: a candidate for a move."""

    page: SidePage
    obj: tessaly.PrpObject
    data: bytes | None


def _data(obj: tessaly.PrpObject) -> bytes | None:
    try:
        return obj.data
    except OSError:  # its range lies outside the page
        return None


def _place_names(side: Side) -> dict[int, tuple[str, str]]:
    """Each location of a side's pages, to the age and page name of its page."""
    return {p.loaded.header.sequence_number: (p.age, p.page) for p in side.pages if p.loaded is not None}


class Comparison:
    def __init__(self, old: Side, new: Side, options: Options) -> None:
        self.options = options
        old_places, new_places = _place_names(old), _place_names(new)

        def same_location(a: int, b: int) -> bool:
            return old_places.get(a, ("", a)) == new_places.get(b, ("", b))

        self.same_location: Callable[[int, int], bool] = same_location
        self.changes: list[Change] = []
        self.removed: list[Unmatched] = []
        self.added: list[Unmatched] = []

    # --- pages -----------------------------------------------------------------------------------------

    def pages(self, old: Side, new: Side) -> None:
        loaded: list[tuple[SidePage, SidePage]] = []
        for a, b in _paired_pages(old.pages, new.pages):
            if a is None and b is not None:
                self.changes.append(_whole_page("page-added", b))
            elif b is None and a is not None:
                self.changes.append(_whole_page("page-removed", a))
            elif a is not None and b is not None and self.page_pair(a, b):
                loaded.append((a, b))
        # The module matches the objects of every pair and compares their bytes, on every core;
        # only those that differ come back.
        pairs = [(a.loaded, b.loaded) for a, b in loaded]
        for (a, b), (differing, removed, added) in zip(loaded, tessaly.PrpFile._differences(pairs), strict=True):
            for old_object, new_object in differing:
                self.object_pair(b, old_object, new_object)
            self.removed += [Unmatched(a, obj, _data(obj)) for obj in removed]
            self.added += [Unmatched(b, obj, _data(obj)) for obj in added]

    def page_pair(self, a: SidePage, b: SidePage) -> bool:
        """Adds the changes of a pair of pages as a whole; whether both loaded, so that their objects compare."""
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

    # --- objects ---------------------------------------------------------------------------------------

    def object_pair(self, page: SidePage, old: tessaly.PrpObject, new: tessaly.PrpObject) -> None:
        old_data, new_data = _data(old), _data(new)
        if old_data is not None and old_data == new_data:
            renumbered = old.object_id != new.object_id
        elif old_data is not None and new_data is not None:
            renumbered = only_keys_differ(old_data, new_data, self.same_location)
        else:
            renumbered = False
        if renumbered or (old_data == new_data and old_data is not None):
            if self.options.ids and (renumbered or old.object_id != new.object_id):
                self.changes.append(_renumbered(page, old, new))
            return
        self.changes.append(self.changed(page, old, new, old_data, new_data))

    def changed(
        self, page: SidePage, old: tessaly.PrpObject, new: tessaly.PrpObject, old_data: bytes | None,
        new_data: bytes | None,
    ) -> Change:  # fmt: skip
        old_view, old_error = decode_view(old)
        new_view, new_error = decode_view(new)
        fields: list[FieldChange] = []
        pixels = shape = pictures = None
        if old_error is not None or new_error is not None:
            fields.append(FieldChange("error", old_error, new_error))
        elif old_view is not None and new_view is not None and type(old_view) is type(new_view):
            fields = field_changes(old_view, new_view)
            if isinstance(new_view, tessaly.Mipmap) and self.options.textures:
                from tessaly_cli.diff.pixels import compare_textures

                pixels, pictures = compare_textures(old_view, new_view, self.options.pictures)
            if isinstance(new_view, tessaly.PhysicalData):
                shape = compare_shapes(old_view, new_view)
        byte_change = None
        if not fields or old_view is None:
            old_bytes, new_bytes = old_data or b"", new_data or b""
            byte_change = ByteChange(old.data_len, new.data_len, first_difference(old_bytes, new_bytes))
        return Change(
            "object-changed", page.age, page.page, new.class_type, new.class_name, new.name,
            fields=tuple(fields), bytes=byte_change, pixels=pixels, shape=shape, pictures=pictures,
        )  # fmt: skip

    # --- moves -----------------------------------------------------------------------------------------

    def moves(self) -> None:
        """Pairs objects gone from one page with objects new in another of the same class and name and
        the same bytes apart from the locations and ids of their keys; the rest are added or removed."""
        arrivals: dict[tuple[int, str], list[Unmatched]] = defaultdict(list)
        for entry in self.added:
            arrivals[entry.obj.class_type, entry.obj.name].append(entry)
        for gone in self.removed:
            candidates = arrivals.get((gone.obj.class_type, gone.obj.name), [])
            found = next((c for c in candidates if _moved(gone, c)), None)
            if found is None:
                self.changes.append(_object("object-removed", gone))
                continue
            candidates.remove(found)
            old_page = gone.page.page if gone.page.age == found.page.age else gone.page.label
            obj = found.obj
            self.changes.append(
                Change(
                    "object-moved",
                    found.page.age,
                    found.page.page,
                    obj.class_type,
                    obj.class_name,
                    obj.name,
                    old_page=old_page,
                )  # fmt: skip
            )
        for entries in arrivals.values():
            self.changes += [_object("object-added", entry) for entry in entries]


def _moved(gone: Unmatched, arrived: Unmatched) -> bool:
    if gone.page is arrived.page or gone.data is None or arrived.data is None:
        return False
    return gone.data == arrived.data or only_keys_differ(gone.data, arrived.data, lambda a, b: True)


def _object(kind: str, entry: Unmatched) -> Change:
    obj = entry.obj
    return Change(kind, entry.page.age, entry.page.page, obj.class_type, obj.class_name, obj.name)


def _renumbered(page: SidePage, old: tessaly.PrpObject, new: tessaly.PrpObject) -> Change:
    fields = (FieldChange("object_id", old.object_id, new.object_id),) if old.object_id != new.object_id else ()
    return Change("object-renumbered", page.age, page.page, new.class_type, new.class_name, new.name, fields=fields)


def _whole_page(kind: str, page: SidePage) -> Change:
    if page.loaded is None:
        return Change("page-unreadable", page.age, page.page, fields=(_error_field(kind, page.error),))
    return Change(kind, page.age, page.page, objects=len(page.loaded.objects()))


def _error_field(kind: str, error: str | None) -> FieldChange:
    """The load error of a page only one side holds, on that side."""
    return FieldChange("error", None, error) if kind == "page-added" else FieldChange("error", error, None)


def _unnamed(page: SidePage) -> bool:
    return page.loaded is None and not page.age


def _paired_pages(
    old: list[SidePage], new: list[SidePage]
) -> list[tuple[SidePage | None, SidePage | None]]:  # fmt: skip
    """Pages matched by age and page name (pages of one name in load order); a page whose names are
    not known (it did not load and no .age file names it) by its file instead."""
    waiting: dict[tuple[str, str], deque[SidePage]] = defaultdict(deque)
    for page in new:
        waiting[page.age, page.page].append(page)
    pairs: list[tuple[SidePage | None, SidePage | None]] = []
    lone_old = []
    for page in old:
        equals = waiting.get((page.age, page.page))
        if equals:
            pairs.append((page, equals.popleft()))
        else:
            lone_old.append(page)
    lone_new = [page for equals in waiting.values() for page in equals]
    by_file = {page.file: page for page in lone_new}
    for page in lone_old:
        match = by_file.pop(page.file, None)
        if match is not None and not (_unnamed(page) or _unnamed(match)):
            by_file[page.file] = match
            match = None
        pairs.append((page, match))
    paired = {id(b) for _, b in pairs}
    pairs += [(None, page) for page in lone_new if id(page) not in paired]
    return pairs


def compare(old: Side, new: Side, options: Options | None = None) -> list[Change]:
    """Every change between two sides, in report order."""
    comparison = Comparison(old, new, options or Options())
    comparison.pages(old, new)
    comparison.moves()
    return ordered(comparison.changes)
