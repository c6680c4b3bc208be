#!/usr/bin/env python3
"""Page loading, listing and writing, timed against plain-Python baselines.

Generates a large resource page (several hundred thousand keys of the usual
scene classes, most objects small, a few large textures), writes it to a
temporary file and times each operation against a baseline run in the same
process:

    PrpFile.load(path)        against  open(path, 'rb').read()
    PrpFile.from_bytes(data)  against  bytearray(data)
    PrpFile.objects()         against  as many instances of a three-slot class
    PrpFile.to_bytes()        against  bytearray(data)

Each figure is the best of --repeat runs after one warm-up run, with the
cyclic garbage collector paused while timing (as timeit does). The script
reports whether each ratio meets its goal; it never fails because of a goal.
It exits non-zero only when the generated page does not read back as written,
because the figures would then mean nothing.

    PYTHONPATH=<dir of the built module> python3 bench/bench_page.py [--quick] [--repeat N]
"""

from __future__ import annotations

import argparse
import gc
import math
import os
import random
import struct
import sys
import tempfile
import time
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path


from tessaly_testing import pages

import tessaly

SCENE_OBJECT = 0x0001
MIPMAP = 0x0004
LAYER = 0x0006
MATERIAL = 0x0007
COORDINATE_INTERFACE = 0x0015
DRAW_INTERFACE = 0x0016

LOCATION_SEQUENCE = 0x10021
AGE_NAME = "Benchmark"
PAGE_NAME = "District_Large"
CLASS_VERSIONS = [(SCENE_OBJECT, 5), (MIPMAP, 2), (LAYER, 3), (MATERIAL, 2), (COORDINATE_INTERFACE, 1)]

MIB = 1 << 20


# --- page generation ----------------------------------------------------------------------------------

# Key record pieces (see pages.Key.encode): contents, location sequence, location flags,
# [load mask], class type, object id, safe string word; then [clone id, reserved, clone player id],
# data offset, data length.
_KEY_HEAD = struct.Struct("<BIHHIH")
_KEY_HEAD_MASK = struct.Struct("<BIHBHIH")
_KEY_TAIL = struct.Struct("<II")
_KEY_TAIL_CLONE = struct.Struct("<HHIII")
_GROUP_HEAD = struct.Struct("<HIBI")
_COMPLEMENT = bytes(range(255, -1, -1))


@dataclass(slots=True)
class Spec:
    """One object to generate: its key fields and the length of its bytes."""

    class_type: int
    name: bytes
    size: int
    load_mask: int = 0xFF
    clone_id: int = 0
    clone_player_id: int = 0


def encode_key(spec: Spec, object_id: int, data_offset: int) -> bytes:
    """The key record of `spec`, laid out as pages.Key.encode lays it out."""
    word = 0xF000 | len(spec.name)
    has_mask = spec.load_mask != 0xFF
    has_clone = bool(spec.clone_id or spec.clone_player_id)
    contents = (0x02 if has_mask else 0) | (0x01 if has_clone else 0)
    if has_mask:
        head = _KEY_HEAD_MASK.pack(
            contents, LOCATION_SEQUENCE, 0, spec.load_mask, spec.class_type, object_id, word
        )
    else:
        head = _KEY_HEAD.pack(contents, LOCATION_SEQUENCE, 0, spec.class_type, object_id, word)
    if has_clone:
        tail = _KEY_TAIL_CLONE.pack(spec.clone_id, 0, spec.clone_player_id, data_offset, spec.size)
    else:
        tail = _KEY_TAIL.pack(data_offset, spec.size)
    return head + spec.name.translate(_COMPLEMENT) + tail


def _name(rng: random.Random, n: int) -> bytes:
    """An object name: mostly short and numbered, some long, a few outside ASCII."""
    style = rng.random()
    if style < 0.55:
        text = f"Object_{n:06d}"
    elif style < 0.75:
        text = f"Obj{n}"
    elif style < 0.93:
        text = f"Building_Wall_Section_{n:05d}_LOD{n % 4}"
    elif style < 0.99:
        text = f"Prop_{n}_{rng.choice(('Lamp', 'Crate', 'Door', 'Bookshelf_Tall', 'Rock'))}"
    else:
        text = f"Détail_Überhang_{n}"
    return text.encode()


def plan_objects(rng: random.Random, families: int, large_textures: int, large_size: int) -> list[list[Spec]]:
    """The objects of the page, one list per class type (in the order their groups are written)."""
    uniform = rng.random

    def size(low: int, high: int) -> int:
        return low + int(uniform() * (high - low + 1))

    scene, coord, draw, material, layer, mipmap = [], [], [], [], [], []
    for n in range(families):
        base = _name(rng, n)
        mask = 0xFF if uniform() < 0.98 else rng.choice((0x00, 0x0F, 0xF0))
        scene.append(Spec(SCENE_OBJECT, base, size(60, 320), load_mask=mask))
        coord.append(Spec(COORDINATE_INTERFACE, base + b"_CI", size(190, 270)))
        if uniform() < 0.8:
            draw.append(Spec(DRAW_INTERFACE, base + b"_DI", size(40, 120)))
        if uniform() < 0.5:
            material.append(Spec(MATERIAL, base + b"_Mat", size(40, 200)))
            for n_layer in range(1 + int(uniform() * 1.7)):
                clone = (size(1, 40), size(1, 5000)) if uniform() < 0.01 else (0, 0)
                name = base + b"_Layer%d" % n_layer
                layer.append(Spec(LAYER, name, size(150, 260), clone_id=clone[0], clone_player_id=clone[1]))
        if n % 200 == 0:
            mipmap.append(Spec(MIPMAP, base + b"*4#0.hsm", size(1024, 64 * 1024)))
    for n in range(large_textures):
        mipmap.append(Spec(MIPMAP, b"Terrain_Atlas_%02d*1#0.hsm" % n, large_size + size(0, 4095)))
    return [scene, coord, draw, material, layer, mipmap]


def build_page(groups: list[list[Spec]], rng: random.Random) -> bytes:
    """The page bytes: header, object bytes group by group, then one type group per class."""
    data_start = pages.header_length(AGE_NAME, PAGE_NAME, class_versions=CLASS_VERSIONS)
    largest = max((s.size for g in groups for s in g), default=0)
    # Object bodies are slices of one random pool; each starts with its 2-byte class prefix.
    pool = memoryview(rng.randbytes(largest + 4096))
    region: list[bytes | memoryview] = []
    index: list[bytes] = [struct.pack("<I", sum(1 for g in groups if g))]
    offset = data_start
    object_id = 0
    for group in groups:
        if not group:
            continue
        keys: list[bytes] = []
        prefix = struct.pack("<H", group[0].class_type)
        for spec in group:
            object_id += 1
            keys.append(encode_key(spec, object_id, offset))
            start = (object_id * 2_654_435_761) & 4095  # scatter the bodies over the pool
            region.append(prefix)
            region.append(pool[start : start + spec.size - 2])
            offset += spec.size
        body = b"".join(keys)
        index.append(_GROUP_HEAD.pack(group[0].class_type, 5 + len(body), 0, len(keys)))
        index.append(body)
    head = pages.header(
        AGE_NAME, PAGE_NAME, data_start=data_start, index_start=offset, class_versions=CLASS_VERSIONS
    )
    return b"".join([head, *region, *index])


def check_encoder(groups: list[list[Spec]]) -> None:
    """The local key encoder agrees with the test builder on every kind of key in the page."""
    seen: set[tuple[int, bool, bool]] = set()
    for group in groups:
        for spec in group:
            kind = (spec.class_type, spec.load_mask != 0xFF, bool(spec.clone_id or spec.clone_player_id))
            if kind in seen:
                continue
            seen.add(kind)
            reference = pages.Key(
                spec.name.decode(), spec.class_type, object_id=77, location_sequence=LOCATION_SEQUENCE,
                load_mask=spec.load_mask, clone_id=spec.clone_id, clone_player_id=spec.clone_player_id,
                data_offset=1234, data_len=spec.size,
            ).encode()
            if encode_key(spec, 77, 1234) != reference:
                raise SystemExit(f"bench_page: key encoder disagrees with the builder for {spec}")


# --- timing -------------------------------------------------------------------------------------------


def best_pair(first: Callable[[], object], second: Callable[[], object], repeat: int) -> tuple[float, float]:
    """Best times of two callables, run alternately (one warm-up each) with the collector paused."""
    for fn in (first, second):
        fn()
    best = [math.inf, math.inf]
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeat):
            for slot, fn in enumerate((first, second)):
                start = time.perf_counter()
                result = fn()
                elapsed = time.perf_counter() - start
                del result  # released outside the timed span, for both sides alike
                best[slot] = min(best[slot], elapsed)
    finally:
        if was_enabled:
            gc.enable()
    return best[0], best[1]


class Triple:
    __slots__ = ("a", "b", "c")

    def __init__(self, a: object, b: object, c: object) -> None:
        self.a = a
        self.b = b
        self.c = c


def make_triples(count: int) -> Callable[[], list[Triple]]:
    def run() -> list[Triple]:
        return [Triple(n, None, 0) for n in range(count)]

    return run


def read_file(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


@dataclass
class Row:
    operation: str
    time: float
    baseline: str
    baseline_time: float
    goal: float

    @property
    def ratio(self) -> float:
        return self.time / self.baseline_time


def fmt_time(seconds: float) -> str:
    if seconds >= 1:
        return f"{seconds:8.3f} s "
    if seconds >= 1e-3:
        return f"{seconds * 1e3:8.2f} ms"
    return f"{seconds * 1e6:8.1f} us"


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Time page loading, listing and writing against baselines.")
    parser.add_argument("--quick", action="store_true", help="a small page (smoke run)")
    parser.add_argument(
        "--repeat", type=int, default=7, metavar="N", help="timed runs per figure (default 7)"
    )
    parser.add_argument("--seed", type=int, default=20240601, help="seed of the page generator")
    args = parser.parse_args(argv)
    if args.repeat < 1:
        parser.error("--repeat must be at least 1")

    if args.quick:
        families, large_textures, large_size = 1_500, 2, 256 * 1024
    else:
        families, large_textures, large_size = 62_000, 8, 4 * MIB

    rng = random.Random(args.seed)
    started = time.perf_counter()
    groups = plan_objects(rng, families, large_textures, large_size)
    check_encoder(groups)
    data = build_page(groups, rng)
    generated = time.perf_counter() - started
    key_count = sum(len(g) for g in groups)

    with tempfile.TemporaryDirectory(prefix="tessaly-bench-") as tmp:
        path = os.path.join(tmp, f"{AGE_NAME}_District_{PAGE_NAME}.prp")
        with open(path, "wb") as f:
            f.write(data)

        # The page must read back as written, or the figures below would time something else.
        page = tessaly.PrpFile.load(path)
        problems = []
        if len(page) != key_count:
            problems.append(f"{len(page)} keys read, {key_count} written")
        if page.to_bytes() != data:
            problems.append("to_bytes() differs from the file")
        if problems:
            problem = "; ".join(problems)
            print(f"bench_page: the generated page does not read back: {problem}", file=sys.stderr)
            return 1

        print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}")
        print(
            f"page: {len(data) / MIB:.1f} MiB, {key_count:,} keys in {sum(1 for g in groups if g)} groups, "
            f"index {(len(data) - page.header.index_start) / MIB:.1f} MiB (generated in {generated:.2f} s)"
        )
        print(f"best of {args.repeat} runs after one warm-up, collector paused\n")

        rows: list[Row] = []
        t, b = best_pair(lambda: tessaly.PrpFile.load(path), lambda: read_file(path), args.repeat)
        rows.append(Row("PrpFile.load(path)", t, "open(path, 'rb').read()", b, 1.2))
        t, b = best_pair(lambda: tessaly.PrpFile.from_bytes(data), lambda: bytearray(data), args.repeat)
        rows.append(Row("PrpFile.from_bytes(data)", t, "bytearray(data)", b, 1.5))
        t, b = best_pair(page.objects, make_triples(len(page)), args.repeat)
        rows.append(Row("page.objects()", t, f"{len(page):,} x Triple(a, b, c)", b, 0.5))
        t, b = best_pair(page.to_bytes, lambda: bytearray(data), args.repeat)
        rows.append(Row("page.to_bytes()", t, "bytearray(data)", b, 2.0))

    header = f"{'operation':<26}{'time':>11}   {'baseline':<30}{'time':>11}{'ratio':>8}{'goal':>8}  met"
    if args.quick:
        print("small page: a smoke run; the goals refer to the full-size page\n")
    print(header)
    print("-" * len(header))
    for row in rows:
        met = "yes" if row.ratio <= row.goal else "NO"
        print(
            f"{row.operation:<26}{fmt_time(row.time):>11}   {row.baseline:<30}"
            f"{fmt_time(row.baseline_time):>11}{row.ratio:8.2f}{'<= ' + format(row.goal, '.1f'):>8}  {met}"
        )
    extra = [(row.time - row.baseline_time) / len(page) * 1e9 for row in rows[:2]]
    print(f"\nbeyond the baseline, per key: load {extra[0]:.0f} ns, from_bytes {extra[1]:.0f} ns")
    missed = [row.operation for row in rows if row.ratio > row.goal]
    summary = f"{len(rows) - len(missed)} of {len(rows)} goals met"
    print(summary + (f"; missed: {', '.join(missed)}" if missed else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
