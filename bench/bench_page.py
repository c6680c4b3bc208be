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

    .venv/bin/python bench/bench_page.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import gc
import math
import os
import random
import sys
import tempfile
import time
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path

from timing import parse_arguments

import tessaly
from tessaly_testing import pages
from tessaly_testing.packing import u16, u32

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


@dataclass(slots=True)
class PlannedObject:
    """One object to generate: its key fields and the length of its bytes."""

    class_type: int
    name: bytes
    size: int
    load_mask: int = 0xFF
    clone_id: int = 0
    clone_player_id: int = 0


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


def plan_objects(rng: random.Random, families: int, large_textures: int, large_size: int) -> list[list[PlannedObject]]:
    """The objects of the page, one list per class type (in the order their groups are written)."""
    uniform = rng.random

    def size(low: int, high: int) -> int:
        return low + int(uniform() * (high - low + 1))

    scene, coord, draw, material, layer, mipmap = [], [], [], [], [], []
    for n in range(families):
        base = _name(rng, n)
        mask = 0xFF if uniform() < 0.98 else rng.choice((0x00, 0x0F, 0xF0))
        scene.append(PlannedObject(SCENE_OBJECT, base, size(60, 320), load_mask=mask))
        coord.append(PlannedObject(COORDINATE_INTERFACE, base + b"_CI", size(190, 270)))
        if uniform() < 0.8:
            draw.append(PlannedObject(DRAW_INTERFACE, base + b"_DI", size(40, 120)))
        if uniform() < 0.5:
            material.append(PlannedObject(MATERIAL, base + b"_Mat", size(40, 200)))
            for n_layer in range(1 + int(uniform() * 1.7)):
                clone = (size(1, 40), size(1, 5000)) if uniform() < 0.01 else (0, 0)
                name = base + b"_Layer%d" % n_layer
                layer.append(PlannedObject(LAYER, name, size(150, 260), clone_id=clone[0], clone_player_id=clone[1]))
        if n % 200 == 0:
            mipmap.append(PlannedObject(MIPMAP, base + b"*4#0.hsm", size(1024, 64 * 1024)))
    for n in range(large_textures):
        mipmap.append(PlannedObject(MIPMAP, b"Terrain_Atlas_%02d*1#0.hsm" % n, large_size + size(0, 4095)))
    return [scene, coord, draw, material, layer, mipmap]


def build_page(groups: list[list[PlannedObject]], rng: random.Random) -> bytes:
    """The page bytes: header, object bytes group by group, then one type group per class."""
    data_start = pages.header_length(AGE_NAME, PAGE_NAME, class_versions=CLASS_VERSIONS)
    largest = max((s.size for g in groups for s in g), default=0)
    # Object bodies are slices of one random pool; each starts with its 2-byte class prefix.
    pool = memoryview(rng.randbytes(largest + 4096))
    region: list[bytes | memoryview] = []
    index: list[bytes] = [u32(sum(1 for g in groups if g))]
    offset = data_start
    object_id = 0
    for group in groups:
        if not group:
            continue
        keys: list[pages.Key] = []
        prefix = u16(group[0].class_type)
        for planned in group:
            object_id += 1
            keys.append(
                pages.Key(
                    planned.name.decode(), planned.class_type, object_id=object_id,
                    location_sequence=LOCATION_SEQUENCE, load_mask=planned.load_mask, clone_id=planned.clone_id,
                    clone_player_id=planned.clone_player_id, data_offset=offset, data_len=planned.size,
                )
            )  # fmt: skip
            start = (object_id * 2_654_435_761) & 4095  # scatter the bodies over the pool
            region.append(prefix)
            region.append(pool[start : start + planned.size - 2])
            offset += planned.size
        index.append(pages.Group(group[0].class_type, keys).encode())
    head = pages.header(AGE_NAME, PAGE_NAME, data_start=data_start, index_start=offset, class_versions=CLASS_VERSIONS)
    return b"".join([head, *region, *index])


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
    args = parse_arguments(
        "Time page loading, listing and writing against baselines.", "a small page", argv, seed_help="page generator"
    )

    if args.quick:
        families, large_textures, large_size = 1_500, 2, 256 * 1024
    else:
        families, large_textures, large_size = 62_000, 8, 4 * MIB

    rng = random.Random(args.seed)
    started = time.perf_counter()
    groups = plan_objects(rng, families, large_textures, large_size)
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
        rows.append(Row("PrpFile.load(path)", t, "open(path, 'rb').read()", b, 1.1))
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
