"""Reading the bytes objects and pages share: numbers, texts, key references, the synched preamble."""

from __future__ import annotations

import struct
import unicodedata
from dataclasses import dataclass

END_OF_DATA = "failed to fill whole buffer"
INVERT = bytes(range(255, -1, -1))

u16 = struct.Struct("<H").unpack_from
i16 = struct.Struct("<h").unpack_from
u32 = struct.Struct("<I").unpack_from


class EndOfData(ValueError):
    def __init__(self) -> None:
        super().__init__(END_OF_DATA)


def need(data: bytes, end: int) -> int:
    """`end`, once sure that the bytes up to it are there."""
    if end > len(data):
        raise EndOfData
    return end


def read_string(data: bytes, p: int) -> tuple[str, int]:
    (word,) = u16(data, p)
    p += 2
    n = word & 0x0FFF
    if n == 0:
        return "", p
    end = need(data, p + n)
    body = data[p:end]
    if word >= 0xF000:
        body = body.translate(INVERT)
    if body[-1] == 0:
        body = body[:-1]
    return body.decode("utf-8", "replace"), end


def skip_string(data: bytes, p: int) -> int:
    (word,) = u16(data, p)
    return need(data, p + 2 + (word & 0x0FFF))


def encode_string(text: str) -> bytes:
    body = text.encode("utf-8")
    return struct.pack("<H", 0xF000 | (len(body) & 0x0FFF)) + body.translate(INVERT)


ESCAPES = {"\\": "\\\\", '"': '\\"', "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}
# Combining marks stand in for all the extending characters: the bench pages' names are ASCII.
HIDDEN = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs", "Mn", "Me"}


def quoted(text: str) -> str:
    """A name as a view's repr quotes it."""
    if text.isascii() and text.isprintable() and "\\" not in text and '"' not in text:
        return f'"{text}"'
    out = []
    for ch in text:
        if ch in ESCAPES:
            out.append(ESCAPES[ch])
        elif ch != " " and unicodedata.category(ch) in HIDDEN:
            out.append(f"\\u{{{ord(ch):x}}}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def fixed(value: float, digits: int) -> str:
    return "NaN" if value != value else f"{value:.{digits}f}"


def as_f32(value: float) -> float:
    return struct.unpack("<f", struct.pack("<f", value))[0]


@dataclass(slots=True)
class Uoid:
    location_sequence: int
    location_flags: int
    load_mask: tuple[int, int]
    class_type: int
    object_id: int
    name: str
    clone_id: int
    clone_player_id: int


def key_name(data: bytes, p: int) -> tuple[str | None, int]:
    """The name of a key reference (None for a null one) and where it ends."""
    if data[p] == 0:
        return None, p + 1
    contents = data[p + 1]
    # non-null flag, contents, location (6), load mask if any, class type and object id (6)
    name, p = read_string(data, p + (15 if contents & 0x02 else 14))
    return name, need(data, p + 8) if contents & 0x01 else p


def skip_key(data: bytes, p: int) -> int:
    if data[p] == 0:
        return p + 1
    contents = data[p + 1]
    p = skip_string(data, p + (15 if contents & 0x02 else 14))
    return need(data, p + 8) if contents & 0x01 else p


def read_uoid(data: bytes, p: int) -> tuple[Uoid | None, int]:
    if data[p] == 0:
        return None, p + 1
    contents = data[p + 1]
    sequence, flags = struct.unpack_from("<IH", data, p + 2)
    p += 8
    quality = (0xFF, 0xFF)
    if contents & 0x02:
        mask = data[p]
        quality = ((mask >> 4) | 0xF0, (mask & 0x0F) | 0xF0)
        p += 1
    class_type, object_id = struct.unpack_from("<HI", data, p)
    name, p = read_string(data, p + 6)
    clone_id = clone_player_id = 0
    if contents & 0x01:
        clone_id, _, clone_player_id = struct.unpack_from("<HHI", data, p)
        p += 8
    return Uoid(sequence, flags, quality, class_type, object_id, name, clone_id, clone_player_id), p


def skip_synched(data: bytes, p: int) -> int:
    """Steps over the synched preamble: its flags, and the string lists its bits 0x10 and 0x40 announce."""
    (flags,) = u32(data, p)
    p += 4
    for bit in (0x10, 0x40):
        if flags & bit:
            (count,) = u16(data, p)
            p += 2
            for _ in range(count):
                p = skip_string(data, p)
    return p


def skip_bit_vector(data: bytes, p: int) -> int:
    (words,) = u32(data, p)
    return need(data, p + 4 + 4 * words)
