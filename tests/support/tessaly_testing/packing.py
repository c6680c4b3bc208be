"""Little-endian integers, 32-bit floats and safe strings, packed as the
resource pages store them."""

from __future__ import annotations

import struct


def u8(v: int) -> bytes:
    return struct.pack("<B", v)


def u16(v: int) -> bytes:
    return struct.pack("<H", v)


def u32(v: int) -> bytes:
    return struct.pack("<I", v)


def i32(v: int) -> bytes:
    return struct.pack("<i", v)


def f32(v: float) -> bytes:
    return struct.pack("<f", v)


def safe_string(text: str | bytes, *, plain: bool = False, marker: int = 0) -> bytes:
    """A safe string: complemented form by default, plain form with `plain`
    (whose word may carry `marker` in its top bits, below 0xF)."""
    body = text.encode() if isinstance(text, str) else bytes(text)
    if plain:
        return u16((marker << 12) | len(body)) + body
    return u16(0xF000 | len(body)) + bytes(255 - b for b in body)
