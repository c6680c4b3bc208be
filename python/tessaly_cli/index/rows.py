"""The one walk over a loaded set that makes the index's rows: a file's row, its page, its objects, their
references and their views' rows. The SQLite store and the Parquet writer both take their rows from here.

Ids are handed in (`Ids`), so that the store numbers rows after those it holds and the Parquet writer by
a part's place among the others. Where a reference's target is found is the caller's: a `Resolver` gives
the target's row and the status at once (the Parquet writer, which knows every key of the run; the store's
builds, for keys into the pages they write: `build.BuildResolver`, which leaves the others (None, None)),
or `None` leaves `target_row` and `status` empty for the store to fill in SQL."""

from __future__ import annotations

import hashlib
import json
import math
import os
from collections import defaultdict
from collections.abc import Callable
from dataclasses import dataclass, field
from typing import Any

import tessaly
from tessaly_cli.index.schema import ViewTable, view_tables
from tessaly_display.attributes import json_value, message_of

Row = tuple[Any, ...]
# A key's target row and its status (resolved, dangling or external; None: left for the store to find).
Resolver = Callable[[tessaly.Key], tuple[int | None, str | None]]


@dataclass
class Rows:
    """Rows by table name, in the order of the tables' columns."""

    tables: dict[str, list[Row]] = field(default_factory=lambda: defaultdict(list))

    def add(self, table: str, row: Row) -> None:
        self.tables[table].append(row)

    def extend(self, other: Rows) -> None:
        for table, rows in other.tables.items():
            self.tables[table].extend(rows)


@dataclass
class FileStat:
    label: str | None
    root: str
    path: str  # relative to root
    kind: str  # page, age or sdl
    size: int | None
    mtime_ns: int | None


def stat_of(label: str | None, root: str, path: str, kind: str, given_alone: bool) -> FileStat:
    """A file's identity and what the quick check compares: `path` as found, relative to `root`
    (a page given alone: its file name)."""
    relative = os.path.basename(path) if given_alone else os.path.relpath(path, root)
    try:
        st = os.stat(path)
        return FileStat(label, root, relative, kind, st.st_size, st.st_mtime_ns)
    except OSError:
        return FileStat(label, root, relative, kind, None, None)


def file_sha256(path: str) -> str | None:
    try:
        with open(path, "rb") as f:
            return hashlib.file_digest(f, "sha256").hexdigest()
    except OSError:
        return None


def file_row(file_id: int, stat: FileStat, sha256: str | None, error: str | None) -> Row:
    return (file_id, stat.label, stat.root, stat.path, stat.kind, stat.size, stat.mtime_ns, sha256, error)


# json.dumps with separators makes an encoder per call; one made once writes the same text.
_COMPACT = json.JSONEncoder(separators=(",", ":"))


def json_text(value: Any) -> str | None:
    """A value as JSON text, as `show --json` has it (a float that is not finite as its repr)."""
    return None if value is None else _COMPACT.encode(json_value(value))


def numbers_text(values: list[float] | None) -> str | None:
    """A short list of numbers as JSON text: each float the exact value stored, widened to 64 bits."""
    if values is None:
        return None
    if all(math.isfinite(v) for v in values):
        return _COMPACT.encode(values)
    return json_text(values)


def _count(value: Any) -> int | None:
    if value is None:
        return None
    return len(value)


class ViewRows:
    """The rows of one view type's table and child tables, for each object with that view."""

    def __init__(self, table: ViewTable) -> None:
        self.table = table

    def add(self, out: Rows, row: int, obj: tessaly.PrpObject, view: Any, resolve: Resolver | None) -> None:
        values: list[Any] = [row]
        for attribute, kind in self.table.attributes:
            value = getattr(view, attribute)
            if kind == "key":
                values += [None if value is None else value.name, self._target(attribute, value, obj, row, resolve)]
            elif kind == "colour":
                values += list(value) if value is not None else [None] * 4
            elif kind == "bool":
                values.append(None if value is None else int(value))
            elif kind == "json":
                values.append(numbers_text(value))
            elif kind == "count":
                values.append(_count(value))
            elif kind in ("int", "real", "text"):
                values.append(value)
            else:
                self._children(out, self.table.children[attribute].name, kind, row, value, resolve)
        out.add(self.table.table.name, tuple(values))

    @staticmethod
    def _target(attribute: str, key: Any, obj: tessaly.PrpObject, row: int, resolve: Resolver | None) -> int | None:
        if key is None:
            return None
        if attribute == "key":  # the object's own key: its own row when it is the key the index lists
            return row if key == obj.key else None
        return None if resolve is None else resolve(key)[0]

    @staticmethod
    def _children(out: Rows, table: str, kind: str, row: int, values: list[Any], resolve: Resolver | None) -> None:
        for position, value in enumerate(values):
            if kind == "texts":
                out.add(table, (row, position, value))
            elif kind == "keys":
                target = None if value is None or resolve is None else resolve(value)[0]
                out.add(table, (row, position, None if value is None else value.name, target))
            elif kind == "params":
                out.add(table, (row, position, value.id, value.param_type, value.kind, value.value))
            elif kind == "states":
                out.add(table, (row, position, value.state_byte_1, value.state_byte_2, json_text(value.commands)))


_VIEW_ROWS: dict[str, ViewRows] = {}


def view_rows(view: str) -> ViewRows:
    if not _VIEW_ROWS:
        _VIEW_ROWS.update({t.view: ViewRows(t) for t in view_tables()})
    return _VIEW_ROWS[view]


def object_rows(
    out: Rows, pages: tessaly.PageSet, obj: tessaly.PrpObject, row: int, page_id: int, resolve: Resolver | None
) -> None:
    data = obj.data
    view_name = tessaly.VIEW_CLASSES.get(obj.class_type)
    error: str | None = None
    offset: int | None = None
    view = None
    try:
        view = obj.view()
    except (ValueError, OSError) as err:
        error, offset = message_of(err), getattr(err, "offset", None)
    sha = None if data is None else hashlib.sha256(data).hexdigest()
    out.add(
        "objects",
        (row, page_id, obj.class_type, obj.class_name, obj.object_id, obj.name, obj.data_len, sha, view_name, error,
         offset),
    )  # fmt: skip
    if view is not None and view_name is not None:
        view_rows(view_name).add(out, row, obj, view, resolve)
    for reference in pages.references(obj):
        out.add("refs", reference_row(row, reference, resolve))


def reference_row(row: int, reference: tessaly.Reference, resolve: Resolver | None) -> Row:
    key = reference.key
    target, status = (None, None) if resolve is None else resolve(key)
    return (row, reference.field, int(reference.decoded), key.location_sequence, key.class_type, key.object_id,
            key.name, target, status)  # fmt: skip


def found_rows(pages: tessaly.PageSet, page: tessaly.PrpFile, first_row: int) -> list[Row]:
    """The rows of the references found in the bytes of a page's objects without a view, unresolved."""
    out = []
    for n, obj in enumerate(page.objects()):
        if tessaly.VIEW_CLASSES.get(obj.class_type) is None:
            out += [reference_row(first_row + n, r, None) for r in pages.references(obj) if not r.decoded]
    return out


def page_rows(
    out: Rows, pages: tessaly.PageSet, page: tessaly.PrpFile, page_id: int, file_id: int, first_row: int,
    resolve: Resolver | None, only: list[int] | None = None,
) -> int:  # fmt: skip
    """The rows of a page and its objects (those at the positions `only`, if given), numbered from
    `first_row`; returns the next free row."""
    header = page.header
    objects = page.objects()
    out.add(
        "pages",
        (page_id, file_id, header.age_name, header.page_name, header.sequence_number, header.flags, header.version,
         header.major_version, header.checksum, len(objects)),
    )  # fmt: skip
    for n in range(len(objects)) if only is None else only:
        object_rows(out, pages, objects[n], first_row + n, page_id, resolve)
    return first_row + len(objects)


def age_rows(out: Rows, age: tessaly.AgeFile, file_id: int, page_ids: Callable[[str, str], int | None]) -> None:
    """An .age file's settings and its page list; `page_ids(age_name, page_name)` finds each listed page."""
    out.add("ages", (file_id, age.age_name, age.sequence_prefix, age.max_capacity, age.day_length))
    for position, entry in enumerate(age.pages):
        page_id = page_ids(age.age_name, entry.name)
        out.add("age_pages", (file_id, position, entry.name, entry.seq_suffix, entry.flags, page_id))


def sdl_rows(out: Rows, path: str, file_id: int) -> str | None:
    """The descriptors of one .sdl file; the message of its failure, if it fails."""
    registry = tessaly.SdlFile()
    try:
        registry.load_file(path)
    except (OSError, ValueError) as err:
        return message_of(err)
    for descriptor in registry.descriptors():
        out.add("sdl_descriptors", (file_id, descriptor.name, descriptor.version))
        for position, variable in enumerate(descriptor.variables):
            out.add(
                "sdl_variables",
                (file_id, descriptor.name, descriptor.version, position, variable.name, variable.var_type,
                 variable.count, variable.default_value),
            )  # fmt: skip
    return None
