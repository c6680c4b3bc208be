"""Which objects of a changed page written over its old rows (`Store.replace`) need their rows built again.

The rows of an object with a view follow from its bytes, its key and the page's header alone. So such an
object at the row where an object of the same class, id, name, size and bytes' hash was indexed, on a
page whose header reads as the indexed one, keeps its rows, view and references as they are; the index
keeps no bytes, and their hash stands for them. Its own key is the one thing of its rows its bytes do
not say in full (the flags, load mask and clone ids of the key index), which the view's `key_row` holds:
an object whose view's key now names it or not, where it did the other, is built again. Objects without
a view are always built again: the references found in their bytes follow the keys of the set as well,
and the run finds those of kept pages alone again when the label's keys change (`Run.refind_found`)."""

from __future__ import annotations

import hashlib
from dataclasses import dataclass

import tessaly
from tessaly_cli.index.store import Store


@dataclass
class PageChange:
    """What changed of a page written over its old rows: the positions of its objects to build again, the
    runs of rows to write anew (theirs and those past the page's new end), whether its keys differ from
    those indexed, and whether any row now holds another key (the targets into its location may move)."""

    rebuild: list[int]
    runs: list[tuple[int, int]]
    keys_differ: bool
    keys_moved: bool


def page_change(store: Store, page: tessaly.PrpFile, page_id: int, span: tuple[int, int]) -> PageChange:
    objects = page.objects()
    header = page.header
    indexed = store.stored_objects(span)
    location, version, major = store.page_header(page_id)
    same_header = (location, version, major) == (header.sequence_number, header.version, header.major_version)
    self_keyed = store.self_keyed(span) if same_header else set()
    rebuild = []
    moved = location != header.sequence_number or len(objects) != len(indexed)
    for n, obj in enumerate(objects):
        row = span[0] + n
        stored = indexed.get(row)
        key = (obj.class_type, obj.object_id, obj.name)
        if stored is None or stored[:3] != key:
            moved = True
            rebuild.append(n)
        elif not (same_header and _same_view(obj, row in self_keyed) and _same_bytes(obj, stored)):
            rebuild.append(n)
    keys_differ = moved and {(location, *k[:3]) for k in indexed.values()} != {
        (header.sequence_number, o.class_type, o.object_id, o.name) for o in objects
    }
    return PageChange(rebuild, _runs(span, rebuild, len(objects)), keys_differ, moved)


def _same_bytes(obj: tessaly.PrpObject, stored: tuple[int, int, str, int, str | None]) -> bool:
    data = obj.data
    return data is not None and stored[3] == obj.data_len and stored[4] == hashlib.sha256(data).hexdigest()


def _same_view(obj: tessaly.PrpObject, was_own: bool) -> bool:
    """Whether the object has a view whose key names the object now as it did (or did not) when indexed."""
    if tessaly.VIEW_CLASSES.get(obj.class_type) is None:
        return False
    try:
        view = obj.view()
    except (ValueError, OSError):  # no view row, as when indexed: the bytes are the same
        return True
    return (getattr(view, "key", None) == obj.key) == was_own


def _runs(span: tuple[int, int], rebuild: list[int], count: int) -> list[tuple[int, int]]:
    """The runs of rows written anew: those of the objects built again and those past the page's end."""
    rows = [span[0] + n for n in rebuild]
    runs: list[tuple[int, int]] = []
    for row in rows:
        if runs and runs[-1][1] == row - 1:
            runs[-1] = (runs[-1][0], row)
        else:
            runs.append((row, row))
    end = span[0] + count
    if end <= span[1]:
        if runs and runs[-1][1] == end - 1:
            runs[-1] = (runs[-1][0], span[1])
        else:
            runs.append((end, span[1]))
    return runs
