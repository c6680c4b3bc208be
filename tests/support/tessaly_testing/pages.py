"""Builds resource pages byte for byte, for tests, samples and benchmarks."""

from __future__ import annotations

from dataclasses import dataclass, field

from tessaly_testing.packing import safe_string, u8, u16, u32


@dataclass
class Key:
    name: str
    class_type: int
    object_id: int = 0
    location_sequence: int = 0
    location_flags: int = 0
    load_mask: int = 0xFF
    clone_id: int = 0
    clone_player_id: int = 0
    data_offset: int = 0
    data_len: int = 0
    contents: int | None = None  # None: derived from the fields, as the writer does
    stored_name: bytes | None = None  # raw safe string in place of the name's own encoding

    def encode(self) -> bytes:
        contents = self.contents
        if contents is None:
            contents = (0x02 if self.load_mask != 0xFF else 0) | (0x01 if self.clone_id or self.clone_player_id else 0)
        out = u8(contents) + u32(self.location_sequence) + u16(self.location_flags)
        if contents & 0x02:
            out += u8(self.load_mask)
        out += u16(self.class_type) + u32(self.object_id)
        out += self.stored_name if self.stored_name is not None else safe_string(self.name)
        if contents & 0x01:
            out += u16(self.clone_id) + u16(0) + u32(self.clone_player_id)
        return out + u32(self.data_offset) + u32(self.data_len)


@dataclass
class Group:
    class_type: int
    keys: list[Key] = field(default_factory=list)
    flags: int = 0
    key_count: int | None = None  # None: the number of keys
    length_delta: int = 0  # added to the exact group length
    surplus: bytes = b""  # bytes after the keys, counted in the group length

    def encode(self) -> bytes:
        count = len(self.keys) if self.key_count is None else self.key_count
        body = u8(self.flags) + u32(count) + b"".join(k.encode() for k in self.keys) + self.surplus
        return u16(self.class_type) + u32(len(body) + self.length_delta) + body


def header(
    age: str = "Alpha",
    page: str = "Beta",
    *,
    data_start: int,
    index_start: int,
    version: int = 6,
    sequence_number: int = 0x10021,
    flags: int = 0,
    major_version: int = 0x46,
    checksum: int = 0,
    class_versions: list[tuple[int, int]] | None = None,
    age_bytes: bytes | None = None,
    page_bytes: bytes | None = None,
) -> bytes:
    """A page header; `age_bytes` and `page_bytes` are raw safe strings in
    place of the names' own encoding. The class versions are stored only
    when `data_start` is not 0."""
    out = u32(version) + u32(sequence_number) + u16(flags)
    out += age_bytes if age_bytes is not None else safe_string(age)
    out += page_bytes if page_bytes is not None else safe_string(page)
    out += u16(major_version) + u32(checksum) + u32(data_start) + u32(index_start)
    if data_start != 0:
        versions = class_versions or []
        out += u16(len(versions)) + b"".join(u16(a) + u16(b) for a, b in versions)
    return out


def header_length(age: str = "Alpha", page: str = "Beta", **kw) -> int:
    """The length of a header with a data start other than 0."""
    return len(header(age, page, data_start=1, index_start=0, **kw))


@dataclass
class Obj:
    """One object to place on a page: its key fields and its bytes."""

    name: str
    class_type: int
    data: bytes = b""
    object_id: int = 0
    load_mask: int = 0xFF
    clone_id: int = 0
    clone_player_id: int = 0


def build_page(
    objects: list[Obj],
    age: str = "Alpha",
    page: str = "Beta",
    *,
    class_versions: list[tuple[int, int]] | None = None,
    checksum: int = 0,
    trailing: bytes = b"",
    age_bytes: bytes | None = None,
    page_bytes: bytes | None = None,
    stored_data_start: bool = True,
    group_fields: dict | None = None,
    sequence_number: int = 0x10021,
) -> bytes:
    """A well-formed page: header, the objects' bytes in order, then one type
    group per class type in order of first appearance.

    `age_bytes` and `page_bytes` replace the names' encoding; without
    `stored_data_start` the header stores a data start of 0 (and so no class
    versions) while the objects still follow it; `group_fields` are given to
    every type group (flags, key_count, length_delta, surplus); `sequence_number`
    is the page's location, in its header and in every key."""
    versions = class_versions if class_versions is not None else [(1, 5), (7, 2)]
    names = dict(age_bytes=age_bytes, page_bytes=page_bytes)
    if stored_data_start:
        data_start = header_length(age, page, class_versions=versions, **names)
    else:
        data_start = len(header(age, page, data_start=0, index_start=0, **names))
    offset = data_start
    groups: dict[int, Group] = {}
    for n, obj in enumerate(objects):
        key = Key(
            obj.name,
            obj.class_type,
            object_id=obj.object_id or n + 1,
            location_sequence=sequence_number,
            load_mask=obj.load_mask,
            clone_id=obj.clone_id,
            clone_player_id=obj.clone_player_id,
            data_offset=offset,
            data_len=len(obj.data),
        )
        offset += len(obj.data)
        groups.setdefault(obj.class_type, Group(obj.class_type, **(group_fields or {}))).keys.append(key)
    head = header(
        age,
        page,
        data_start=data_start if stored_data_start else 0,
        index_start=offset,
        class_versions=versions,
        checksum=checksum,
        sequence_number=sequence_number,
        **names,
    )
    index = u32(len(groups)) + b"".join(g.encode() for g in groups.values())
    return b"".join([head, *(obj.data for obj in objects), index, trailing])


def page_with_groups(groups: list[Group], region: bytes = b"", age: str = "Alpha", page: str = "Beta") -> bytes:
    """A page whose key index is given group by group (keys' offsets as given)."""
    data_start = header_length(age, page)
    index_start = data_start + len(region)
    head = header(age, page, data_start=data_start, index_start=index_start)
    return head + region + u32(len(groups)) + b"".join(g.encode() for g in groups)
