#!/usr/bin/env python3
"""Sets of pages, timed against what a script would do without them, in one run:

    PageSet.load_directory(folder)   against  PrpFile.load(path) for each page, one after the other
    the reverse index of one page     against  view() on every object of the page in a Python loop
    tessaly check folder              against  PageSet.load_directory(folder) + the reverse index

over a folder of 100 realistic pages of about 1 MiB and a realistic page of
10,000 objects (the mix of bench_mix: mostly scene objects, layers and
materials, with physicals, sounds, Python file modifiers, responders and
small textures). It also reports the memory the index takes per reference.

Each figure is the best of --repeat runs after one warm-up run, with the
cyclic garbage collector paused while timing. The script reports whether
each ratio meets its goal; it never fails because of a goal.

    .venv/bin/python bench/bench_page_set.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import contextlib
import io
import os
import random
import sys
import tempfile
import time
from pathlib import Path

from bench_mix import MIX
from timing import best_of, fmt_time, parse_arguments

import tessaly
from tessaly_cli.main import main as tessaly_main
from tessaly_testing.pages import Obj, build_page

LOAD_GOAL = 0.6  # 0.5 is the limit on two cores
INDEX_GOAL = 0.5
CHECK_GOAL = 1.5
MEMORY_GOAL = 48


def mixed_objects(count: int, rng: random.Random) -> list[Obj]:
    planned = []
    for share, _, make in MIX:
        for _ in range(count * share // 100):
            name, class_type, data = make(len(planned), rng)
            planned.append(Obj(name, class_type, data, object_id=len(planned) + 1))
    rng.shuffle(planned)
    return planned


def row(operation: str, t: float, baseline: str, t_base: float, goal: float) -> bool:
    ratio = t / t_base
    met = ratio <= goal
    print(f"{operation:<34}{fmt_time(t):>11}   {baseline:<34}{fmt_time(t_base):>11}{ratio:8.2f}"
          f"{'<= ' + format(goal, '.1f'):>8}  {'yes' if met else 'NO'}")  # fmt: skip
    return met


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time page sets against loading pages one by one and a loop of views.", "10 pages", argv)
    rng = random.Random(args.seed)
    page_count = 10 if args.quick else 100
    started = time.perf_counter()
    # About 1 MiB a page: the mix averages some 0.4 KiB an object.
    per_page = mixed_objects(2_600, rng)
    big_page = build_page(mixed_objects(1_000 if args.quick else 10_000, rng), "Bench", "District_Mix")
    generated = time.perf_counter() - started

    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp) / "dat"
        folder.mkdir()
        sizes = 0
        for p in range(page_count):
            data = build_page(per_page, "Bench", f"District_{p:03d}", sequence_number=0x10021 + p)
            (folder / f"Bench_District_{p:03d}.prp").write_bytes(data)
            sizes += len(data)
        paths = sorted(str(p) for p in folder.iterdir())
        page = tessaly.PrpFile.from_bytes(big_page)

        print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}, {os.cpu_count()} cores")
        print(f"folder: {page_count} pages of {sizes / page_count / (1 << 20):.2f} MiB, {len(per_page):,} objects "
              f"each; page: {len(page):,} objects, {len(big_page) / (1 << 20):.1f} MiB "
              f"(generated in {generated:.2f} s)")  # fmt: skip
        print(f"best of {args.repeat} runs after one warm-up, collector paused\n")

        def load_set() -> tessaly.PageSet:
            return tessaly.PageSet.load_directory(folder)

        def load_each() -> list[tessaly.PrpFile]:
            return [tessaly.PrpFile.load(p) for p in paths]

        def build_index() -> tuple[int, int]:
            return tessaly.PageSet([page])._index_size()

        def view_loop() -> list[object]:
            return [o.view() for o in page]

        def load_and_index() -> tuple[int, int]:
            return tessaly.PageSet.load_directory(folder)._index_size()

        def check() -> int:
            with contextlib.redirect_stdout(io.StringIO()):
                return tessaly_main(["check", str(folder)])

        t_load, t_each = best_of(load_set, args.repeat), best_of(load_each, args.repeat)
        t_index, t_views = best_of(build_index, args.repeat), best_of(view_loop, args.repeat)
        t_check, t_set = best_of(check, args.repeat), best_of(load_and_index, args.repeat)
        references, size = build_index()

    header = f"{'operation':<34}{'time':>11}   {'baseline':<34}{'time':>11}{'ratio':>8}{'goal':>8}  met"
    print(header)
    print("-" * len(header))
    met = [
        row("PageSet.load_directory", t_load, "PrpFile.load, one after the other", t_each, LOAD_GOAL),
        row("reverse index of the page", t_index, "view() of every object, in Python", t_views, INDEX_GOAL),
        row("tessaly check FOLDER", t_check, "load_directory + reverse index", t_set, CHECK_GOAL),
    ]
    per_reference = size / max(references, 1)
    met.append(per_reference <= MEMORY_GOAL)
    print(f"\nindex memory: {size:,} bytes for {references:,} references: {per_reference:.1f} bytes a reference "
          f"(goal <= {MEMORY_GOAL}: {'yes' if met[-1] else 'NO'})")  # fmt: skip
    print(f"{sum(met)} of {len(met)} goals met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
