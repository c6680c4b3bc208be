"""The page: its header and key index read, and the page written back."""

from __future__ import annotations

import struct
from dataclasses import dataclass
from pathlib import Path

from .reading import END_OF_DATA, encode_string, read_string, u16, u32


@dataclass(slots=True)
class ObjectKey:
    name: str
    object_id: int
    data_offset: int
    data_len: int
    location_sequence: int
    clone_player_id: int
    class_type: int
    location_flags: int
    clone_id: int
    load_mask: int


@dataclass(slots=True)
class Page:
    version: int
    sequence_number: int
    flags: int
    age_name: str
    page_name: str
    major_version: int
    checksum: int
    data_start: int
    index_start: int
    class_versions: list[tuple[int, int]]
    keys: list[ObjectKey]
    type_groups: list[tuple[int, int]]
    data: bytes


def read_key(data: bytes, p: int) -> tuple[ObjectKey, int]:
    contents = data[p]
    sequence, location_flags = struct.unpack_from("<IH", data, p + 1)
    p += 7
    load_mask = 0xFF
    if contents & 0x02:
        load_mask = data[p]
        p += 1
    class_type, object_id = struct.unpack_from("<HI", data, p)
    name, p = read_string(data, p + 6)
    clone_id = clone_player_id = 0
    if contents & 0x01:
        clone_id, _, clone_player_id = struct.unpack_from("<HHI", data, p)
        p += 8
    offset, length = struct.unpack_from("<II", data, p)
    key = ObjectKey(name, object_id, offset, length, sequence, clone_player_id, class_type, location_flags,
                    clone_id, load_mask)  # fmt: skip
    return key, p + 8


def read_index(data: bytes, p: int) -> tuple[list[ObjectKey], list[tuple[int, int]]]:
    keys, groups = [], []
    (count,) = u32(data, p)
    p += 4
    for _ in range(count):
        class_type, length, group_flags, key_count = struct.unpack_from("<HIBI", data, p)
        end = p + 6 + length
        p += 11
        groups.append((class_type, group_flags))
        for _ in range(key_count):
            if p >= end:
                break
            try:
                key, p = read_key(data, p)
            except (struct.error, IndexError, ValueError):
                break  # a key cut short ends its group
            keys.append(key)
        p = end
    return keys, groups


def parse_page(data: bytes) -> Page:
    try:
        version, sequence, flags = struct.unpack_from("<IIH", data, 0)
        if version != 6:
            raise ValueError(f"Unsupported .prp version: {version} (expected 6)")
        age_name, p = read_string(data, 10)
        page_name, p = read_string(data, p)
        major, checksum, data_start, index_start = struct.unpack_from("<HIII", data, p)
        class_versions = []
        if data_start:
            (count,) = u16(data, p + 14)
            pairs = struct.unpack_from(f"<{2 * count}H", data, p + 16)
            class_versions = list(zip(pairs[0::2], pairs[1::2], strict=True))
    except (struct.error, IndexError, ValueError) as error:
        raise OSError("Failed to parse PRP header from bytes") from error
    try:
        keys, groups = read_index(data, index_start)
    except (struct.error, IndexError) as error:
        raise OSError(END_OF_DATA) from error
    return Page(version, sequence, flags, age_name, page_name, major, checksum, data_start, index_start,
                class_versions, keys, groups, data)  # fmt: skip


def load(path: str) -> Page:
    return parse_page(Path(path).read_bytes())


def encode_key(key: ObjectKey) -> bytes:
    contents = (0x02 if key.load_mask != 0xFF else 0) | (0x01 if key.clone_id or key.clone_player_id else 0)
    out = struct.pack("<BIH", contents, key.location_sequence, key.location_flags)
    if contents & 0x02:
        out += bytes((key.load_mask,))
    out += struct.pack("<HI", key.class_type, key.object_id) + encode_string(key.name)
    if contents & 0x01:
        out += struct.pack("<HHI", key.clone_id, 0, key.clone_player_id)
    return out + struct.pack("<II", key.data_offset, key.data_len)


def to_bytes(page: Page) -> bytes:
    """The page written back: its header and index encoded again, its objects' bytes as they were."""
    out = bytearray(struct.pack("<IIH", page.version, page.sequence_number, page.flags))
    out += encode_string(page.age_name) + encode_string(page.page_name)
    out += struct.pack("<HIII", page.major_version, page.checksum, page.data_start, page.index_start)
    if page.data_start:
        out += struct.pack("<H", len(page.class_versions))
        for pair in page.class_versions:
            out += struct.pack("<HH", *pair)
    if page.data_start <= len(page.data) and page.index_start <= len(page.data):
        out += bytes(max(0, page.data_start - len(out)))
        out += page.data[page.data_start : page.index_start]
    by_class: dict[int, list[ObjectKey]] = {}
    for key in page.keys:
        by_class.setdefault(key.class_type, []).append(key)
    out += struct.pack("<I", len(page.type_groups))
    for class_type, group_flags in page.type_groups:
        selected = by_class.get(class_type, [])
        body = b"".join([struct.pack("<BI", group_flags, len(selected)), *map(encode_key, selected)])
        out += struct.pack("<HI", class_type, len(body)) + body
    return bytes(out)
