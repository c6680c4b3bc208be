"""What the screens show, made from the set: attribute trees with their keys resolved, the
hex view, the rows of object lists. Every text from a file reaches the page through the
templates' autoescaping or through `escape` here."""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from html import escape
from typing import Any

import tessaly
from tessaly_cli.viewer.pages import FoundKey, Page, Target, ViewerSet
from tessaly_display.attributes import array_summary, float_text, view_attributes

HEX_LIMIT = 64 * 1024
HEX_ROW = 16


@dataclass
class Node:
    """One value of a view as shown: `kind` "text", "key", "list" or "record"."""

    kind: str
    text: str = ""
    key: tessaly.Key | None = None
    target: Target | None = None
    items: list[Node] = field(default_factory=list)
    fields: list[tuple[str, Node]] = field(default_factory=list)


def value_text(value: Any) -> str:
    """A plain value as `tessaly show --json` gives it, as text; a float as the shortest text
    that reads back as its stored value (the JSON downloads keep the exact one)."""
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return float_text(value) if math.isfinite(value) else f'"{value!r}"'
    if isinstance(value, bytes):
        return str(len(value))
    return str(value)


def node_of(viewer: ViewerSet, value: Any) -> Node:
    if isinstance(value, tessaly.Key):
        return Node("key", key=value, target=viewer.target(value))
    if isinstance(value, memoryview):
        return Node("text", text=array_summary(value))
    if isinstance(value, list | tuple):
        return Node("list", items=[node_of(viewer, v) for v in value])
    if value is None or isinstance(value, bool | int | float | str | bytes):
        return Node("text", text=value_text(value))
    return Node("record", fields=[(a, node_of(viewer, getattr(value, a))) for a in view_attributes(value)])


def view_tree(viewer: ViewerSet, view: object) -> list[tuple[str, Node]]:
    return [(a, node_of(viewer, getattr(view, a))) for a in view_attributes(view)]


def link_key_bytes(cells: list[str], start: int, keys: list[FoundKey]) -> None:
    """Each found key's cells of the row starting at `start` made one link to its target (keys never overlap)."""
    for k in keys:
        first, last = max(k.start, start), min(k.end, start + len(cells)) - 1
        if first > last or k.target.page is None or k.target.index < 0:
            continue
        title = escape(f"{k.key.class_name} {k.key.name}")
        href = f"/p/{k.target.page.number}/o/{k.target.index}"
        cells[first - start] = f'<a class="key-bytes" href="{href}" title="{title}">' + cells[first - start]
        cells[last - start] += "</a>"


def hex_rows(data: bytes, mark: int | None = None, keys: list[FoundKey] | None = None) -> tuple[str, bool]:
    """The hex view of the first HEX_LIMIT bytes, as markup (every byte shown as hex or as
    an escaped ASCII character); the byte at `mark` highlighted, or a line after the rows
    when it is not among them (past the end, or past the bytes shown); the bytes of each of
    `keys` a link to its target. Also whether it was cut."""
    shown = data[:HEX_LIMIT]
    lines = []
    for start in range(0, len(shown), HEX_ROW):
        row = shown[start : start + HEX_ROW]
        cells = [f"{b:02x}" for b in row]
        text = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in row)
        if mark is not None and start <= mark < start + len(row):
            at = mark - start
            cells[at] = f'<mark id="failing-byte">{cells[at]}</mark>'
            link_key_bytes(cells, start, keys or [])
            text = escape(text[:at]) + f"<mark>{escape(text[at])}</mark>" + escape(text[at + 1 :])
            hexes = " ".join(cells) + "   " * (HEX_ROW - len(row))
            lines.append(f'<span class="failing-row">{start:08x}  {hexes}  {text}</span>')
        else:
            link_key_bytes(cells, start, keys or [])
            hexes = " ".join(cells) + "   " * (HEX_ROW - len(row))
            lines.append(f"{start:08x}  {hexes}  {escape(text)}")
    if mark is not None and mark >= len(shown):
        if mark >= len(data):  # the reader wanted a byte past the last one: the end is marked
            note = f"{len(data):08x}  ends here: {len(data)} bytes, the reader wanted more"
        else:
            note = f"{mark:08x}  the failing byte is past the first {len(shown)} bytes shown"
        lines.append(f'<span class="failing-row" id="failing-byte">{note}</span>')
    return "\n".join(lines), len(data) > HEX_LIMIT


def row_of(page: Page, index: int) -> dict[str, Any]:
    obj = page.objects[index]
    return {
        "index": index,
        "class_name": obj.class_name,
        "class_type": obj.class_type,
        "name": obj.name,
        "object_id": obj.object_id,
        "size": obj.data_len,
    }
