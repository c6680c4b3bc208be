#!/usr/bin/env python3
"""Work spread over threads, timed against the same work on one thread in the same run:

    PrpFile.load(path).to_bytes() of 4 pages of 16 MiB   on 2 threads, two pages each  against  one thread doing all 4
    SdlFile().load_directory(d) of 2 x 150 .sdl files    on 2 threads                  against  one thread doing both

The .sdl files are those of bench_text.py (engine-style descriptor files of
about 36 KB each), split into two directories.

Both run with the interpreter lock released for their C++ work, so the threads
overlap; the goals are 0.6 for the pages (0.5 is the limit on two cores) and
0.65 for the descriptors. Loading and writing back large pages mostly moves
memory, so the run also times the memory alone, the same moves with no tessaly
call: each page's file read into a buffer made beforehand (what a load's read
does) and that buffer copied into another (what a write back does), on 2 threads
against one. Where the pages' two threads take about the time the memory's take,
the memory bandwidth is the limit, not tessaly.

Each figure is the best of --repeat runs after one warm-up run, with the
collector paused while timing. The pages' runs of one thread and of two, and the
memory's, alternate, so that a spell of other work on the machine falls on all
of them. The descriptors' runs do not: their few MiB fit in a core's cache, and
a run of two threads right after one of a single thread would find the caches
of the other's core. The pools are made before the timing, and the single
thread is one of a pool as well. The load average before and after, and
a control figure (pure-Python work on two processes against one), show whether
other work shared the machine. The script reports whether each ratio meets its
goal; it never fails because of a goal. It exits non-zero only when the results
of the threads differ from those of the single thread, because the figures
would then mean nothing.

    .venv/bin/python bench/bench_threads.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import ctypes
import os
import random
import sys
import tempfile
from collections.abc import Callable
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from pathlib import Path

from bench_text import sdl_file
from timing import best_interleaved, best_of, fmt_time, parse_arguments

import tessaly
from tessaly_testing import objects as ob
from tessaly_testing import pages

MIB = 1 << 20
PAGES, THREADS = 4, 2
SDL_DIRECTORIES, SDL_FILES = 2, 150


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


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time work spread over threads against one thread.", "small inputs", argv)
    rng = random.Random(args.seed)
    # Two textures of side x side 32-bit pixels and the small objects: about 16 MiB a page.
    small, side = (2_000, 256) if args.quick else (12_000, 1_400)
    sdl_size = 4_000 if args.quick else 36_000
    cores = os.cpu_count() or 1
    load_before = os.getloadavg()

    with tempfile.TemporaryDirectory(prefix="tessaly-bench-threads-") as tmp:
        root = Path(tmp)
        paths = []
        for n in range(PAGES):
            paths.append(str(root / f"page{n}.prp"))
            Path(paths[-1]).write_bytes(page(n, small, side, rng))
        directories = []
        for d in range(SDL_DIRECTORIES):
            directory = root / f"sdl{d}"
            directory.mkdir()
            for f in range(SDL_FILES):
                text, _ = sdl_file(rng, d * SDL_FILES + f, sdl_size)
                (directory / f"bench{f:03d}.sdl").write_text(text, encoding="utf-8")
            directories.append(str(directory))
        page_bytes = sum(os.path.getsize(p) for p in paths)
        sdl_bytes = sum(f.stat().st_size for d in directories for f in Path(d).iterdir())

        def one_page(path: str) -> int:
            return len(tessaly.PrpFile.load(path).to_bytes())

        # The memory alone: one buffer per page for the read and one for the copy, made before
        # the timing (its warm-up run touches them). readinto fills the first and ctypes.memmove
        # copies it into the second, both without the interpreter lock.
        copy_buffers = {p: (bytearray(os.path.getsize(p)), bytearray(os.path.getsize(p))) for p in paths}
        copy_addresses = {
            p: [ctypes.addressof((ctypes.c_char * len(b)).from_buffer(b)) for b in buffers]
            for p, buffers in copy_buffers.items()
        }

        def copy_page(path: str) -> int:
            with open(path, "rb", buffering=0) as f:
                size = f.readinto(copy_buffers[path][0])
            ctypes.memmove(copy_addresses[path][1], copy_addresses[path][0], size)
            return size

        def split(work: Callable[[str], int]) -> Callable[[], list[list[int]]]:
            halves = [paths[: PAGES // THREADS], paths[PAGES // THREADS :]]
            return lambda: list(page_pool.map(lambda half: [work(p) for p in half], halves))

        def one_directory(directory: str) -> int:
            sdl = tessaly.SdlFile()
            sdl.load_directory(directory)
            return len(sdl)

        serial_pages = [one_page(p) for p in paths]
        serial_sdl = [one_directory(d) for d in directories]
        # The single thread is a pool's too, not the main one: the allocator serves the main
        # thread from an arena of its own, which hands large blocks back and forth otherwise.
        with (
            ThreadPoolExecutor(1) as one,
            ThreadPoolExecutor(THREADS) as page_pool,
            ThreadPoolExecutor(SDL_DIRECTORIES) as sdl_pool,
        ):
            if list(page_pool.map(one_page, paths)) != serial_pages or serial_pages != [
                os.path.getsize(p) for p in paths
            ]:
                print("bench_threads: the pages do not write back as read", file=sys.stderr)
                return 1
            if list(sdl_pool.map(one_directory, directories)) != serial_sdl:
                print("bench_threads: the threads' registries differ from the single thread's", file=sys.stderr)
                return 1
            t_pages_1, t_pages_n, t_copy_1, t_copy_n = best_interleaved(
                [
                    lambda: one.submit(lambda: [one_page(p) for p in paths]).result(),
                    split(one_page),
                    lambda: one.submit(lambda: [copy_page(p) for p in paths]).result(),
                    split(copy_page),
                ],
                args.repeat,
            )
            t_sdl_1 = best_of(lambda: one.submit(lambda: [one_directory(d) for d in directories]).result(), args.repeat)
            t_sdl_n = best_of(lambda: list(sdl_pool.map(one_directory, directories)), args.repeat)
        # The control: what the machine gives two processes of pure CPU work at the time of the run.
        rounds = 300_000 if args.quick else 3_000_000
        with ProcessPoolExecutor(2) as spin_pool:
            t_spin_1 = best_of(lambda: [spin(rounds), spin(rounds)], args.repeat)
            t_spin_2 = best_of(lambda: list(spin_pool.map(spin, [rounds, rounds])), args.repeat)

    load_after = os.getloadavg()
    print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}, {cores} cores")
    print(f"pages: {PAGES} of {page_bytes / PAGES / MIB:.1f} MiB ({small:,} small objects and two textures each), "
          f"{PAGES // THREADS} per thread; "
          f"sdl: {SDL_DIRECTORIES} x {SDL_FILES} files, {sum(serial_sdl):,} descriptors, "
          f"{sdl_bytes / 1024:.0f} KiB")  # fmt: skip
    print(f"load average before {load_before[0]:.2f}, after {load_after[0]:.2f} (1 min; >= {cores} means busy)")
    print(
        f"control: pure-Python work on 2 processes takes {t_spin_2 / t_spin_1:.2f} of its time on one "
        "(0.50: two free cores; near 1.00: the machine had about one core to give)"
    )
    print(f"best of {args.repeat} runs after one warm-up, collector paused\n")

    rows = [
        (f"{PAGES} pages load+to_bytes, {THREADS} threads", t_pages_n, "1 thread", t_pages_1, 0.6),
        (f"2 x 150 .sdl load_directory, {SDL_DIRECTORIES} thr.", t_sdl_n, "1 thread", t_sdl_1, 0.65),
    ]
    header = f"{'operation':<40}{'time':>11}   {'baseline':<10}{'time':>11}{'ratio':>8}{'goal':>8}  met"
    print(header)
    print("-" * len(header))
    for operation, t, baseline, b, goal in rows:
        met = "yes" if t / b <= goal else "NO"
        goal_text = f"<= {goal:.2f}"
        print(f"{operation:<40}{fmt_time(t):>11}   {baseline:<10}{fmt_time(b):>11}{t / b:8.2f}{goal_text:>8}  {met}")
    copy_ratio = t_copy_n / t_copy_1
    copied = f"the same memory copied, {THREADS} threads"
    print(f"{copied:<40}{fmt_time(t_copy_n):>11}   {'1 thread':<10}{fmt_time(t_copy_1):>11}{copy_ratio:8.2f}"
          f"{'':>8}  (no tessaly call: the machine's memory bandwidth)")  # fmt: skip
    print(f"the pages' {THREADS} threads take {t_pages_n / t_copy_n:.2f} of the time the memory's {THREADS} threads "
          "take (near 1.00 or less: tessaly moves the memory as fast as the machine lets two threads)")  # fmt: skip
    missed = [op for op, t, _, b, goal in rows if t / b > goal]
    print(
        f"\n{len(rows) - len(missed)} of {len(rows)} goals met" + (f"; missed: {', '.join(missed)}" if missed else "")
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
