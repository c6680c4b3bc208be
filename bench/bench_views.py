#!/usr/bin/env python3
"""Typed views timed against plain-Python baselines run in the same process:

    obj.as_mipmap() on a 4 MiB texture     against  bytes(raw), raw a bytearray of the texture's bytes
    one read of that view's pixel_data     against  bytes(raw)
    [o.as_scene_object() for o in objects]  against  page.objects() alone, on a page of 100,000 scene objects

Each figure is the best of --repeat runs after one warm-up run, with the
cyclic garbage collector paused while timing. The script reports whether each
ratio meets its goal; it never fails because of a goal. It exits non-zero only
when the generated objects do not decode to what was written, because the
figures would then mean nothing.

    .venv/bin/python bench/bench_views.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import random
import sys
import time
from pathlib import Path

from timing import best_of, fmt_time, parse_arguments

import tessaly
from tessaly_testing import objects as ob
from tessaly_testing import pages

MIB = 1 << 20


def page_of(objects: list[tuple[str, int, bytes]]) -> bytes:
    """A page holding `objects` (name, class type, bytes) in one type group per class."""
    return pages.build_page([pages.Obj(*o) for o in objects], "Bench", "Views", class_versions=[])


def scene_object(n: int, rng: random.Random) -> tuple[str, bytes]:
    """A scene object as a large age stores many: interfaces, a few modifiers."""
    name = f"Object_{n:06d}" if rng.random() < 0.7 else f"Building_Wall_Section_{n:05d}_LOD{n % 4}"
    modifiers = [ob.Ref(f"{name}_Mod{m}", ob.PYTHON_FILE_MOD, 200_000 + m) for m in range(rng.choice((0, 0, 1, 2, 3)))]
    stored = ob.SceneObject(
        ob.Ref(name, ob.SCENE_OBJECT, n + 1),
        ob.Synched(0x50 if rng.random() < 0.1 else 0, ["kPos"], ["kVis"]),
        draw=ob.Ref(name, ob.DRAW_INTERFACE, n + 1) if rng.random() < 0.8 else None,
        coordinate=ob.Ref(name, ob.COORDINATE_INTERFACE, n + 1),
        modifiers=modifiers,
        scene_node=ob.Ref("Bench_District_Views", ob.SCENE_NODE, 1),
    )
    return name, stored.encode()


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time the typed views against baselines.", "small inputs", argv)
    rng = random.Random(args.seed)
    side, scene_count = (256, 2_000) if args.quick else (1024, 100_000)

    # A texture of side x side 32-bit pixels stored uncompressed: 4 MiB for 1024.
    texture = ob.Mipmap(ob.Ref("Terrain*1#0.hsm", ob.MIPMAP, 1), width=side, height=side, levels=1,
                        pixels=rng.randbytes(side * side * 4), compression=0, format=0)  # fmt: skip
    started = time.perf_counter()
    scenes = [scene_object(n, rng) for n in range(scene_count)]
    texture_page = tessaly.PrpFile.from_bytes(page_of([("Terrain*1#0.hsm", ob.MIPMAP, texture.encode())]))
    scene_page = tessaly.PrpFile.from_bytes(page_of([(name, ob.SCENE_OBJECT, data) for name, data in scenes]))
    generated = time.perf_counter() - started

    obj = texture_page.objects()[0]
    view = obj.as_mipmap()
    objects = scene_page.objects()
    if view.pixel_data != texture.pixels or [o.as_scene_object().name for o in objects] != [n for n, _ in scenes]:
        print("bench_views: the generated objects do not decode as written", file=sys.stderr)
        return 1

    raw = bytearray(obj.data)
    print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}")
    print(f"texture: {len(texture.pixels) / MIB:.1f} MiB of image bytes; page: {scene_count:,} scene objects, "
          f"{sum(len(d) for _, d in scenes) / MIB:.1f} MiB (generated in {generated:.2f} s)")  # fmt: skip
    print(f"best of {args.repeat} runs after one warm-up, collector paused\n")

    t_copy = best_of(lambda: bytes(raw), args.repeat)
    t_view = best_of(obj.as_mipmap, args.repeat)
    t_pixels = best_of(lambda: view.pixel_data, args.repeat)
    t_objects = best_of(scene_page.objects, args.repeat)
    t_scenes = best_of(lambda: [o.as_scene_object() for o in scene_page.objects()], args.repeat)

    rows = [
        ("obj.as_mipmap()", t_view, "bytes(raw)", t_copy, 1.2),
        ("view.pixel_data", t_pixels, "bytes(raw)", t_copy, 1.2),
        ("objects() + as_scene_object()", t_scenes, "page.objects()", t_objects, 10.0),
    ]
    header = f"{'operation':<31}{'time':>11}   {'baseline':<16}{'time':>11}{'ratio':>8}{'goal':>8}  met"
    print(header)
    print("-" * len(header))
    for operation, t, baseline, b, goal in rows:
        met = "-" if goal is None else ("yes" if t / b <= goal else "NO")
        goal_text = "-" if goal is None else f"<= {goal:.1f}"
        print(f"{operation:<31}{fmt_time(t):>11}   {baseline:<16}{fmt_time(b):>11}{t / b:8.2f}{goal_text:>8}  {met}")
    per_object = (t_scenes - t_objects) / scene_count
    print(f"\nas_scene_object() costs {per_object * 1e9:.0f} ns per object beyond listing it "
          f"({t_objects / scene_count * 1e9:.0f} ns per object to list)")  # fmt: skip
    missed = [op for op, t, _, b, goal in rows if goal is not None and t / b > goal]
    print(f"{3 - len(missed)} of 3 goals met" + (f"; missed: {', '.join(missed)}" if missed else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
