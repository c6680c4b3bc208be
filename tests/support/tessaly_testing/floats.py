"""Comparison of decoded floats in which NaN equals NaN, so that two equal
decodes of a stored NaN compare equal."""

from __future__ import annotations

import math
import struct


def same_float(a: float, b: float) -> bool:
    """The same double, bit for bit (so 0.0 and -0.0 differ), or NaN both
    (whatever their signs and payloads)."""
    return struct.pack("<d", a) == struct.pack("<d", b) or (math.isnan(a) and math.isnan(b))


def same(a: object, b: object) -> bool:
    """`a == b`, with floats compared by `same_float`, inside tuples and lists too."""
    if isinstance(a, float) and isinstance(b, float):
        return same_float(a, b)
    if isinstance(a, (tuple, list)) and isinstance(b, (tuple, list)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b, strict=True))
    return type(a) is type(b) and a == b
