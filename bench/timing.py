"""Timing helpers shared by the benchmarks."""

from __future__ import annotations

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


def fmt_time(seconds: float) -> str:
    if seconds >= 1:
        return f"{seconds:8.3f} s "
    if seconds >= 1e-3:
        return f"{seconds * 1e3:8.2f} ms"
    return f"{seconds * 1e6:8.1f} us"
