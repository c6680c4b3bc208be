"""Slightly broken variants of valid object bytes, drawn by hypothesis."""

from __future__ import annotations

from hypothesis import strategies as st

# Byte values that change a count, a flag or a sign the most.
TELLING_BYTES = [0x00, 0x01, 0x20, 0x7F, 0x80, 0xF0, 0xFF]


@st.composite
def mutated(draw, data: bytes) -> bytes:
    """`data` with one to four changes: a byte set, a run of one to four bytes
    inserted, or a run of one to eight bytes deleted."""
    out = bytearray(data)
    for _ in range(draw(st.integers(1, 4))):
        kind = draw(st.sampled_from(["set", "insert", "delete"]))
        at = draw(st.integers(0, len(out)))
        if kind == "set" and at < len(out):
            out[at] = draw(st.sampled_from([*TELLING_BYTES, draw(st.integers(0, 255))]))
        elif kind == "insert":
            out[at:at] = draw(st.binary(min_size=1, max_size=4))
        else:
            del out[at : at + draw(st.integers(1, 8))]
    return bytes(out)
