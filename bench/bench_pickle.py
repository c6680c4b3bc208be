#!/usr/bin/env python3
"""Pickling a page, timed against a plain baseline run in the same process:

    pickle.loads(pickle.dumps(page, protocol))   against   PrpFile.from_bytes(data) and bytes(bytearray(data))

on a generated page of about 64 MiB (the scene classes of bench_page.py, most
objects small, a few large textures), for the highest protocol (the goal),
protocol 5 where that is not the highest, and protocol 4, which carries the
page as a bytes object made for it (from 5 on pickle writes the page's bytes
straight from the page); the baseline loads the page from its bytes and
copies them once more, which is what handing a page to another process costs
at the least. A further row times a pickle of every object of
the page (the page stored once) against the page's pickle alone.

Each figure is the best of --repeat runs after one warm-up run, with the
cyclic garbage collector paused while timing. The script reports whether each
ratio meets its goal; it never fails because of a goal. It exits non-zero only
when a page does not come back from its pickle as it was, because the figures
would then mean nothing.

    .venv/bin/python bench/bench_pickle.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import pickle
import random
import sys
import time
from pathlib import Path

from bench_page import build_page, plan_objects
from timing import best_of, fmt_time, parse_arguments

import tessaly

MIB = 1 << 20
GOAL = 1.5


def round_trip(page: tessaly.PrpFile, protocol: int) -> tessaly.PrpFile:
    return pickle.loads(pickle.dumps(page, protocol))


def load_and_copy(data: bytes) -> tuple[tessaly.PrpFile, bytes]:
    return tessaly.PrpFile.from_bytes(data), bytes(bytearray(data))


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time pickling a page against loading it from bytes.", "a small page", argv,
                           seed_help="page generator")  # fmt: skip
    if args.quick:
        families, large_textures, large_size = 1_500, 2, 256 * 1024
    else:
        families, large_textures, large_size = 40_000, 8, 4 * MIB

    rng = random.Random(args.seed)
    started = time.perf_counter()
    data = build_page(plan_objects(rng, families, large_textures, large_size), rng)
    generated = time.perf_counter() - started
    page = tessaly.PrpFile.from_bytes(data)

    protocols = sorted({pickle.HIGHEST_PROTOCOL, 5, 4}, reverse=True)
    for protocol in protocols:
        again = round_trip(page, protocol)
        if again.to_bytes() != page.to_bytes() or repr(again) != repr(page):
            print(f"bench_pickle: the page does not come back from protocol {protocol}", file=sys.stderr)
            return 1

    print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}")
    print(f"page: {len(data) / MIB:.1f} MiB, {len(page):,} keys (generated in {generated:.2f} s)")
    print(f"best of {args.repeat} runs after one warm-up, collector paused\n")

    baseline = best_of(lambda: load_and_copy(data), args.repeat)
    rows = []
    for protocol in protocols:
        t = best_of(lambda protocol=protocol: round_trip(page, protocol), args.repeat)
        goal = GOAL if protocol == pickle.HIGHEST_PROTOCOL else None
        rows.append((f"loads(dumps(page, {protocol}))", t, "from_bytes(data) + bytes(bytearray(data))", baseline, goal))
    objects = page.objects()
    whole = best_of(lambda: round_trip(page, pickle.HIGHEST_PROTOCOL), args.repeat)
    t = best_of(lambda: pickle.loads(pickle.dumps(objects, pickle.HIGHEST_PROTOCOL)), args.repeat)
    rows.append((f"loads(dumps({len(objects):,} objects))", t, "loads(dumps(page))", whole, None))

    header = f"{'operation':<34}{'time':>11}   {'baseline':<43}{'time':>11}{'ratio':>8}{'goal':>8}  met"
    if args.quick:
        print("small page: a smoke run; the goals refer to the full-size page\n")
    print(header)
    print("-" * len(header))
    missed = 0
    for operation, t, name, b, goal in rows:
        ratio = t / b
        shown = "" if goal is None else "<= " + format(goal, ".1f")
        met = "" if goal is None else ("yes" if ratio <= goal else "NO")
        missed += goal is not None and ratio > goal
        print(f"{operation:<34}{fmt_time(t):>11}   {name:<43}{fmt_time(b):>11}{ratio:8.2f}{shown:>8}  {met}")
    goals = sum(goal is not None for *_, goal in rows)
    print(f"\n{goals - missed} of {goals} goals met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
