"""What notebooks show of the module's objects: their `_repr_html_` and a texture's
`_repr_png_` call these. A page shows as its header and its object count per class, an
object and every view as a table of their attributes, a texture as its top level drawn.
Every text from a file is escaped; the plain repr of every object stays as it is."""

from __future__ import annotations

import base64
from html import escape
from typing import Any

import tessaly
from tessaly_display.attributes import float_text, message_of, view_attributes
from tessaly_display.textures import png_of_dds

LIST_LIMIT = 50  # items of a list shown before "… N more"


def _key_text(key: tessaly.Key) -> str:
    return f"{key.class_name} {key.name!r} id {key.object_id} at 0x{key.location_sequence:08X}"


def _cell(value: Any, depth: int = 0) -> str:
    """One value as markup: plain values as text, lists as lines, records as nested tables."""
    if value is None:
        return "<i>None</i>"
    if isinstance(value, tessaly.Key):
        return f"<code>{escape(_key_text(value))}</code>"
    if isinstance(value, bool | int | str):
        return f"<code>{escape(repr(value) if isinstance(value, str) else str(value))}</code>"
    if isinstance(value, float):
        return f"<code>{escape(float_text(value))}</code>"
    if isinstance(value, bytes):
        return f"<i>{len(value)} bytes</i>"
    if isinstance(value, memoryview):
        return f"<i>{len(value)} rows of {escape(value.format)}</i>"
    if isinstance(value, list | tuple):
        if not value:
            return "<code>[]</code>"
        shown = [_cell(v, depth + 1) for v in value[:LIST_LIMIT]]
        more = f"<br><i>… {len(value) - LIST_LIMIT} more</i>" if len(value) > LIST_LIMIT else ""
        return "<br>".join(shown) + more
    if depth > 4:
        return f"<i>{escape(type(value).__name__)}</i>"
    return _table([(a, _cell(getattr(value, a), depth + 1)) for a in view_attributes(value)])


def _table(rows: list[tuple[str, str]], caption: str = "") -> str:
    head = f"<caption>{caption}</caption>" if caption else ""
    body = "".join(
        f'<tr><th style="text-align:left">{escape(k)}</th><td style="text-align:left">{v}</td></tr>' for k, v in rows
    )
    return f"<table>{head}{body}</table>"


def _view_table(view: object) -> str:
    return _table([(a, _cell(getattr(view, a))) for a in view_attributes(view)], escape(type(view).__name__))


def _page_html(page: tessaly.PrpFile) -> str:
    h = page.header
    header = _table(
        [
            ("age", _cell(h.age_name)),
            ("page", _cell(h.page_name)),
            ("version", _cell(h.version)),
            ("sequence number", f"<code>0x{h.sequence_number:08X}</code>"),
            ("flags", f"<code>0x{h.flags:04X}</code>"),
            ("objects", _cell(len(page))),
        ],
        "PrpFile",
    )
    counts = sorted(page.count_by_type().items())
    rows = "".join(f'<tr><td style="text-align:left">{escape(n)}</td><td>{c}</td></tr>' for n, c in counts)
    return header + f'<table><tr><th style="text-align:left">class</th><th>objects</th></tr>{rows}</table>'


def _object_html(obj: tessaly.PrpObject) -> str:
    key = obj.key
    rows = [
        ("class", f"<code>0x{obj.class_type:04X} {escape(obj.class_name)}</code>"),
        ("name", _cell(obj.name)),
        ("id", _cell(obj.object_id)),
        ("location", f"<code>0x{key.location_sequence:08X}</code>"),
        ("size", _cell(obj.data_len)),
    ]
    try:
        view = obj.view()
    except (ValueError, OSError) as err:
        offset = getattr(err, "offset", None)
        where = "" if offset is None else f" (at offset {offset})"
        rows.append(("view", f"<i>{escape(message_of(err))}{escape(where)}</i>"))
    else:
        if view is not None:
            rows.append(("view", _view_table(view)))
    return _table(rows, "PrpObject")


def repr_png(mipmap: tessaly.Mipmap) -> bytes | None:
    """The texture's top level as PNG, or None without Pillow or when it has no DDS form."""
    try:
        return png_of_dds(mipmap.to_dds())
    except (ImportError, ValueError, OSError):
        return None


def _mipmap_html(mipmap: tessaly.Mipmap) -> str:
    png = repr_png(mipmap)
    table = _view_table(mipmap)
    if png is None:
        return table
    data = base64.b64encode(png).decode()
    picture = (
        f'<img src="data:image/png;base64,{data}" width="{mipmap.width}" height="{mipmap.height}" '
        f'alt="{escape(mipmap.name)}" style="image-rendering:pixelated">'
    )
    return picture + table


def repr_html(value: object) -> str:
    """`value` (a page, an object or a view) as HTML for notebooks."""
    if isinstance(value, tessaly.PrpFile):
        return _page_html(value)
    if isinstance(value, tessaly.PrpObject):
        return _object_html(value)
    if isinstance(value, tessaly.Mipmap):
        return _mipmap_html(value)
    return _view_table(value)
