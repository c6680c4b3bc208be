"""`tessaly show PAGE`: the typed views of a page's objects, attribute by
attribute; the first bytes of objects without one."""

from __future__ import annotations

import argparse
import math
from typing import Any

import tessaly
from tessaly_cli.errors import message_of
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, hex_id, shown, table
from tessaly_cli.selection import add_filters, load_page, selection

# The typed view of each class that has one: the PrpObject method that makes it.
VIEW_METHODS = {
    0x0001: "as_scene_object",
    0x0004: "as_mipmap",
    0x0006: "as_layer",
    0x0007: "as_material",
    0x003F: "as_physical",
    0x007C: "as_responder",
    0x0084: "as_sound",
    0x008D: "as_sound",
    0x0096: "as_sound",
    0x00A2: "as_python_file_mod",
    0x00FD: "as_sound",
}
HEX_PREVIEW = 16


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "show", "the typed views of a page's objects")
    p.add_argument("page", metavar="PAGE")
    add_filters(p)
    return p


def view_attributes(view: object) -> list[str]:
    """A view's attributes, as its type declares them."""
    return [k for k, v in vars(type(view)).items() if type(v).__name__ == "getset_descriptor"]


def json_value(value: Any) -> Any:
    if value is None or isinstance(value, bool | int | str):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else repr(value)
    if isinstance(value, bytes):
        return len(value)
    if isinstance(value, list | tuple):
        return [json_value(v) for v in value]
    return {a: json_value(getattr(value, a)) for a in view_attributes(value)}


def text_value(value: Any) -> str:
    if isinstance(value, str):
        return shown(value)
    if isinstance(value, bytes):
        return f"<{len(value)} bytes>"
    return shown(repr(value))


def decode_view(obj: tessaly.PrpObject) -> tuple[object | None, str | None]:
    method = VIEW_METHODS.get(obj.class_type)
    if method is None:
        return None, None
    try:
        return getattr(obj, method)(), None
    except (ValueError, OSError) as err:
        return None, message_of(err)


def run(args: argparse.Namespace) -> int:
    select = selection(args)
    page = load_page(args.page)
    documents, lines = [], []
    for obj in page.objects():
        if not select(obj):
            continue
        view, error = decode_view(obj)
        if args.json:
            document = {"class_name": obj.class_name, "name": obj.name, "object_id": obj.object_id}
            document["view"] = (
                None if view is None else {a: json_value(getattr(view, a)) for a in view_attributes(view)}
            )
            if error is not None:
                document["error"] = error
            documents.append(document)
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
