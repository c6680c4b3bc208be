#!/usr/bin/env python3
"""The whole pipeline a reader of a realistic page runs, against the same
pipeline in plain Python (bench/pure_pipeline/), timed in the same run (the
goal: at least 50 times faster), each given as its time per object:

    load + objects() + [repr(o.view()) for every object] + to_bytes()

and, for reference, every object decoded with the view of its class timed
against the page's own load, listing and writing:

    load + objects() + [view(o) and repr() of it for every object]
                                        against  load + objects() + to_bytes()

(a ratio that once had a goal of 1.8; since loading and writing no longer pay a
page fault per 4 KiB of fresh memory, its baseline is several times faster and
the ratio says little about the views),

on a page of 10,000 objects mixing the eight viewed classes as a district page
does (mostly scene objects, layers and materials; some physicals, sounds, Python
file modifiers with one parameter of every type code, responders with one
command of every class, and small textures), and again on a collision-heavy
page of as many objects, half of them physicals with small hulls and meshes
(cooked and plain); the pages are made by bench/mix_pages.py. For each page it
then prints the cost of each view per object: the time of `as_x()` + `repr()`
over the objects of that class, less the listing, divided by their count.

Before timing, the plain-Python pipeline is held to the module's: for every
object its repr (or its failure) is that of `repr(o.view())`, and the page it
writes is that of `to_bytes()`.

Each figure is the best of --repeat runs after one warm-up run, the figures of
one table run in turn, with the cyclic garbage collector paused while timing.
The script reports whether the pipeline meets its goal; it never fails because
of a goal. It exits non-zero only when the generated objects do not decode to
what was written, or the plain-Python pipeline does other work than the module's.

    .venv/bin/python bench/bench_mix.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import os
import random
import sys
import tempfile
import time
from pathlib import Path

import pure_pipeline
from mix_pages import MIXES, mixed_page
from timing import best_interleaved, best_of, fmt_time, parse_arguments

import tessaly
from tessaly_testing import objects as ob

GOAL = 50  # times the pure-Python pipeline's speed


def pipeline(path: str) -> tuple[list[str], bytes]:
    """What a reader of pages does with one: load it, list it, show every object's view, write it back."""
    loaded = tessaly.PrpFile.load(path)
    return [repr(o.view()) for o in loaded.objects()], loaded.to_bytes()


def run_mix(title: str, mix: list, count: int, args) -> bool | None:
    """Prints one mix's table; whether its pipeline meets the goal, or None when the page does not decode
    or the plain-Python pipeline does other work than the module's."""
    rng = random.Random(args.seed)
    started = time.perf_counter()
    data, method_of = mixed_page(count, rng, mix)
    generated = time.perf_counter() - started

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "Bench_District_Mix.prp")
        Path(path).write_bytes(data)
        page = tessaly.PrpFile.load(path)
        objects = page.objects()
        by_class: dict[str, list[tessaly.PrpObject]] = {}
        for o in objects:
            by_class.setdefault(method_of[o.class_type], []).append(o)
        shown = [repr(getattr(o, method_of[o.class_type])()) for o in objects]  # a material's repr shows no name
        if any(o.name not in r and o.class_type != ob.MATERIAL for o, r in zip(objects, shown, strict=True)):
            print("bench_mix: the generated objects do not decode as written", file=sys.stderr)
            return None

        expected = [pure_pipeline.outcome(lambda o=o: repr(o.view())) for o in objects]
        problems = pure_pipeline.differences(path, expected, page.to_bytes())
        if problems:
            print("bench_mix: the plain-Python pipeline does other work than the module's:", file=sys.stderr)
            print("\n".join(problems[:10]), file=sys.stderr)
            return None

        def views() -> list[str]:
            return [repr(getattr(o, method_of[o.class_type])()) for o in tessaly.PrpFile.load(path).objects()]

        def baseline() -> bytes:
            loaded = tessaly.PrpFile.load(path)
            loaded.objects()
            return loaded.to_bytes()

        print(f"\n== {title}: {len(objects):,} objects of {len(by_class)} viewed classes, "
              f"{len(data) / (1 << 20):.1f} MiB (generated in {generated:.2f} s)\n")  # fmt: skip
        t_views, t_base, t_pipeline, t_pure = best_interleaved(
            [views, baseline, lambda: pipeline(path), lambda: pure_pipeline.pipeline(path)], args.repeat)  # fmt: skip

    ratio = t_views / t_base
    header = f"{'operation':<36}{'time':>11}   {'baseline':<30}{'time':>11}{'ratio':>8}"
    print(header)
    print("-" * len(header))
    print(f"{'load + objects() + view + repr()':<36}{fmt_time(t_views):>11}   {'load + objects() + to_bytes()':<30}"
          f"{fmt_time(t_base):>11}{ratio:8.2f}")  # fmt: skip
    print(f"{'pipeline: repr(view()) + to_bytes()':<36}{fmt_time(t_pipeline):>11}   {'the same in plain Python':<30}"
          f"{fmt_time(t_pure):>11}{t_pure / t_pipeline:8.1f}")  # fmt: skip
    speedup = t_pure / t_pipeline
    met = speedup >= GOAL
    print(f"\npipeline per object: {t_pipeline / len(objects) * 1e6:.2f} us, in plain Python "
          f"{t_pure / len(objects) * 1e6:.2f} us: {speedup:.1f} times faster "
          f"(goal >= {GOAL}: {'yes' if met else 'NO'})")  # fmt: skip

    print(f"\n{'view + repr() per object':<28}{'count':>8}{'view':>10}{'+ repr':>10}")
    t_list = best_of(page.objects, args.repeat) / len(objects)
    for _, method, _ in mix:
        group = by_class[method]
        t_view, t_repr = best_interleaved(
            [lambda g=group, m=method: [getattr(o, m)() for o in g],
             lambda g=group, m=method: [repr(getattr(o, m)()) for o in g]], args.repeat)  # fmt: skip
        t_view, t_repr = t_view / len(group), t_repr / len(group)
        print(f"{method + '()':<28}{len(group):>8}{(t_view - t_list) * 1e6:8.2f}us{(t_repr - t_list) * 1e6:8.2f}us")
    print(f"(listing costs {t_list * 1e9:.0f} ns per object and is left out)")
    return met


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time the views over realistic pages against load and writing.", "1,000 objects", argv)
    count = 1_000 if args.quick else 10_000
    print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}, "
          f"load average {os.getloadavg()[0]:.1f}")  # fmt: skip
    print(f"best of {args.repeat} runs after one warm-up, interleaved, collector paused")
    met = [run_mix(title, MIXES[title], count, args) for title in MIXES]
    if None in met:
        return 1
    print(f"\n{sum(met)} of {len(met)} goals met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
