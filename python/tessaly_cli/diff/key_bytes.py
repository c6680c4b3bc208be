"""Whether two objects' bytes differ only in the ids and locations stored inside their key
references: exporters renumber object ids, and a moved object's keys name its new page. (The module
answers this for the objects it pairs, `PrpFile._differences`; this is the same test for the objects
gone from one page and new in another, which it does not pair.)

Only the differing runs of bytes are looked at: each must lie wholly in the location or the object
id of a key reference that reads at the same place on both sides with the same contents flags,
location flags, load mask, class and name. A key is recognised by its layout alone (non-null byte 1,
contents flags, location, location flags, the load mask when flagged, class, id, name as a safe
string, the clone ids when flagged), its class one that has a name."""

from __future__ import annotations

import re
import struct
from collections.abc import Callable
from dataclasses import dataclass

import tessaly

_DIFFERING = re.compile(rb"[^\x00]+")


@dataclass(frozen=True)
class StoredKey:
    location_at: int  # offset of the 4-byte location
    id_at: int  # offset of the 4-byte object id
    end: int
    fixed: bytes  # every byte of the key but its location and id


def key_at(data: bytes, at: int) -> StoredKey | None:
    """The key reference stored at `at`, or None where none reads there."""
    if at < 0 or at + 14 > len(data) or data[at] != 1 or data[at + 1] & ~0x03:
        return None
    contents = data[at + 1]
    mask = 1 if contents & 0x02 else 0
    class_at = at + 8 + mask
    id_at = class_at + 2
    name_at = id_at + 4
    if name_at + 2 > len(data):
        return None
    class_type, length = struct.unpack_from("<HH", data, class_at)[0], struct.unpack_from("<H", data, name_at)[0]
    if class_type not in tessaly.CLASS_NAMES:
        return None
    end = name_at + 2 + (length & 0x0FFF) + (8 if contents & 0x01 else 0)
    if end > len(data):
        return None
    fixed = data[at : at + 2] + data[at + 6 : id_at] + data[name_at:end]
    return StoredKey(at + 2, id_at, end, fixed)


# Where a key that holds a differing byte may start, before that byte: 2 to 5 bytes for its location,
# 10 to 13 for its id (one more with a load mask).
_CANDIDATES = [(d, "location") for d in range(2, 6)] + [(d + mask, "id") for mask in (0, 1) for d in range(10, 14)]


def _field_of(old: bytes, new: bytes, start: int, stop: int) -> tuple[StoredKey, StoredKey, str] | None:
    """The key field (its location or id) that holds the differing run [start, stop) on both sides."""
    if stop - start > 4:
        return None
    for before, kind in _CANDIDATES:
        at = start - before
        if at < 0 or old[at] != 1 or new[at] != 1:
            continue
        a, b = key_at(old, at), key_at(new, at)
        if a is None or b is None or a.fixed != b.fixed:
            continue
        begin = a.location_at if kind == "location" else a.id_at
        if begin <= start and stop <= begin + 4:
            return a, b, kind
    return None


def differing_runs(old: bytes, new: bytes) -> list[tuple[int, int]]:
    """The [start, stop) runs where two byte strings of one length differ."""
    xor = (int.from_bytes(old, "little") ^ int.from_bytes(new, "little")).to_bytes(len(old), "little")
    return [m.span() for m in _DIFFERING.finditer(xor)]


def only_keys_differ(old: bytes, new: bytes, same_location: Callable[[int, int], bool | None]) -> bool | None:
    """Whether `old` and `new` differ only in the ids, and in locations that `same_location` accepts,
    of the key references they store; None when that turns on locations `same_location` cannot tell
    (it answers None for them) and on nothing else."""
    if len(old) != len(new):
        return False
    unknown = False
    for start, stop in differing_runs(old, new):
        found = _field_of(old, new, start, stop)
        if found is None:
            return False
        a, b, kind = found
        if kind == "location":
            old_location = struct.unpack_from("<I", old, a.location_at)[0]
            new_location = struct.unpack_from("<I", new, b.location_at)[0]
            same = same_location(old_location, new_location)
            if same is False:
                return False
            unknown |= same is None
    return None if unknown else True
