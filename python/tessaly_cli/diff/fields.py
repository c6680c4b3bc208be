"""The attributes of two views that differ, over the attribute rows `tessaly show --json` builds:
nested values by their paths (`states[0].commands[2].receivers[0]`), lists by position, keys by
class and name (never by id or location), floats bit for bit (a NaN equals itself)."""

from __future__ import annotations

import math
import operator
from itertools import zip_longest
from typing import Any

import tessaly
from tessaly_cli.diff.changes import FieldChange, field_change
from tessaly_display.attributes import attribute_reader, json_value

_PLAIN = (type(None), bool, int, str, bytes)
_SCALARS = frozenset(_PLAIN)
_KEY_IDENTITY = operator.attrgetter("class_type", "name")


def _same_key(old: Any, new: Any) -> bool:
    """Keys by class and name; a key and anything else (None, or a parameter's value of another kind) differ."""
    if not (isinstance(old, tessaly.Key) and isinstance(new, tessaly.Key)):
        return False
    return _KEY_IDENTITY(old) == _KEY_IDENTITY(new)


def _same_float(old: float, new: float) -> bool:
    return old == new or (math.isnan(old) and math.isnan(new))


def _walk(path: str, old: Any, new: Any, out: list[FieldChange]) -> None:
    # Equal values are the same under these rules too: keys equal in every field, lists item by item,
    # floats of one value (0.0 and -0.0 among them; a NaN is never equal and is looked at below).
    if old is new or old == new:
        return
    kind = type(old)
    if kind is type(new) and kind in _SCALARS:  # of one type and unequal: the most common change
        out.append(field_change(path, json_value(old), json_value(new)))
        return
    if isinstance(old, memoryview):
        old = old.tolist()
    if isinstance(new, memoryview):
        new = new.tolist()
    if isinstance(old, tessaly.Key) or isinstance(new, tessaly.Key):
        if not _same_key(old, new):
            out.append(field_change(path, json_value(old), json_value(new)))
    elif isinstance(old, list | tuple) and isinstance(new, list | tuple):
        # Items one side lacks are None; equal items are passed over without a call.
        for i, (a, b) in enumerate(zip_longest(old, new)):
            if a is not b and a != b:
                _walk(f"{path}[{i}]", a, b, out)
    elif isinstance(old, float) and isinstance(new, float):
        if not _same_float(old, new):
            out.append(field_change(path, json_value(old), json_value(new)))
    elif isinstance(old, _PLAIN) or isinstance(new, _PLAIN) or type(old) is not type(new):
        if type(old) is not type(new) or old != new:
            out.append(field_change(path, json_value(old), json_value(new)))
    else:  # one of the module's values (a state, a command, a parameter): attribute by attribute
        _attributes(f"{path}.", old, new, out)


def _attributes(prefix: str, old: object, new: object, out: list[FieldChange]) -> None:
    # Both records' attributes read in one call each; only the unequal ones walked further.
    names, read = attribute_reader(type(old))
    for name, a, b in zip(names, read(old), read(new), strict=True):
        if a is not b and a != b:
            _walk(prefix + name, a, b, out)


def field_changes(old_view: object, new_view: object) -> list[FieldChange]:
    """The attributes that differ between two views of one type, in declaration order."""
    out: list[FieldChange] = []
    _attributes("", old_view, new_view, out)
    return out
