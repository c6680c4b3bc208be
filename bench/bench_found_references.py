#!/usr/bin/env python3
"""Looking through objects without a view for the keys of a set, timed against zlib.crc32 of
the same bytes, in one run:

    the reverse index of a page of 64 MiB whose objects have no view   against  zlib.crc32 of their bytes

The page holds 1,024 objects of 64 KiB (fewer than the 2,048 objects from which the index is built
on every core, so it is built on one: one core, one run, as crc32 runs). Two kinds of contents:

    realistic   what such objects hold: runs of floats (vertices, matrices), small integers and
                flags, zeros, a few names, and now and then a key of the set or a near miss (a key
                of another age's page, of no object, or one cut short)
    random      random bytes

The set's other pages are those of one age (nine more locations, 0x00010022 to 0x0001002A), so that
the byte ranges of its locations are an age's. Each figure is the best of --repeat runs after one
warm-up run, an operation and its baseline in turn. The script reports whether each ratio meets
its goal (at most 1.0); it exits non-zero only when the keys it stored are not all found, as the
figures would then mean nothing.

    .venv/bin/python bench/bench_found_references.py [--quick] [--repeat N] [--seed N]    (after ./dev example)
"""

from __future__ import annotations

import random
import struct
import sys
import zlib

from timing import best_interleaved, fmt_time, parse_arguments

import tessaly
from tessaly_testing import objects as ob
from tessaly_testing.objects import Ref
from tessaly_testing.pages import Obj, build_page

GOAL = 1.0
DRAW_INTERFACE = 0x0016  # a class without a view
AGE = [0x00010021 + n for n in range(10)]


def near_miss(key: Ref, rng: random.Random) -> bytes:
    """A key of another age's page, one of no object, or one cut short."""
    other_age = Ref(key.name, key.class_type, key.object_id, 0x00050021)
    no_object = Ref(key.name, key.class_type, key.object_id + 100_000, key.location_sequence)
    return rng.choice((other_age.encode(), no_object.encode(), key.encode()[:-3] + bytes(3)))


def realistic(size: int, keys: list[Ref], rng: random.Random) -> tuple[bytes, int]:
    """About `size` bytes such as an object without a view holds, and how many keys of the set they hold."""
    out = bytearray()
    stored = 0
    while len(out) < size:
        kind = rng.random()
        if kind < 0.45:  # vertices, normals, matrices
            out += struct.pack("<48f", *(rng.uniform(-100, 100) for _ in range(48)))
        elif kind < 0.7:  # counts, flags, indices
            words = (rng.choice((0, 1, 2, 3, 0x21, 0x10000, rng.randrange(1 << 16))) for _ in range(32))
            out += struct.pack("<32I", *words)
        elif kind < 0.85:
            out += bytes(rng.randrange(16, 256))
        elif kind < 0.95:
            out += ob.safe_string(f"Prop_{rng.randrange(10_000):05d}_Section")
        elif kind < 0.98:
            out += rng.choice(keys).encode()
            stored += 1
        else:
            out += near_miss(rng.choice(keys), rng)
    return bytes(out), stored


def pages_of(objects: int, size: int, contents: str, rng: random.Random) -> tuple[list[tessaly.PrpFile], int]:
    """The page of `objects` objects of about `size` bytes and the age's other pages, and the keys stored."""
    keys = [Ref(f"Thing_{n}", ob.MATERIAL, 1, location) for n, location in enumerate(AGE[1:])]
    others = [
        tessaly.PrpFile.from_bytes(
            build_page([Obj(k.name, ob.MATERIAL, ob.Material(k).encode(), 1)], page=f"Page{n}",
                       sequence_number=k.location_sequence)
        )
        for n, k in enumerate(keys)
    ]  # fmt: skip
    stored = 0
    items = []
    for n in range(objects):
        own = Ref(f"Draw_{n:05d}", DRAW_INTERFACE, n + 1, AGE[0])
        if contents == "realistic":
            body, count = realistic(size, keys, rng)
            stored += count
        else:
            body = rng.randbytes(size)
        items.append(Obj(own.name, DRAW_INTERFACE, ob.u16(DRAW_INTERFACE) + own.encode() + body, n + 1))
    page = tessaly.PrpFile.from_bytes(build_page(items, sequence_number=AGE[0]))
    return [page, *others], stored


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time looking through objects without a view against zlib.crc32.", "4 MiB", argv)
    rng = random.Random(args.seed)
    objects, size = (64, 64 * 1024) if args.quick else (1024, 64 * 1024)
    failed = False
    print(f"{objects} objects of {size // 1024} KiB without a view, in a set of {len(AGE)} pages; one core")
    for contents in ("realistic", "random"):
        pages, stored = pages_of(objects, size, contents, rng)
        data = b"".join(obj.data for obj in pages[0])
        found = tessaly.PageSet(pages)._index_size()[0]
        if found < stored:  # a key met by chance among the other bytes counts too
            print(f"  {contents}: {found} references found of the {stored} stored", file=sys.stderr)
            failed = True
        t_index, t_crc = best_interleaved(
            [lambda p=pages: tessaly.PageSet(p)._index_size(), lambda d=data: zlib.crc32(d)], args.repeat
        )
        verdict = "meets" if t_index <= GOAL * t_crc else "MISSES"
        print(
            f"  {contents:9}  index {fmt_time(t_index)}  crc32 {fmt_time(t_crc)}  ratio {t_index / t_crc:5.2f}"
            f" ({verdict} the goal of {GOAL}; {len(data) >> 20} MiB, {found} references)"
        )
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
