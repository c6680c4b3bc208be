#!/usr/bin/env python3
"""The physical view timed against a plain-Python baseline run in the same process:

    obj.as_physical() on a cooked triangle mesh of 200,000 vertices and
    400,000 triangles (4-byte indices, every optional table present)
                                            against  bytes(raw), raw a bytearray of the object's bytes
    one read of that view's vertices and indices (memoryviews over the view's
    own arrays: no copy, so a tiny fraction of the baseline)
                                            against  bytes(raw)

Each figure is the best of --repeat runs after one warm-up run, with the
cyclic garbage collector paused while timing. The script prints the ratio and
the throughput of both; it exits non-zero only when the generated object does
not decode to what was written, because the figures would then mean nothing.

    .venv/bin/python bench/bench_physical.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import sys
import time
from array import array
from pathlib import Path

from timing import best_of, fmt_time, parse_arguments

import tessaly
from tessaly_testing import pages
from tessaly_testing import physics as pb

MB = 1e6


def terrain_mesh(columns: int, rows: int, triangles: int) -> pb.CookedMesh:
    """A height field of columns x rows vertices and `triangles` triangles over its cells,
    cooked with 4-byte indices and every optional table."""
    vertices = [(c * 0.5, r * 0.5, ((c * 7 + r * 13) % 17) * 0.1) for r in range(rows) for c in range(columns)]
    cells = (columns - 1) * (rows - 1)
    indices = array("I")
    for t in range(triangles):
        cell = (t // 2) % cells
        a = (cell // (columns - 1)) * columns + cell % (columns - 1)
        indices.extend((a, a + 1, a + columns) if t % 2 == 0 else (a + 1, a + columns + 1, a + columns))
    return pb.CookedMesh(vertices, list(indices), flags=0x03, remap_max=triangles, pair_table=1, table_max=300,
                         last_table=1)  # fmt: skip


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time the physical view against a baseline.", "a small mesh", argv, seed=None)
    columns, rows, triangles = (50, 40, 4_000) if args.quick else (500, 400, 400_000)

    started = time.perf_counter()
    mesh = terrain_mesh(columns, rows, triangles)
    stored = pb.terrain(shape=mesh.encode(), self_key=pb.Ref("Terrain_Collision", pb.PHYSICAL, 1)).encode()
    page_bytes = pages.build_page([pages.Obj("Terrain_Collision", pb.PHYSICAL, stored)])
    page = tessaly.PrpFile.from_bytes(page_bytes)
    generated = time.perf_counter() - started

    obj = page.objects()[0]
    view = obj.as_physical()
    expected = ("Terrain_Collision", "Explicit", columns * rows, triangles)
    if (view.name, view.bounds_type, view.num_verts, view.num_faces) != expected:
        print(f"bench_physical: the generated physical decodes as {view!r}, not as written", file=sys.stderr)
        return 1

    raw = bytearray(obj.data)
    size = len(raw)
    print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}")
    print(f"physical: cooked mesh of {columns * rows:,} vertices and {triangles:,} triangles, "
          f"{size / MB:.2f} MB (generated in {generated:.2f} s)")  # fmt: skip
    print(f"best of {args.repeat} runs after one warm-up, collector paused\n")

    t_copy = best_of(lambda: bytes(raw), args.repeat)
    t_view = best_of(obj.as_physical, args.repeat)
    t_arrays = best_of(lambda: (view.vertices, view.indices), args.repeat)

    header = f"{'operation':<20}{'time':>11}{'MB/s':>10}   {'baseline':<12}{'time':>11}{'MB/s':>10}{'ratio':>8}"
    print(header)
    print("-" * len(header))
    print(f"{'obj.as_physical()':<20}{fmt_time(t_view):>11}{size / MB / t_view:10.0f}   {'bytes(raw)':<12}"
          f"{fmt_time(t_copy):>11}{size / MB / t_copy:10.0f}{t_view / t_copy:8.2f}")  # fmt: skip
    print(f"{'vertices, indices':<20}{fmt_time(t_arrays):>11}{'':>10}   {'bytes(raw)':<12}"
          f"{fmt_time(t_copy):>11}{size / MB / t_copy:10.0f}{t_arrays / t_copy:8.4f}")  # fmt: skip
    return 0


if __name__ == "__main__":
    sys.exit(main())
