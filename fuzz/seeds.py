#!/usr/bin/env python3
"""Writes a seed corpus for a fuzz target: small valid inputs and slightly
broken variants of them, one file each.

    seeds.py DIR [TARGET]    write the seeds of TARGET (default fuzz_page) into DIR
    seeds.py --targets       list the targets this script has seeds for
"""

from __future__ import annotations

import os
import sys

from tessaly_testing import logic as lb
from tessaly_testing import physics as pb
from tessaly_testing.objects import Ref
from tessaly_testing.packing import safe_string, u8, u16, u32
from tessaly_testing.pages import Group, Key, Obj, build_page, header, header_length

LOCATION = 0x10021
CHECKSUM = 0xCAFEF00D
VERSIONS = [(1, 5), (7, 2)]


def page(objects: list[Obj], **changes) -> bytes:
    """A page of `objects`, one type group per class type in order of first appearance."""
    return build_page(objects, checksum=CHECKSUM, class_versions=VERSIONS, **changes)


def head(data_start: int, index_start: int) -> bytes:
    return header(data_start=data_start, index_start=index_start, checksum=CHECKSUM, class_versions=VERSIONS)


def key(name: str, class_type: int, object_id: int, **changes) -> Key:
    """A key whose object is empty and at offset 0, unless `changes` say otherwise."""
    return Key(name, class_type, object_id=object_id, location_sequence=LOCATION, **changes)


OBJECTS = [
    Obj("Scene", 0x0001, bytes(range(12))),
    Obj("Texture", 0x0004, b"\x10\x11\x12", load_mask=0x0C),
    Obj("Clone", 0x0001, b"\x20\x21", clone_id=3, clone_player_id=0x1234),
    Obj("Empty", 0x0006, b""),
]


def page_seeds() -> dict[str, bytes]:
    good = page(OBJECTS)
    head_len = header_length(class_versions=VERSIONS)
    seeds = {
        "well_formed": good,
        "single_object": page(OBJECTS[:1]),
        "zero_groups": head(head_len, head_len + 3) + b"\xaa\xbb\xcc" + u32(0),
        "data_start_zero": page(OBJECTS, stored_data_start=False),
        "plain_names": page(
            OBJECTS, age_bytes=safe_string("Alpha", plain=True), page_bytes=safe_string("Beta", plain=True)
        ),
        "invalid_utf8_name": page(OBJECTS, age_bytes=safe_string(b"A\xff\xfe", plain=True)),
        "nul_ended_name": page(OBJECTS, page_bytes=safe_string(b"Beta\x00\x00")),
        "trailing_bytes": page(OBJECTS, trailing=b"\xde\xad\xbe\xef"),
        "group_surplus": page(OBJECTS, group_fields={"surplus": b"\x00\x00\x00"}),
        "group_too_short": page(OBJECTS, group_fields={"length_delta": -8}),
        "key_count_too_large": page(OBJECTS, group_fields={"key_count": 7}),
        "key_cut_short": good[:-3],
        "header_cut_short": good[:30],
        "version_7": u32(7) + good[4:],
        "empty": b"",
    }
    # Groups sharing a class type, and a key whose class type has no group.
    groups = [
        Group(1, [key("a", 1, 1)]),
        Group(7, [key("b", 0x4C, 2)]),
        Group(1, [key("c", 1, 3, contents=3)]),
    ]
    seeds["shared_class_type"] = head(head_len, head_len) + u32(len(groups)) + b"".join(g.encode() for g in groups)
    # Offsets that the writer refuses or handles specially.
    seeds["data_start_past_index_start"] = head(head_len + 4, head_len) + u32(0) + b"\x01\x02\x03\x04"
    seeds["data_start_beyond_page"] = head(0xFFFF0000, head_len) + u32(0)
    seeds["data_start_inside_header"] = head(10, head_len) + u32(0)
    seeds["index_start_at_end"] = head(head_len, head_len)
    return seeds


def page_set_seeds() -> dict[str, bytes]:
    """The page seeds, and a page whose objects without a view hold keys of it, near misses and overlaps."""
    stone = Ref("Stone", 0x0007, 1)
    miss = Ref("Stone", 0x0007, 9)
    cloned = Ref("Stone", 0x0007, 1, clone=(1, 1), reserved=0x21)  # its clone ids begin a key of the yard
    draw = (u16(0x0016) + Ref("Door", 0x0016, 2).encode() + b"\x00\x07" + stone.encode() + miss.encode()
            + cloned.encode() + u16(0x0007) + u32(1) + safe_string("Stone") + stone.encode()[:-2])  # fmt: skip
    found = page([Obj("Stone", 0x0007, u16(0x0007) + stone.encode() + u32(0)), Obj("Door", 0x0016, draw)])
    return {**page_seeds(), "found_references": found, "found_references_cut": found[:-8]}


def fixture_seeds(kind: str, extra: dict[str, bytes]) -> dict[str, bytes]:
    """The text fixtures of tests/fixtures/<kind>, and a few inputs of their own."""
    folder = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "fixtures", kind)
    seeds = dict(extra)
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            seeds[name] = f.read()
    return seeds


def age_seeds() -> dict[str, bytes]:
    return fixture_seeds("age", {
        "counter": b"Page=A,5\nPage=B\nPage=C,2,1\n",
        "settings": b"DayLength = 1e39\r\nMaxCapacity=+10\rSequencePrefix=-100\n",
        "unicode_space": "\u3000Page\u00a0=\u2003A,4294967295\u2028\nPage=B".encode(),
    })  # fmt: skip


def sdl_seeds() -> dict[str, bytes]:
    return fixture_seeds("sdl", {
        "block": b"STATEDESC Door\n{\nVERSION 3\nVAR BOOL open[1] DEFAULT=false\nVAR INT code[4]\n}\n",
        "odd_counts": "STATEDESC A\nVAR INT x[\nVAR INT y[5\u00e9\nVAR \u0131nt z[3][4]\n}\n".encode(),
    })  # fmt: skip


def responder_seeds() -> dict[str, bytes]:
    door = lb.door_responder().encode()
    return {
        "door": door,
        "no_states": lb.Responder(None, [], 3, 0, 9).encode(),
        "unlisted_class": lb.Responder(None, [lb.State([lb.Cmd(0x0200, b"")]), lb.State()]).encode(),
        "cut_inside_command": door[: len(door) // 2],
        "preamble_0x20": lb.door_responder(synched=lb.Synched(0x20)).encode(),
    }


def python_file_mod_seeds() -> dict[str, bytes]:
    return {
        "door_script": lb.door_script().encode(),
        "unknown_types": lb.door_script(params=[lb.Param(1, 0), lb.Param(2, -1), lb.Param(3, 25)]).encode(),
        "floats": lb.door_script(params=[lb.Param(i, 2, u32(w)) for i, w in enumerate(
            (0x00000001, 0x7F7FFFFF, 0x38D1B717, 0x5A0E1BCA, 0x80000000, 0x7FC00000, 0xFF800000))]).encode(),
    }  # fmt: skip


def message_seeds() -> dict[str, bytes]:
    msg = lb.Msg(lb.DOOR_RESPONDER, [lb.AVATAR, None])
    return {
        "msg_base": u8(0) + msg.encode(),
        "msg_with_callbacks": u8(1) + lb.with_callbacks(msg, [lb.callback(0x0250, msg), lb.callback(-1)]),
        "one_shots": u8(2) + lb.one_shots(("Push", lb.AVATAR, 1), ("", None, 2)),
        "bit_vector": u8(3) + lb.bit_vector(1, 2, 3),
        "first_word": u8(4) + lb.bit_vector(7, 8),
    }


def physical_seeds() -> dict[str, bytes]:
    small_hull = pb.CookedHull(pb.ring(33, 1.0), 2, 3, 2, 4, list_count=1, block_bytes=2, extra_count=5).encode()
    return {
        "box": pb.crate().encode(),
        "sphere": pb.ball().encode(),
        "plain_hull": pb.boulder(6, cooked=False).encode(),
        "cooked_hull": pb.crate(bounds=pb.HULL, shape=small_hull).encode(),
        "cooked_mesh_1": pb.door_blocker().encode(),
        "cooked_mesh_2": pb.terrain(4, 3).encode(),
        "cooked_mesh_4": pb.terrain(4, 3, flags=0x03, bounds=pb.PROXY).encode(),
        "plain_mesh": pb.terrain(shape=pb.plain_mesh(*pb.grid(3, 2))).encode(),
        "preamble_0x70": pb.crate(synched=pb.Synched(0x70, ["a"], ["b"])).encode(),
        "bounds_0": pb.crate(bounds=0).encode(),
    }


def mesh_shape_seeds() -> dict[str, bytes]:
    vertices, indices = pb.grid(3, 3)
    hull, mesh = u8(0), u8(1)  # the first byte picks the choice
    return {
        "plain_hull": hull + pb.plain_hull(vertices),
        "plain_mesh": mesh + pb.plain_mesh(vertices, indices),
        "cooked_hull_small": hull + pb.CookedHull(pb.ring(8, 1.0), suffix=pb.Suffix(3, -1.0)).encode(),
        "cooked_hull_large": hull + pb.CookedHull(pb.ring(33, 1.0), 2, 3, 2, 4, list_count=1).encode(),
        "cooked_mesh_1": mesh + pb.CookedMesh(vertices, indices, flags=0x1B).encode(),
        "cooked_mesh_2": mesh + pb.CookedMesh(vertices, indices, flags=0x10, table_max=300).encode(),
        "cooked_mesh_4": mesh + pb.CookedMesh(vertices, indices, flags=0x00, pair_table=0, last_table=0).encode(),
        "wrong_tag": hull + pb.CookedMesh(vertices, indices).encode(),
    }


TARGETS = {
    "fuzz_page": page_seeds,
    "fuzz_page_set": page_set_seeds,
    "fuzz_age": age_seeds,
    "fuzz_sdl": sdl_seeds,
    "fuzz_sdl_registry": sdl_seeds,
    "fuzz_responder": responder_seeds,
    "fuzz_python_file_mod": python_file_mod_seeds,
    "fuzz_message": message_seeds,
    "fuzz_physical": physical_seeds,
    "fuzz_mesh_shape": mesh_shape_seeds,
}


def main(argv: list[str]) -> int:
    if argv[1:] == ["--targets"]:
        print("\n".join(TARGETS))
        return 0
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    target = argv[2] if len(argv) == 3 else "fuzz_page"
    if target not in TARGETS:
        print(f"seeds.py: no seeds for {target}", file=sys.stderr)
        return 1
    os.makedirs(argv[1], exist_ok=True)
    for name, data in TARGETS[target]().items():
        with open(os.path.join(argv[1], f"seed_{name}"), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
