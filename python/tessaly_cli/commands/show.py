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

HEX_PREVIEW = 16


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "show", "the typed views of a page's objects")
    p.add_argument("page", metavar="PAGE")
    add_filters(p)
    return p


def view_attributes(view: object) -> list[str]:
    """A view's attributes, as its type declares them."""
    return [k for k, v in vars(type(view)).items() if type(v).__name__ == "getset_descriptor"]


# The item types of the arrays that views hand out, by their struct format.
ITEM_TYPES = {"f": "float32", "d": "float64", "b": "int8", "B": "uint8", "h": "int16", "H": "uint16",
              "i": "int32", "I": "uint32", "q": "int64", "Q": "uint64"}  # fmt: skip


def json_value(value: Any) -> Any:
    """A view's value as JSON: numbers and text as they are (a float that is not
    finite as its repr), bytes as their count, arrays and lists as lists, and
    the module's objects (keys, states, commands) as their attributes."""
    if value is None or isinstance(value, bool | int | str):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else repr(value)
    if isinstance(value, bytes):
        return len(value)
    if isinstance(value, memoryview):
        return json_value(value.tolist())
    if isinstance(value, list | tuple):
        return [json_value(v) for v in value]
    return {a: json_value(getattr(value, a)) for a in view_attributes(value)}


def array_summary(value: memoryview) -> str:
    """An array by its shape and item type: `200 × 3 float32`."""
    item_type = ITEM_TYPES.get(value.format, repr(value.format))
    return " × ".join(str(n) for n in value.shape or ()) + " " + item_type


def text_value(value: Any) -> str:
    if isinstance(value, str):
        return shown(value)
    if isinstance(value, bytes):
        return f"<{len(value)} bytes>"
    if isinstance(value, memoryview):
        return array_summary(value)
    return shown(repr(value))


def decode_view(obj: tessaly.PrpObject) -> tuple[object | None, str | None]:
    """The object's view (None for a class without one) or the message of its
    failed decode."""
    try:
        return obj.view(), None
    except (ValueError, OSError) as err:
        return None, message_of(err)


def json_document(obj: tessaly.PrpObject, view: object | None, error: str | None) -> dict[str, Any]:
    """One object of `show --json`: its key fields, its view's attributes (None without
    one), and the error of a view that failed to decode."""
    document: dict[str, Any] = {
        "class_type": obj.class_type,
        "class_name": obj.class_name,
        "object_id": obj.object_id,
        "name": obj.name,
        "size": obj.data_len,
    }
    document["view"] = None if view is None else {a: json_value(getattr(view, a)) for a in view_attributes(view)}
    if error is not None:
        document["error"] = error
    return document


def run(args: argparse.Namespace) -> int:
    select = selection(args)
    page = load_page(args.page)
    documents, lines = [], []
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
