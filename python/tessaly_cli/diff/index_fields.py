"""The fields of two object rows of an index that differ, from their view's table and child tables, as
far as the index stores them: numbers, texts and flags as stored (floats bit for bit, as the 32-bit
values were widened), colours as [r, g, b, a], short lists of numbers by position, keys by name alone
(the index keeps a key's name and its target's row, which differ between labels), lists of texts, keys,
parameters and states by position (a state's commands walked as JSON, keys in them by class and name),
and buffers (pixels, vertices, indices) by their length alone."""

from __future__ import annotations

import json
import math
import sqlite3
from collections import defaultdict
from typing import Any

from tessaly_cli.diff.changes import FieldChange
from tessaly_cli.diff.index_sides import ObjectRow, batches
from tessaly_cli.index.schema import RECORD_COLUMNS, Table, ViewTable, column_list, quoted, view_tables

_TABLES: dict[str, ViewTable] = {}


def _table(view: str) -> ViewTable | None:
    if not _TABLES:
        _TABLES.update({t.view: t for t in view_tables()})
    return _TABLES.get(view)


def _is_key(value: Any) -> bool:
    return isinstance(value, dict) and {"class_name", "name", "object_id"} <= value.keys()


def _same(old: Any, new: Any) -> bool:
    if isinstance(old, float) and isinstance(new, float):
        return old == new or (math.isnan(old) and math.isnan(new))
    return type(old) is type(new) and old == new


def walk(path: str, old: Any, new: Any, out: list[FieldChange]) -> None:
    """Two values as `show --json` writes them: lists by position, records by their fields, keys by
    class and name."""
    if type(old) is type(new) and old == new:  # most fields of a changed object: equal at once
        return
    if _is_key(old) or _is_key(new):
        if not (_is_key(old) and _is_key(new) and (old["class_name"], old["name"]) == (new["class_name"], new["name"])):
            out.append(FieldChange(path, old, new))
    elif isinstance(old, list) and isinstance(new, list):
        for i in range(max(len(old), len(new))):
            walk(f"{path}[{i}]", old[i] if i < len(old) else None, new[i] if i < len(new) else None, out)
    elif isinstance(old, dict) and isinstance(new, dict):
        for name in dict.fromkeys([*old, *new]):
            walk(f"{path}.{name}", old.get(name), new.get(name), out)
    elif not _same(old, new):
        out.append(FieldChange(path, old, new))


def _rows(db: sqlite3.Connection, table: Table, rows: list[int], order: str = "") -> dict[int, list[tuple[Any, ...]]]:
    """The rows of `table` of these objects, by object row, each in the schema's column order after it."""
    found: dict[int, list[tuple[Any, ...]]] = defaultdict(list)
    columns = column_list(table.column_names)
    for batch in batches(rows):
        marks = ",".join("?" * len(batch))
        query = f"SELECT {columns} FROM {quoted(table.name)} WHERE object_row IN ({marks}){order}"
        for r in db.execute(query, batch):
            found[r[0]].append(r[1:])
    return found


def _json(text: str | None) -> Any:
    return None if text is None else json.loads(text)


class ViewValues:
    """A view's attribute values of some objects, as far as the index stores them, by object row."""

    def __init__(self, db: sqlite3.Connection, table: ViewTable, rows: list[int]) -> None:
        self.table = table
        self.main = {row: values[0] for row, values in _rows(db, table.table, rows).items()}
        self.children = {
            attribute: _rows(db, child, rows, " ORDER BY object_row, position")
            for attribute, child in table.children.items()
        }
        self.columns = table.table.column_names[1:]

    def values(self, row: int) -> dict[str, Any] | None:
        main = self.main.get(row)
        if main is None:
            return None
        stored = dict(zip(self.columns, main, strict=True))
        out: dict[str, Any] = {}
        for attribute, kind in self.table.attributes:
            if kind == "key":
                out[attribute] = stored[attribute]
            elif kind == "colour":
                out[attribute] = [stored[f"{attribute}_{c}"] for c in "rgba"]
            elif kind == "bool":
                value = stored[attribute]
                out[attribute] = None if value is None else bool(value)
            elif kind == "json":
                out[attribute] = _json(stored[attribute])
            elif kind in ("int", "real", "text", "count"):
                out[attribute] = stored[attribute]
            else:
                out[attribute] = [self._item(kind, r) for r in self.children[attribute].get(row, [])]
        return out

    def changes(self, old: int, new: int) -> list[FieldChange] | None:
        """The fields that differ between two objects' rows, in the view's order; None if one has none."""
        a, b = self.values(old), self.values(new)
        if a is None or b is None:
            return None
        out: list[FieldChange] = []
        for name in a:
            walk(name, a[name], b[name], out)
        return out

    @staticmethod
    def _item(kind: str, row: tuple[Any, ...]) -> Any:
        if kind == "texts":
            return row[1]
        if kind == "keys":
            return row[1]  # the key's name
        record = dict(zip([c for c, _ in RECORD_COLUMNS[kind]], row[1:], strict=True))
        if kind == "states":
            record["commands"] = _json(record["commands"])
        return record


def view_field_changes(
    db: sqlite3.Connection, pairs: list[tuple[ObjectRow, ObjectRow]]
) -> list[list[FieldChange] | None]:
    """For each pair of object rows, the fields that differ between their views' rows; None where the
    two do not both have rows of one view."""
    by_view: dict[str, list[int]] = defaultdict(list)
    for old, new in pairs:
        if old.view is not None and old.view == new.view:
            by_view[old.view] += [old.row, new.row]
    stored: dict[str, ViewValues] = {}
    for view, rows in by_view.items():
        table = _table(view)
        if table is not None:
            stored[view] = ViewValues(db, table, rows)
    result: list[list[FieldChange] | None] = []
    for old, new in pairs:
        values = stored.get(old.view or "") if old.view == new.view else None
        result.append(None if values is None else values.changes(old.row, new.row))
    return result
