#!/usr/bin/env python3
"""Work spread over threads, timed against baselines in the same run:

    PrpFile.load(path).to_bytes() of 2 pages of 16 MiB per thread, on 1, 2, 4, 8 and all cores' threads
                        against  the same bytes moved by as many threads between buffers made beforehand
    PrpFile.load(path).to_bytes() of 4 pages of 16 MiB   on 2 threads, two pages each  against  one thread doing all 4
    SdlFile().load_directory(d) of 2 x 150 .sdl files    on 2 threads                  against  one thread doing both

Loading and writing back a large page mostly moves memory: the load reads the
file into the page's buffer, and to_bytes copies the page into a new bytes
object. The control does exactly those moves with no tessaly call: each page's
file read (readinto) into a buffer made beforehand, and that buffer copied
(ctypes.memmove) into a second one made beforehand, both without the
interpreter lock; the buffers are anonymous mappings aligned to 2 MiB with
huge pages, as tessaly's page buffers are (bytearrays of 4 KiB pages made the
control about a fifth slower than the machine's bandwidth allows, and the
goal so easier). What the control leaves out is what tessaly adds: memory not
made beforehand (its page buffers and bytes objects, which the system may have
to map and zero), the page's parse and the Python objects. The goal is at most
1.15 times the control's time at every thread count: where it holds, tessaly
moves the memory about as fast as the machine's memory bandwidth lets that
many threads. Each thread count's two figures are timed in turn, and every
thread waits for the others before it starts, so that they run side by side.

The scaling goals are 0.6 for the 4 pages on 2 threads (0.5 is the limit on two
cores; the same moves alone are timed beside them) and 0.65 for the descriptors
(the .sdl files of bench_text.py, engine-style descriptor files of about 36 KB
each, split into two directories).

Each figure is the best of --repeat runs after one warm-up run, with the
collector paused while timing. The descriptors' runs do not alternate: their few
MiB fit in a core's cache, and a run of two threads right after one of a single
thread would find the caches of the other's core. The pools are made before the
timing, and the single thread is one of a pool as well. The load average before
and after, and a control figure (pure-Python work on two processes against
one), show whether other work shared the machine. The script reports whether
each ratio meets its goal; it never fails because of a goal. It exits non-zero
only when the results of the threads differ from those of the single thread,
because the figures would then mean nothing.

    .venv/bin/python bench/bench_threads.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import ctypes
import mmap
import os
import random
import sys
import tempfile
import threading
from collections.abc import Callable
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from pathlib import Path

from bench_text import sdl_file
from timing import best_interleaved, best_of, fmt_time, parse_arguments

import tessaly
from tessaly_testing import objects as ob
from tessaly_testing import pages

MIB = 1 << 20
HUGE_PAGE = 2 * MIB
PER_THREAD = 2  # pages each thread loads and writes back
SCALING_PAGES, SCALING_THREADS = 4, 2
SDL_DIRECTORIES, SDL_FILES = 2, 150
CONTROL_GOAL = 1.15


def page(n: int, small: int, texture_side: int, rng: random.Random) -> bytes:
    """A page of `small` scene-sized objects and two textures of texture_side^2 32-bit pixels."""
    objects = [
        pages.Obj(f"Object_{n}_{i:06d}", ob.SCENE_OBJECT, rng.randbytes(rng.randint(40, 160))) for i in range(small)
    ]
    for t in range(2):
        texture = ob.Mipmap(ob.Ref(f"Texture{n}_{t}*1#0.hsm", ob.MIPMAP, t + 1), width=texture_side,
                            height=texture_side, levels=1, pixels=rng.randbytes(texture_side * texture_side * 4),
                            compression=0, format=0)  # fmt: skip
        objects.append(pages.Obj(f"Texture{n}_{t}*1#0.hsm", ob.MIPMAP, texture.encode()))
    return pages.build_page(objects, "Bench", f"Threads{n}")


def spin(rounds: int) -> int:
    """Pure-Python work that needs a core of its own: the control figure."""
    total = 0
    for i in range(rounds):
        total += i
    return total


def one_page(path: str) -> int:
    return len(tessaly.PrpFile.load(path).to_bytes())


def huge_buffer(size: int) -> tuple[memoryview, int]:
    """A buffer made beforehand, in place, as fast to move through as the machine allows (as
    tessaly's page buffers): an anonymous mapping aligned to 2 MiB, with huge pages where the
    system offers them; the buffer and its address."""
    mapping = mmap.mmap(-1, size + HUGE_PAGE)
    if hasattr(mmap, "MADV_HUGEPAGE"):
        mapping.madvise(mmap.MADV_HUGEPAGE)
    base = ctypes.addressof(ctypes.c_char.from_buffer(mapping))
    start = -base % HUGE_PAGE
    buffer = memoryview(mapping)[start : start + size]
    buffer[:] = bytes(size)
    return buffer, base + start


class Moves:
    """The control: each page's file read into a buffer made beforehand and that
    buffer copied into a second one, as a load and a write back move the bytes.
    readinto and ctypes.memmove release the interpreter lock."""

    def __init__(self, paths: list[str]) -> None:
        self.buffers = {p: (huge_buffer(os.path.getsize(p)), huge_buffer(os.path.getsize(p))) for p in paths}

    def __call__(self, path: str) -> int:
        (source, source_at), (_, target_at) = self.buffers[path]
        with open(path, "rb", buffering=0) as f:
            size = f.readinto(source)
        ctypes.memmove(target_at, source_at, size)
        return size


def side_by_side(pool: ThreadPoolExecutor, threads: int, shares: list[list[str]], work: Callable[[str], int]):
    """A run of `work` over each thread's share of the pages, every thread of the pool
    starting once all have their share (so that none takes two)."""

    def run() -> list[list[int]]:
        barrier = threading.Barrier(threads)

        def share(paths: list[str]) -> list[int]:
            barrier.wait()
            return [work(p) for p in paths]

        return list(pool.map(share, shares))

    return run


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time work spread over threads against one thread and the memory alone.", "small inputs",
                           argv)  # fmt: skip
    rng = random.Random(args.seed)
    # Two textures of side x side 32-bit pixels and the small objects: about 16 MiB a page.
    small, side = (2_000, 256) if args.quick else (12_000, 1_400)
    sdl_size = 4_000 if args.quick else 36_000
    cores = os.cpu_count() or 1
    counts = sorted({n for n in (1, 2, 4, 8) if n <= cores} | {cores})
    load_before = os.getloadavg()

    with tempfile.TemporaryDirectory(prefix="tessaly-bench-threads-") as tmp:
        root = Path(tmp)
        # PER_THREAD pages, each written once for every thread of the largest count.
        made = [page(n, small, side, rng) for n in range(max(PER_THREAD, SCALING_PAGES))]
        shares: list[list[str]] = []
        for t in range(cores):
            shares.append([str(root / f"page{t}_{n}.prp") for n in range(PER_THREAD)])
            for n, path in enumerate(shares[-1]):
                Path(path).write_bytes(made[n])
        scaling_paths = []
        for n in range(SCALING_PAGES):
            scaling_paths.append(str(root / f"scaling{n}.prp"))
            Path(scaling_paths[-1]).write_bytes(made[n])
        page_size = sum(len(m) for m in made[:PER_THREAD]) / PER_THREAD
        directories = []
        for d in range(SDL_DIRECTORIES):
            directory = root / f"sdl{d}"
            directory.mkdir()
            for f in range(SDL_FILES):
                text, _ = sdl_file(rng, d * SDL_FILES + f, sdl_size)
                (directory / f"bench{f:03d}.sdl").write_text(text, encoding="utf-8")
            directories.append(str(directory))
        sdl_bytes = sum(f.stat().st_size for d in directories for f in Path(d).iterdir())
        moves = Moves([p for s in shares for p in s] + scaling_paths)

        def one_directory(directory: str) -> int:
            sdl = tessaly.SdlFile()
            sdl.load_directory(directory)
            return len(sdl)

        serial_sdl = [one_directory(d) for d in directories]
        pools = {n: ThreadPoolExecutor(n) for n in counts}
        try:
            sizes = [[len(made[n]) for n in range(PER_THREAD)]] * cores
            for n, pool in pools.items():
                if side_by_side(pool, n, shares[:n], one_page)() != sizes[:n]:
                    print("bench_threads: the pages do not write back as read", file=sys.stderr)
                    return 1
            timed = {}
            for n, pool in pools.items():
                timed[n] = best_interleaved(
                    [side_by_side(pool, n, shares[:n], one_page), side_by_side(pool, n, shares[:n], moves)],
                    args.repeat,
                )
            # The single thread is a pool's too, not the main one: the allocator serves the main
            # thread from an arena of its own, which hands large blocks back and forth otherwise.
            one, two = pools[1], pools[SCALING_THREADS]
            halves = [scaling_paths[: SCALING_PAGES // 2], scaling_paths[SCALING_PAGES // 2 :]]
            # The memory's runs between the pages': each run finds the caches as the other's left them.
            t_pages_1, t_pages_2, t_moves_1, t_moves_2 = best_interleaved(
                [lambda: one.submit(lambda: [one_page(p) for p in scaling_paths]).result(),
                 side_by_side(two, SCALING_THREADS, halves, one_page),
                 lambda: one.submit(lambda: [moves(p) for p in scaling_paths]).result(),
                 side_by_side(two, SCALING_THREADS, halves, moves)],
                args.repeat,
            )  # fmt: skip
            with ThreadPoolExecutor(SDL_DIRECTORIES) as sdl_pool:
                if list(sdl_pool.map(one_directory, directories)) != serial_sdl:
                    print("bench_threads: the threads' registries differ from the single thread's", file=sys.stderr)
                    return 1
                t_sdl_1 = best_of(lambda: one.submit(lambda: [one_directory(d) for d in directories]).result(),
                                  args.repeat)  # fmt: skip
                t_sdl_n = best_of(lambda: list(sdl_pool.map(one_directory, directories)), args.repeat)
        finally:
            for pool in pools.values():
                pool.shutdown()
        # The control: what the machine gives two processes of pure CPU work at the time of the run.
        rounds = 300_000 if args.quick else 3_000_000
        with ProcessPoolExecutor(2) as spin_pool:
            t_spin_1 = best_of(lambda: [spin(rounds), spin(rounds)], args.repeat)
            t_spin_2 = best_of(lambda: list(spin_pool.map(spin, [rounds, rounds])), args.repeat)

    load_after = os.getloadavg()
    print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}, {cores} cores")
    print(f"pages of {page_size / MIB:.1f} MiB ({small:,} small objects and two textures each), {PER_THREAD} per "
          f"thread; sdl: {SDL_DIRECTORIES} x {SDL_FILES} files, {sum(serial_sdl):,} descriptors, "
          f"{sdl_bytes / 1024:.0f} KiB")  # fmt: skip
    print(f"load average before {load_before[0]:.2f}, after {load_after[0]:.2f} (1 min; >= {cores} means busy)")
    print(
        f"control: pure-Python work on 2 processes takes {t_spin_2 / t_spin_1:.2f} of its time on one "
        "(0.50: two free cores; near 1.00: the machine had about one core to give)"
    )
    print(f"best of {args.repeat} runs after one warm-up, collector paused\n")

    header = (f"{'threads':>7}{'load+to_bytes':>15}{'the same moves':>16}{'ratio':>8}{'goal':>9}  met"
              f"{'moved':>12}{'against 1 thread':>18}")  # fmt: skip
    print(header)
    print("-" * len(header))
    missed = []
    moved = PER_THREAD * page_size * 2  # read and copied, per thread
    for n, (t_pages, t_moves) in timed.items():
        ratio = t_pages / t_moves
        met = ratio <= CONTROL_GOAL
        if not met:
            missed.append(f"{n} threads against the memory")
        rate = n * moved / t_pages / (1 << 30)
        print(f"{n:>7}{fmt_time(t_pages):>15}{fmt_time(t_moves):>16}{ratio:8.2f}{'<= ' + str(CONTROL_GOAL):>9}  "
              f"{'yes' if met else 'NO':<3}{rate:>7.1f} GiB/s{t_pages / timed[1][0]:>12.2f} time")  # fmt: skip
    print(
        "(time: a run of every thread's pages; moved: what the threads read and copied per second; against "
        "1 thread: the time of a run against one thread's, each thread doing the same work)\n"
    )

    rows = [
        (f"{SCALING_PAGES} pages load+to_bytes, {SCALING_THREADS} threads", t_pages_2, "1 thread", t_pages_1, 0.6),
        (f"2 x 150 .sdl load_directory, {SDL_DIRECTORIES} thr.", t_sdl_n, "1 thread", t_sdl_1, 0.65),
    ]
    header = f"{'operation':<40}{'time':>11}   {'baseline':<10}{'time':>11}{'ratio':>8}{'goal':>8}  met"
    print(header)
    print("-" * len(header))
    for operation, t, baseline, b, goal in rows:
        met = t / b <= goal
        if not met:
            missed.append(operation)
        goal_text = f"<= {goal:.2f}"
        print(f"{operation:<40}{fmt_time(t):>11}   {baseline:<10}{fmt_time(b):>11}{t / b:8.2f}{goal_text:>8}  "
              f"{'yes' if met else 'NO'}")  # fmt: skip
    moved = f"the same moves, {SCALING_THREADS} threads"
    print(f"{moved:<40}{fmt_time(t_moves_2):>11}   {'1 thread':<10}{fmt_time(t_moves_1):>11}"
          f"{t_moves_2 / t_moves_1:8.2f}{'':>8}  (no tessaly call: the machine's memory bandwidth)")  # fmt: skip
    goals = len(timed) + len(rows)
    print(f"\n{goals - len(missed)} of {goals} goals met" + (f"; missed: {', '.join(missed)}" if missed else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
