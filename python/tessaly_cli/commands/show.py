"""`tessaly show PAGE`: the typed views of a page's objects, attribute by
attribute; the first bytes of objects without one."""

from __future__ import annotations

import argparse
from typing import Any

from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, hex_id, shown, table
from tessaly_cli.selection import add_filters, load_page, selection
from tessaly_display.attributes import array_summary, decode_view, json_document, value_repr, view_attributes

HEX_PREVIEW = 16


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "show", "the typed views of a page's objects")
    p.add_argument("page", metavar="PAGE", help="a .prp file")
    add_filters(p)
    return p


def text_value(value: Any) -> str:
    if isinstance(value, str):
        return shown(value)
    if isinstance(value, bytes):
        return f"<{len(value)} bytes>"
    if isinstance(value, memoryview):
        return array_summary(value)
    return shown(value_repr(value))


def run(args: argparse.Namespace) -> int:
    select = selection(args)
    page = load_page(args.page)
    documents: list[dict[str, Any]] = []
    lines: list[str] = []
    for obj in page.objects():
        if not select(obj):
            continue
        view, error = decode_view(obj)
        if args.json:
            documents.append(json_document(obj, view, error))
            continue
        if lines:
            lines.append("")
        lines.append(f"{hex_id(obj.class_type)} {obj.class_name} {obj.name!r} id {obj.object_id}")
        if view is not None:
            rows = [[a, text_value(getattr(view, a))] for a in view_attributes(view)]
        else:
            data = obj.data or b""
            preview = data[:HEX_PREVIEW].hex(" ") + (" ..." if len(data) > HEX_PREVIEW else "")
            rows = [["size", str(obj.data_len)], ["data", preview]]
            if error is not None:
                rows.append(["error", shown(error)])
        lines += ["  " + line for line in table(rows)]
    if args.json:
        emit_json(documents)
    else:
        emit(lines)
    return 0
