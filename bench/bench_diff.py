#!/usr/bin/env python3
"""`tessaly diff`'s comparison of two versions of a generated install, timed against loading both:

    diff old new               against  loading both installs' sets, age by age
    diff old new --textures    against  the same

The install is one age of 100 realistic pages (bench_page_set's districts, about 1 MiB and 4,200
objects each) in its dat folder, with its .age file; the new version has 1% of its objects, drawn at
random, changed in one byte of their last sixteen (a key's name, a colour, a texture's pixels, a raw
object's bytes). Loading is what the diff loads, both installs age by age through
page_sets.each_age. The goals: at most 1.5 times the loading, and 2 times with --textures.

Each figure is the best of --repeat runs after one warm-up run, with the cyclic garbage collector
paused, an operation and its baseline run in turn. The script reports whether each ratio meets its goal;
it never fails because of a goal. It exits non-zero only when the diff does not find the changes made.

    .venv/bin/python bench/bench_diff.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import os
import random
import sys
import tempfile
import time
from pathlib import Path

from bench_page_set import district
from timing import best_interleaved, fmt_time, parse_arguments

import tessaly
from tessaly_cli.diff.compare import Options, compare
from tessaly_cli.diff.sides import load_side
from tessaly_cli.page_sets import each_age
from tessaly_testing.pages import Obj, build_page

DIFF_GOAL = 1.5
TEXTURES_GOAL = 2.0
CHANGED = 0.01
AGE = "Bench"


def changed(obj: Obj, rng: random.Random) -> Obj:
    data = bytearray(obj.data)
    at = len(data) - 1 - rng.randrange(min(16, len(data) - 2))
    data[at] ^= 0x5A
    return Obj(obj.name, obj.class_type, bytes(data), obj.object_id)


def write_versions(root: Path, page_count: int, rng: random.Random) -> int:
    """Both versions into root/old and root/new; returns how many objects the new one changes."""
    count = 0
    age = "SequencePrefix=1\n" + "".join(f"Page=Block{p:03d},{p}\n" for p in range(page_count))
    for version in ("old", "new"):
        (root / version / "dat").mkdir(parents=True)
        (root / version / "dat" / f"{AGE}.age").write_text(age)
    for p in range(page_count):
        location = 0x10021 + p
        objects = district(4_200, location, rng)
        new = [changed(o, rng) if rng.random() < CHANGED else o for o in objects]
        count += sum(a is not b for a, b in zip(objects, new, strict=True))
        for version, listed in (("old", objects), ("new", new)):
            page = build_page(listed, AGE, f"Block{p:03d}", sequence_number=location)
            (root / version / "dat" / f"{AGE}_District_Block{p:03d}.prp").write_bytes(page)
    return count


def row(operation: str, t: float, baseline: str, t_base: float, goal: float) -> bool:
    ratio = t / t_base
    met = ratio <= goal
    print(f"{operation:<28}{fmt_time(t):>11}   {baseline:<22}{fmt_time(t_base):>11}{ratio:8.2f}"
          f"{'<= ' + format(goal, '.1f'):>8}  {'yes' if met else 'NO'}")  # fmt: skip
    return met


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time tessaly diff against loading both sides.", "10 pages", argv)
    rng = random.Random(args.seed)
    page_count = 10 if args.quick else 100
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        started = time.perf_counter()
        made = write_versions(root, page_count, rng)
        generated = time.perf_counter() - started
        old, new = str(root / "old"), str(root / "new")
        found = len(compare(load_side(old), load_side(new)))
        if found == 0 or found > made:
            print(f"bench_diff: {made} objects changed, the diff found {found} changes", file=sys.stderr)
            return 1

        print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}, {os.cpu_count()} cores")
        print(f"two versions of {page_count} pages of 4,200 objects; {made:,} objects changed, {found:,} changes "
              f"found (generated in {generated:.2f} s)")  # fmt: skip
        print(f"best of {args.repeat} runs after one warm-up, each beside its baseline, collector paused; "
              f"load average {os.getloadavg()[0]:.2f}\n")  # fmt: skip

        def load_both() -> list[int]:  # as the diff loads them: age by age, through each_age
            return [len(loaded.pages) for side in (old, new) for loaded in each_age(side)]

        def load_whole() -> tuple[tessaly.PageSet, tessaly.PageSet]:
            return tessaly.PageSet.load_install(old), tessaly.PageSet.load_install(new)

        def diff(options: Options) -> object:
            return compare(load_side(old), load_side(new), options)

        def same() -> object:
            return compare(load_side(old), load_side(old))

        t_load, t_diff, t_textures, t_same, t_whole = best_interleaved(
            [load_both, lambda: diff(Options()), lambda: diff(Options(textures=True)), same, load_whole], args.repeat
        )
        met = row("diff old new", t_diff, "loading both", t_load, DIFF_GOAL)
        met &= row("diff old new --textures", t_textures, "loading both", t_load, TEXTURES_GOAL)
        # Not a goal: what the pages that are the same cost, the matching and comparing of every object.
        print(f"{'diff old old':<28}{fmt_time(t_same):>11}   {'loading both':<22}{fmt_time(t_load):>11}"
              f"{t_same / t_load:8.2f}")  # fmt: skip
        print(f"{'per change':<28}{fmt_time((t_diff - t_same) / found):>11}")
        print(f"{'loading both as one set':<28}{fmt_time(t_whole):>11}   (PageSet.load_install; each_age also "
              "builds each install's table of keys)")  # fmt: skip
        print("\nall goals met" if met else "\nsome goals not met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
