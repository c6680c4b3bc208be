"""A diff's changes as the command shows them: text lines (`KIND  PAGE  CLASS  NAME  DETAIL`, a
summary last) and one JSON document."""

from __future__ import annotations

import json
from dataclasses import asdict
from typing import Any

from tessaly_cli.diff.changes import Change, FieldChange, summary
from tessaly_cli.output import shown, table
from tessaly_display.attributes import json_value

SHOWN_FIELDS = 3  # a text line names this many differing fields, then how many more


def value_text(value: Any) -> str:
    """A field's value on a text line: a key by its class and name, other values as JSON."""
    if isinstance(value, dict) and {"class_name", "name", "object_id"} <= value.keys():
        return f"{value['class_name']} {json.dumps(value['name'], ensure_ascii=False)}"
    return json.dumps(value, ensure_ascii=False)


def _fields_text(fields: tuple[FieldChange, ...]) -> str:
    parts = [f"{f.field} {value_text(f.old)} -> {value_text(f.new)}" for f in fields[:SHOWN_FIELDS]]
    if len(fields) > SHOWN_FIELDS:
        parts.append(f"{len(fields) - SHOWN_FIELDS} more fields")
    return "; ".join(parts)


def detail(change: Change, fields: bool = True) -> str:
    """What a text line says of a change after its names (without its differing fields, which
    the HTML report shows as a table, unless `fields`)."""
    if change.kind in ("page-added", "page-removed"):
        return f"{change.objects} object" + ("" if change.objects == 1 else "s")
    if change.kind == "page-unreadable":
        if not fields:
            return ""
        error = change.fields[0]
        return f"old: {error.old}" if error.new is None else f"new: {error.new}" if error.old is None else (
            f"old: {error.old}; new: {error.new}")  # fmt: skip
    if change.kind == "object-moved":
        return f"from {change.old_page}"
    if change.kind == "object-renumbered" and not change.fields:
        return "ids in its keys"
    parts = [_fields_text(change.fields)] if change.fields and fields else []
    if change.pixels is not None:
        p = change.pixels
        if p.differing is None:
            parts.append(f"pixels: the top levels differ in size ({p.width}x{p.height} now)")
        else:
            parts.append(f"pixels {p.differing} of {p.width}x{p.height} differ, by up to {p.max_channel_delta}")
    if change.shape is not None:
        s = change.shape
        moved = "" if s.max_vertex_move is None else f", a vertex moved up to {json_value(s.max_vertex_move)}"
        parts.append(f"vertices {s.old_vertices} -> {s.new_vertices}, triangles {s.old_triangles} -> "
                     f"{s.new_triangles}{moved}")  # fmt: skip
    if change.bytes is not None:
        b = change.bytes
        offset = "" if b.first_offset is None else f", first difference at offset {b.first_offset}"
        parts.append(f"{b.old_size} -> {b.new_size} bytes{offset}")
    return "; ".join(parts)


def summary_line(changes: list[Change]) -> str:
    counts = summary(changes)
    if not counts:
        return "no differences"
    noun = "change" if len(changes) == 1 else "changes"
    return f"{len(changes)} {noun}: " + ", ".join(f"{count} {kind}" for kind, count in counts.items())


def text_lines(changes: list[Change], note: str | None = None) -> list[str]:
    """The table of changes and the summary, then the note on how they were compared, if any."""
    rows = [
        [c.kind, shown(f"{c.age}/{c.page}" if c.age else c.page), c.class_name or "-", shown(c.name or "-"),
         shown(detail(c))]
        for c in changes
    ]  # fmt: skip
    return table(rows) + [summary_line(changes)] + ([] if note is None else [f"note: {note}"])


def change_document(change: Change) -> dict[str, Any]:
    """One change of the JSON document."""
    return {
        "kind": change.kind,
        "age": change.age,
        "page": change.page,
        "old_page": change.old_page,
        "class_name": change.class_name,
        "name": change.name,
        "fields": [asdict(f) for f in change.fields],
        "bytes": None if change.bytes is None else asdict(change.bytes),
        "pixels": None if change.pixels is None else asdict(change.pixels),
        "shape": None if change.shape is None else {k: json_value(v) for k, v in asdict(change.shape).items()},
    }


def json_document(old: str, new: str, changes: list[Change], note: str | None = None) -> dict[str, Any]:
    """The document; `note`, how the changes were compared, is there only when given (labels of an index)."""
    document = {
        "old": old,
        "new": new,
        "summary": summary(changes),
        "changes": [change_document(c) for c in changes],
    }
    return document if note is None else document | {"note": note}
