"""An object as `tessaly show --json`, the viewer and notebooks show it: its view (or the message
of its failed decode), the view's attributes as its type declares them, and their values as JSON."""

from __future__ import annotations

import functools
import math
import operator
import struct
from collections.abc import Callable
from typing import Any

import tessaly

# The item types of the arrays that views hand out, by their struct format.
ITEM_TYPES = {"f": "float32", "d": "float64", "b": "int8", "B": "uint8", "h": "int16", "H": "uint16",
              "i": "int32", "I": "uint32", "q": "int64", "Q": "uint64"}  # fmt: skip


def message_of(err: BaseException) -> str:
    """The module's own message (its first argument when that is text), followed
    by its notes, which say why: `Failed to read "x.prp" (no such file)`."""
    if err.args and isinstance(err.args[0], str):
        message = err.args[0]
    else:
        message = str(err) or type(err).__name__
    notes = [n for n in getattr(err, "__notes__", ()) if isinstance(n, str)]
    return f"{message} ({'; '.join(notes)})" if notes else message


def _single(value: float) -> float | None:
    """The 32-bit float nearest `value`, widened; None past the largest one."""
    try:
        single: float = struct.unpack("<f", struct.pack("<f", value))[0]
        return single
    except OverflowError:
        return None


def float_text(value: float) -> str:
    """A float as the shortest text that reads back as it: for a value a 32-bit float holds exactly
    (every stored single-precision value, widened), the shortest that reads back as that 32-bit
    value, so 0.4 rather than 0.4000000059604645; otherwise its repr."""
    if not math.isfinite(value) or _single(value) != value:
        return repr(value)
    for digits in range(1, 10):
        text = f"{value:.{digits}g}"
        if _single(float(text)) == value:
            return repr(float(text))
    return repr(value)


def value_repr(value: Any) -> str:
    """A value's repr, with its floats, and those of its lists and tuples, as `float_text` gives them."""
    if isinstance(value, float):
        return float_text(value)
    if isinstance(value, list):
        return "[" + ", ".join(value_repr(v) for v in value) + "]"
    if isinstance(value, tuple):
        inner = ", ".join(value_repr(v) for v in value)
        return f"({inner},)" if len(value) == 1 else f"({inner})"
    return repr(value)


@functools.cache
def _declared(kind: type) -> tuple[str, ...]:
    return tuple(k for k, v in vars(kind).items() if type(v).__name__ == "getset_descriptor")


def type_attributes(kind: type) -> list[str]:
    """The attributes a view type declares, in its order."""
    return list(_declared(kind))


def view_attributes(view: object) -> list[str]:
    """A view's attributes, as its type declares them."""
    kind: type = type(view)
    return list(_declared(kind))


@functools.cache
def attribute_reader(kind: type) -> tuple[tuple[str, ...], Callable[[Any], tuple[Any, ...]]]:
    """The attributes a type declares and one call that reads them all from an instance, in that
    order (a getter per attribute, looked up once per type, costs more than the values)."""
    names = _declared(kind)
    if len(names) == 1:
        name = names[0]
        return names, lambda value: (getattr(value, name),)
    return names, operator.attrgetter(*names) if names else lambda value: ()


_AS_IS = frozenset({type(None), bool, int, str})  # JSON as they are, by exact type
_RECORDS: dict[type, tuple[tuple[str, ...], Callable[[Any], tuple[Any, ...]]]] = {}  # the types met as records


def json_value(value: Any) -> Any:
    """A view's value as JSON: numbers and text as they are (a float that is not
    finite as its repr), bytes as their count, arrays and lists as lists, and
    the module's objects (keys, states, commands) as their attributes."""
    kind: type = type(value)
    if kind in _AS_IS:
        return value
    record = _RECORDS.get(kind)  # keys and the module's records by their exact type, before any isinstance
    if record is None:
        if isinstance(value, bool | int | str):
            return value
        if isinstance(value, float):
            return value if math.isfinite(value) else repr(value)
        if isinstance(value, bytes):
            return len(value)
        if isinstance(value, memoryview):
            return json_value(value.tolist())
        if isinstance(value, list | tuple):
            return [json_value(v) for v in value]
        record = _RECORDS[kind] = attribute_reader(kind)
    names, read = record
    values = read(value)
    if _AS_IS.issuperset(map(type, values)):  # a key's, and most records' (one check in C, not one per value)
        return dict(zip(names, values, strict=True))
    return {a: json_value(v) for a, v in zip(names, values, strict=True)}


def array_summary(value: memoryview) -> str:
    """An array by its shape and item type: `200 × 3 float32`."""
    item_type = ITEM_TYPES.get(value.format, repr(value.format))
    return " × ".join(str(n) for n in value.shape or ()) + " " + item_type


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
