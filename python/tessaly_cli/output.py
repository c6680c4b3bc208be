"""The commands' output: aligned text tables and JSON documents on stdout."""

from __future__ import annotations

import json
import sys
from typing import Any


def shown(text: str) -> str:
    """Text for a terminal line: control characters and the like escaped."""
    return text if text.isprintable() else repr(text)[1:-1]


def table(rows: list[list[str]], header: list[str] | None = None, right: set[int] = frozenset()) -> list[str]:
    """Aligned columns, two spaces apart; columns in `right` are right-aligned;
    no trailing spaces."""
    all_rows = ([header] if header else []) + rows
    if not all_rows:
        return []
    widths = [max(len(r[i]) for r in all_rows) for i in range(len(all_rows[0]))]
    lines = []
    for row in all_rows:
        cells = [c.rjust(w) if i in right else c.ljust(w) for i, (c, w) in enumerate(zip(row, widths, strict=True))]
        lines.append("  ".join(cells).rstrip())
    return lines


def emit(lines: list[str]) -> None:
    if lines:
        sys.stdout.write("\n".join(lines) + "\n")


def emit_json(document: Any) -> None:
    sys.stdout.write(json.dumps(document, indent=2, ensure_ascii=False) + "\n")


def hex_id(class_type: int) -> str:
    return f"0x{class_type:04X}"
