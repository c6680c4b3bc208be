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

The plain-Python pipeline runs in two modes, timed interleaved with the module's:
as a library offering the module's views would, decoding each object's whole
record into plain values when its view is made (keys whole, every parameter, a
responder's commands, a shape's vertices and triangles, a texture's levels: the
"eager" mode), and with summary readers like the module's own, which step over
whatever the repr does not show (the "summary" mode).

Before timing, the plain-Python pipeline is held to the module's in both modes:
for every object its repr (or its failure) is that of `repr(o.view())`, and the
page it writes is that of `to_bytes()`; and every eager record holds the values
of every attribute of the module's view (nested ones and each key's fields too).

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
from pure_pipeline import agreement
from timing import best_interleaved, best_of, fmt_time, parse_arguments

import tessaly
from tessaly_testing import objects as ob

GOAL = 50  # times the pure-Python pipeline's speed


def pipeline(path: str) -> tuple[list[str], bytes]:
    """What a reader of pages does with one: load it, list it, show every object's view, write it back."""
    loaded = tessaly.PrpFile.load(path)
    return [repr(o.view()) for o in loaded.objects()], loaded.to_bytes()


# The plain-Python modes, as the results name them.
AGAINST = {
    "eager": "against a plain-Python reader that decodes whole records (as libraries do)",
    "summary": "against a plain-Python reader with the module's own summary readers",
}


def pure_work_problems(path: str, page: tessaly.PrpFile) -> list[str]:
    """Where the plain-Python pipeline, in either mode, does other work than the module's."""
    objects = page.objects()
    expected = [pure_pipeline.outcome(lambda o=o: repr(o.view())) for o in objects]
    problems = [f"{mode}: {problem}" for mode in AGAINST
                for problem in pure_pipeline.differences(path, expected, page.to_bytes(), mode)]  # fmt: skip
    if not problems:
        names, views = [o.name for o in objects], [o.view() for o in objects]
        records = pure_pipeline.eager_records(path)
        problems = [f"eager record {p}" for p in agreement.record_differences(names, views, records)]
    return problems


def run_mix(title: str, mix: list, count: int, args) -> dict[str, bool] | None:
    """Prints one mix's table; whether its pipeline meets the goal against each plain-Python mode, or None
    when the page does not decode or the plain-Python pipeline does other work than the module's."""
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

        problems = pure_work_problems(path, page)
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
        t_views, t_base, t_pipeline, *t_pure = best_interleaved(
            [views, baseline, lambda: pipeline(path), *(lambda m=m: pure_pipeline.pipeline(path, m) for m in AGAINST)],
            args.repeat)  # fmt: skip

    ratio = t_views / t_base
    header = f"{'operation':<36}{'time':>11}   {'baseline':<30}{'time':>11}{'ratio':>8}"
    print(header)
    print("-" * len(header))
    print(f"{'load + objects() + view + repr()':<36}{fmt_time(t_views):>11}   {'load + objects() + to_bytes()':<30}"
          f"{fmt_time(t_base):>11}{ratio:8.2f}")  # fmt: skip
    pure = dict(zip(AGAINST, t_pure, strict=True))
    for mode, baseline_name in (("eager", "plain Python, whole records"), ("summary", "plain Python, summary readers")):
        print(f"{'pipeline: repr(view()) + to_bytes()':<36}{fmt_time(t_pipeline):>11}   {baseline_name:<30}"
              f"{fmt_time(pure[mode]):>11}{pure[mode] / t_pipeline:8.1f}")  # fmt: skip
    eager, summary = (pure[mode] / len(objects) * 1e6 for mode in ("eager", "summary"))
    print(f"\npipeline per object: {t_pipeline / len(objects) * 1e6:.2f} us; in plain Python "
          f"{eager:.2f} us decoding whole records, {summary:.2f} us with summary readers")  # fmt: skip
    met = {}
    for mode, against in AGAINST.items():
        speedup = pure[mode] / t_pipeline
        met[mode] = speedup >= GOAL
        print(f"  {against}: {speedup:.1f} times faster (goal >= {GOAL}: {'yes' if met[mode] else 'NO'})")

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
    results = [run_mix(title, MIXES[title], count, args) for title in MIXES]
    if None in results:
        return 1
    print()
    for mode, against in AGAINST.items():
        met = sum(r[mode] for r in results if r is not None)
        print(f"{against}: {met} of {len(results)} goals met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
