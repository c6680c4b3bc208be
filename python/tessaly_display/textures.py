"""A texture's pictures: the levels of the DDS file `Mipmap.to_dds()` writes, one level as a DDS
file of its own, and a DDS file's top level as PNG through Pillow (imported only then)."""

from __future__ import annotations

import io
import struct
from dataclasses import dataclass

DDS_HEADER = 128
FOURCC = {b"DXT1": 8, b"DXT5": 16}


COMPRESSED = {0: "uncompressed", 1: "block-compressed", 2: "JPEG", 3: "PNG"}


def format_name(compression_type: int, dxt_type: int) -> str:
    """A texture's pixel format by name, from the two bytes a `Mipmap` keeps: DXT1, DXT5,
    ARGB (32-bit), JPEG or PNG; other pairs as both numbers."""
    if compression_type == 1 and dxt_type in (1, 5):
        return f"DXT{dxt_type}"
    if compression_type == 0 and dxt_type == 0:
        return "ARGB (32-bit)"
    if compression_type in (2, 3):
        return COMPRESSED[compression_type]
    kind = COMPRESSED.get(compression_type, f"compression {compression_type}")
    return f"{kind}, format {dxt_type}"


@dataclass
class Level:
    width: int
    height: int
    offset: int  # in the DDS file
    size: int


def dds_levels(dds: bytes) -> list[Level]:
    """The levels a DDS file written by `Mipmap.to_dds()` holds, as far as its bytes hold them."""
    if len(dds) < DDS_HEADER or dds[:4] != b"DDS ":
        return []
    height, width = struct.unpack_from("<II", dds, 12)
    count = max(1, struct.unpack_from("<I", dds, 28)[0])
    block = FOURCC.get(dds[84:88])
    levels, offset = [], DDS_HEADER
    for n in range(count):
        w, h = max(1, width >> n), max(1, height >> n)
        size = max(1, (w + 3) // 4) * max(1, (h + 3) // 4) * block if block else w * h * 4
        if offset + size > len(dds):
            break
        levels.append(Level(w, h, offset, size))
        offset += size
    return levels


def level_dds(dds: bytes, level: Level) -> bytes:
    """A DDS file of one level alone: the header with that level's size, then its bytes."""
    head = bytearray(dds[:DDS_HEADER])
    flags = struct.unpack_from("<I", head, 8)[0] & ~0x20000
    caps = struct.unpack_from("<I", head, 108)[0] & ~(0x8 | 0x400000)
    pitch = level.size if dds[84:88] in FOURCC else level.width * 4
    struct.pack_into("<IIII", head, 8, flags, level.height, level.width, pitch)
    struct.pack_into("<I", head, 28, 1)
    struct.pack_into("<I", head, 108, caps)
    return bytes(head) + dds[level.offset : level.offset + level.size]


def png_of_dds(dds: bytes, compress_level: int = -1) -> bytes:
    """The top level of a DDS file as PNG, through Pillow: zlib's `compress_level`, 1 the fastest,
    -1 its default. Raises ImportError without Pillow, ValueError or OSError for bytes it cannot read."""
    from PIL import Image

    out = io.BytesIO()
    with Image.open(io.BytesIO(dds)) as picture:
        picture.save(out, "PNG", compress_level=compress_level)
    return out.getvalue()
