"""The commands' output: aligned text tables and JSON documents on stdout."""

from __future__ import annotations

import json
import sys
from collections.abc import Set
from typing import Any


def shown(text: str) -> str:
    """Text for a terminal line: control characters and the like escaped."""
    return text if text.isprintable() else repr(text)[1:-1]


def table(rows: list[list[str]], header: list[str] | None = None, right: Set[int] = frozenset()) -> list[str]:
    """Aligned columns, two spaces apart; columns in `right` are right-aligned;
    no trailing spaces."""
    all_rows = ([header] if header else []) + rows
    if not all_rows:
        return []
    # Column by column: a list of tens of thousands of files is padded in a few passes, not per cell.
    columns = list(zip(*all_rows, strict=True))
    if not columns:
        return [""] * len(all_rows)
    padded = []
    for i, column in enumerate(columns):
        width = max(map(len, column))
        padded.append([c.rjust(width) for c in column] if i in right else [c.ljust(width) for c in column])
    return ["  ".join(cells).rstrip() for cells in zip(*padded, strict=True)]


def emit(lines: list[str]) -> None:
    if lines:
        sys.stdout.write("\n".join(lines) + "\n")


def emit_json(document: Any) -> None:
    sys.stdout.write(json.dumps(document, indent=2, ensure_ascii=False) + "\n")


def hex_id(class_type: int) -> str:
    return f"0x{class_type:04X}"
