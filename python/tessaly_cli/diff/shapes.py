"""Two physicals' collision shapes compared: their vertex and triangle counts and the largest
distance a vertex moved, over the vertices both hold, by position."""

from __future__ import annotations

import math
from typing import Any

from tessaly_cli.diff.changes import ShapeChange


def _rows(array: memoryview) -> list[list[float]]:
    rows: list[list[float]] = array.tolist() if array.ndim == 2 else []  # type: ignore[assignment]
    return rows


def compare_shapes(old: Any, new: Any) -> ShapeChange | None:
    """The shape change between two physical views, or None when their shapes are the same."""
    try:
        old_vertices, new_vertices = _rows(old.vertices), _rows(new.vertices)
        old_indices, new_indices = old.indices, new.indices
    except (ValueError, OSError):
        return None
    if old_vertices == new_vertices and old_indices.tolist() == new_indices.tolist():
        return None
    common = range(min(len(old_vertices), len(new_vertices)))
    move = max((math.dist(old_vertices[i], new_vertices[i]) for i in common), default=None)
    return ShapeChange(len(old_vertices), len(new_vertices), len(old_indices), len(new_indices), move)
