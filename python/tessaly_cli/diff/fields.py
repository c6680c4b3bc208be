"""The attributes of two views that differ, over the attribute rows `tessaly show --json` builds:
nested values by their paths (`states[0].commands[2].receivers[0]`), lists by position, keys by
class and name (never by id or location), floats bit for bit (a NaN equals itself).

The module walks both views' attributes, comparing the values themselves, and returns only those
that differ; their JSON form is built here."""

from __future__ import annotations

import tessaly
from tessaly_cli.diff.changes import FieldChange, field_change
from tessaly_display.attributes import json_value


def field_changes(old_view: object, new_view: object) -> list[FieldChange]:
    """The attributes that differ between two views of one type, in declaration order."""
    differences = tessaly.PrpFile._attribute_differences(old_view, new_view)  # type: ignore[attr-defined]
    return [field_change(path, json_value(old), json_value(new)) for path, old, new in differences]
