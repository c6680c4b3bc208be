"""Timing helpers shared by the benchmarks."""

from __future__ import annotations

import argparse
import gc
import math
import time
from collections.abc import Callable


def best_of(fn: Callable[[], object], repeat: int) -> float:
    """Best time of `fn` after one warm-up run, with the collector paused."""
    fn()
    best = math.inf
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeat):
            start = time.perf_counter()
            result = fn()
            best = min(best, time.perf_counter() - start)
            del result  # released outside the timed span
    finally:
        if was_enabled:
            gc.enable()
    return best


def best_interleaved(fns: list[Callable[[], object]], repeat: int) -> list[float]:
    """Best time of each of `fns`, run in turn `repeat` times after one warm-up
    run each, with the collector paused: a spell of load on the machine then
    falls on all of them alike rather than on one."""
    for fn in fns:
        fn()
    best = [math.inf] * len(fns)
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeat):
            for i, fn in enumerate(fns):
                start = time.perf_counter()
                result = fn()
                best[i] = min(best[i], time.perf_counter() - start)
                del result  # released outside the timed span
    finally:
        if was_enabled:
            gc.enable()
    return best


def fmt_time(seconds: float) -> str:
    if seconds >= 1:
        return f"{seconds:8.3f} s "
    if seconds >= 1e-3:
        return f"{seconds * 1e3:8.2f} ms"
    return f"{seconds * 1e6:8.1f} us"


def parse_arguments(
    description: str, quick: str, argv: list[str] | None, seed: int | None = 20240601, seed_help: str = "generators"
) -> argparse.Namespace:
    """The options every benchmark takes: --quick (a smoke run), --repeat N and,
    where it generates its input at random, --seed."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--quick", action="store_true", help=f"{quick} (smoke run)")
    parser.add_argument("--repeat", type=int, default=7, metavar="N", help="timed runs per figure (default 7)")
    if seed is not None:
        parser.add_argument("--seed", type=int, default=seed, help=f"seed of the {seed_help}")
    args = parser.parse_args(argv)
    if args.repeat < 1:
        parser.error("--repeat must be at least 1")
    return args
