"""The attributes of two views that differ, over the attribute rows `tessaly show --json` builds:
nested values by their paths (`states[0].commands[2].receivers[0]`), lists by position, keys by
class and name (never by id or location), floats bit for bit (a NaN equals itself)."""

from __future__ import annotations

import math
from typing import Any

import tessaly
from tessaly_cli.diff.changes import FieldChange
from tessaly_display.attributes import json_value, view_attributes

_PLAIN = (type(None), bool, int, str, bytes)


def _same_key(old: Any, new: Any) -> bool:
    """Keys by class and name; a key and anything else (None, or a parameter's value of another kind) differ."""
    if not (isinstance(old, tessaly.Key) and isinstance(new, tessaly.Key)):
        return False
    return old.class_type == new.class_type and old.name == new.name


def _same_float(old: float, new: float) -> bool:
    return old == new or (math.isnan(old) and math.isnan(new))


def _walk(path: str, old: Any, new: Any, out: list[FieldChange]) -> None:
    # Equal values are the same under these rules too: keys equal in every field, lists item by item,
    # floats of one value (0.0 and -0.0 among them; a NaN is never equal and is looked at below).
    if old is new or old == new:
        return
    if isinstance(old, memoryview):
        old = old.tolist()
    if isinstance(new, memoryview):
        new = new.tolist()
    if isinstance(old, tessaly.Key) or isinstance(new, tessaly.Key):
        if not _same_key(old, new):
            out.append(FieldChange(path, json_value(old), json_value(new)))
    elif isinstance(old, list | tuple) and isinstance(new, list | tuple):
        for i in range(max(len(old), len(new))):
            _walk(f"{path}[{i}]", old[i] if i < len(old) else None, new[i] if i < len(new) else None, out)
    elif isinstance(old, float) and isinstance(new, float):
        if not _same_float(old, new):
            out.append(FieldChange(path, json_value(old), json_value(new)))
    elif isinstance(old, _PLAIN) or isinstance(new, _PLAIN) or type(old) is not type(new):
        if type(old) is not type(new) or old != new:
            out.append(FieldChange(path, json_value(old), json_value(new)))
    else:  # one of the module's values (a state, a command, a parameter): attribute by attribute
        for name in view_attributes(old):
            _walk(f"{path}.{name}", getattr(old, name), getattr(new, name), out)


def field_changes(old_view: object, new_view: object) -> list[FieldChange]:
    """The attributes that differ between two views of one type, in declaration order."""
    out: list[FieldChange] = []
    for name in view_attributes(old_view):
        _walk(name, getattr(old_view, name), getattr(new_view, name), out)
    return out
