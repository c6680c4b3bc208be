"""What `tessaly diff` reports: one `Change` per difference between two sides, with its details
(`FieldChange`, `ByteChange`, `PixelChange`, `ShapeChange`), in the order the report shows them."""

from __future__ import annotations

from collections import Counter, defaultdict
from collections.abc import Callable, Hashable, Iterable
from dataclasses import dataclass, field, replace
from typing import Any, Protocol

# Every kind of change, in the order the summary counts them.
KINDS = (
    "page-added",
    "page-removed",
    "page-changed",
    "page-unreadable",
    "object-added",
    "object-removed",
    "object-changed",
    "object-moved",
    "object-renumbered",
)


@dataclass(frozen=True)
class FieldChange:
    """One attribute that differs, by its path on the view (`states[0].commands[2].receivers[0]`),
    with its values as `tessaly show --json` gives them (None where one side has no such item)."""

    field: str
    old: Any
    new: Any


@dataclass(frozen=True)
class ByteChange:
    """The bytes of an object that differ: their sizes and the first offset where they do (None
    between labels of an index, which keeps no bytes)."""

    old_size: int
    new_size: int
    first_offset: int | None


@dataclass(frozen=True)
class PixelChange:
    """The top levels of two textures compared pixel by pixel (the new level's size); `differing`
    and `max_channel_delta` are None when the two levels' sizes differ."""

    width: int
    height: int
    differing: int | None
    max_channel_delta: int | None


@dataclass(frozen=True)
class ShapeChange:
    """A physical's collision shape on both sides; `max_vertex_move` is the largest distance a vertex
    moved, over the vertices both sides hold (None when one side holds none)."""

    old_vertices: int
    new_vertices: int
    old_triangles: int
    new_triangles: int
    max_vertex_move: float | None


@dataclass(frozen=True)
class TexturePictures:
    """PNG pictures of a changed texture's top level on both sides and of where they differ,
    for the HTML report (None where a side could not be drawn)."""

    old: bytes | None
    new: bytes | None
    difference: bytes | None


@dataclass(frozen=True)
class Change:
    """One difference. `page` is the page it lies in (the new one for a moved object, whose old page
    is `old_page`); `class_name` and `name` are None for a change of a whole page. `fields` holds the
    attributes that differ (a page's header fields for `page-changed`, the load errors for
    `page-unreadable`, the object ids for `object-renumbered`)."""

    kind: str
    age: str
    page: str
    class_type: int | None = None
    class_name: str | None = None
    name: str | None = None
    old_page: str | None = None
    fields: tuple[FieldChange, ...] = ()
    bytes: ByteChange | None = None
    pixels: PixelChange | None = None
    shape: ShapeChange | None = None
    pictures: TexturePictures | None = field(default=None, compare=False, repr=False)
    objects: int | None = None  # how many objects an added or removed page holds

    def order(self) -> tuple[str, str, int, str]:
        """Where the change stands in a report: by age, page name, class type and object name,
        a page's own changes before those of its objects."""
        return (self.age, self.page, -1 if self.class_type is None else self.class_type, self.name or "")


_new, _set = object.__new__, object.__setattr__


def field_change(path: str, old: Any, new: Any) -> FieldChange:
    """FieldChange(path, old, new), made straight into its dict: a frozen dataclass's __init__ sets
    each field through object.__setattr__, which is most of the cost of a change found."""
    made = _new(FieldChange)
    _set(made, "__dict__", {"field": path, "old": old, "new": new})
    return made


def new_byte_change(old_size: int, new_size: int, first_offset: int | None) -> ByteChange:
    """ByteChange(old_size, new_size, first_offset), made as `field_change` makes its fields."""
    made = _new(ByteChange)
    _set(made, "__dict__", {"old_size": old_size, "new_size": new_size, "first_offset": first_offset})
    return made


def object_changed(
    age: str, page: str, class_type: int, class_name: str, name: str, fields: tuple[FieldChange, ...],
    byte_change: ByteChange | None, pixels: PixelChange | None, shape: ShapeChange | None,
    pictures: TexturePictures | None,
) -> Change:  # fmt: skip
    """An `object-changed` Change, made as `field_change` makes its fields (the same value as Change(...))."""
    made = _new(Change)
    _set(made, "__dict__", {
        "kind": "object-changed", "age": age, "page": page, "class_type": class_type, "class_name": class_name,
        "name": name, "old_page": None, "fields": fields, "bytes": byte_change, "pixels": pixels, "shape": shape,
        "pictures": pictures, "objects": None,
    })  # fmt: skip
    return made


class _PlacedPage(Protocol):
    @property
    def age(self) -> str: ...
    @property
    def page(self) -> str: ...
    @property
    def label(self) -> str: ...


class _Placed(Protocol):
    @property
    def page(self) -> _PlacedPage: ...


def paired_moves[Entry: _Placed](
    removed: Iterable[Entry],
    added: Iterable[Entry],
    key: Callable[[Entry], Hashable],
    moved: Callable[[Entry, Entry], bool],
    change: Callable[[str, Entry], Change],
) -> list[Change]:
    """Objects gone from one page paired with objects new in another of the same `key` that `moved`
    accepts, as `object-moved` (`old_page` the page it left: its name within one age, else its label);
    the rest as `object-removed` and `object-added`."""
    arrivals: dict[Hashable, list[Entry]] = defaultdict(list)
    for entry in added:
        arrivals[key(entry)].append(entry)
    changes = []
    for gone in removed:
        candidates = arrivals.get(key(gone), [])
        found = next((c for c in candidates if moved(gone, c)), None)
        if found is None:
            changes.append(change("object-removed", gone))
            continue
        candidates.remove(found)
        old_page = gone.page.page if gone.page.age == found.page.age else gone.page.label
        changes.append(replace(change("object-moved", found), old_page=old_page))
    for entries in arrivals.values():
        changes += [change("object-added", entry) for entry in entries]
    return changes


def ordered(changes: list[Change]) -> list[Change]:
    """The changes in report order (changes that tie keep the order they were found in)."""
    return sorted(changes, key=Change.order)


def summary(changes: list[Change]) -> dict[str, int]:
    """How many changes of each kind, in the order of KINDS, kinds without a change left out."""
    counts = Counter(c.kind for c in changes)
    return {kind: counts[kind] for kind in KINDS if counts[kind]}
