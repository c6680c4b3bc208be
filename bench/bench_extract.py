#!/usr/bin/env python3
"""`tessaly extract` of a generated install of 100 pages, timed against what it does beyond, in one run:

    extract --textures png    against  Pillow alone turning the same textures' DDS files (made
                                       beforehand, in memory) into PNG on a pool of every core
    extract --raw             against  a plain write of the same objects' bytes into the same files
                                       (open, write, close; no hashes, no manifest) on a pool of every
                                       core, and on one thread; and the same files written atomically
                                       and nothing else (a temporary name, then os.replace) on one
                                       thread, as extract writes small files: what the command adds

Each install (its `Dat/` folder) holds ten ages of ten pages, each age listed by its `.age` file, so
that extract goes through it age by age. The texture pages hold 24 textures each (DXT1, DXT5 and
32-bit ARGB, 32 to 256 pixels a side, all their levels) among other objects; the raw pages are
districts of about 400 objects. Every run
writes into a fresh output folder, removed between runs outside the timed span, so that each
writes every file (none is kept). Each figure is the best of --repeat runs after one warm-up run,
an operation and its baseline in turn; the script reports whether each ratio meets its goal and
never fails because of one.

    .venv/bin/python bench/bench_extract.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import contextlib
import gc
import io
import math
import os
import random
import shutil
import sys
import tempfile
import time
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from bench_page_set import district
from PIL import Image
from timing import fmt_time, parse_arguments

import tessaly
from tessaly_cli.main import main as tessaly_main
from tessaly_testing import objects as ob
from tessaly_testing import samples
from tessaly_testing.objects import Ref
from tessaly_testing.pages import Obj, build_page

PNG_GOAL = 1.3
RAW_GOAL = 1.3
# At the speed of writing the files: no slower than writing them atomically and nothing else.
ATOMIC_GOAL = 1.0
CORES = os.cpu_count() or 1
# (width, height, compression, format, block bytes): DXT1, DXT5 and ARGB textures.
TEXTURES = [(256, 256, 1, 1, 8), (256, 128, 1, 5, 16), (128, 128, 1, 5, 16), (64, 64, 0, 0, 0), (32, 32, 1, 1, 8)]


def texture(name: str, number: int, rng: random.Random) -> bytes:
    width, height, compression, kind, block = TEXTURES[number % len(TEXTURES)]
    levels = int(math.log2(max(width, height))) + 1
    if compression:
        size = sum(ob.dxt_level_sizes(width, height, levels, block))
    else:
        size = sum(max(1, width >> n) * max(1, height >> n) * 4 for n in range(levels))
    fields = dict(compression=compression, format=kind, block_size=block or 16)
    return samples.wood(width, height, levels, self_key=Ref(name, ob.MIPMAP, number + 1), pixels=rng.randbytes(size),
                        **fields).encode()  # fmt: skip


def texture_page(p: int, rng: random.Random) -> list[Obj]:
    objects = [Obj(f"tex_{p:03d}_{t:02d}*1#0.hsm", ob.MIPMAP, b"", object_id=t + 1) for t in range(24)]
    for t, obj in enumerate(objects):
        obj.data = texture(obj.name, t, rng)
    objects += [Obj(f"Prop_{n:03d}", ob.DRAW_INTERFACE, ob.u16(ob.DRAW_INTERFACE) + bytes(60)) for n in range(40)]
    return objects


def write_install(root: Path, pages: list[list[Obj]], per_age: int) -> None:
    """An install of `pages`, `per_age` pages an age, each age listed by its .age file."""
    dat = root / "Dat"
    dat.mkdir(parents=True)
    for a in range(0, len(pages), per_age):
        age, prefix = f"Bench{a // per_age:02d}", 100 + a // per_age
        listed = []
        for n, objects in enumerate(pages[a : a + per_age]):
            location = (prefix << 16) + n + 0x21
            (dat / f"{age}_District_Page{n:02d}.prp").write_bytes(
                build_page(objects, age, f"Page{n:02d}", sequence_number=location)
            )
            listed.append(f"Page=Page{n:02d},{n}")
        (dat / f"{age}.age").write_text("\n".join([f"SequencePrefix={prefix}", *listed]) + "\n")


def times(operations: list[tuple[Callable[[Path], object], Path]], repeat: int) -> list[float]:
    """Best time of each operation, run in turn into its fresh folder, removed after each run."""
    best = [math.inf] * len(operations)
    for n in range(repeat + 1):  # the first round is the warm-up
        for i, (operation, out) in enumerate(operations):
            gc.collect()
            gc.disable()
            start = time.perf_counter()
            operation(out)
            elapsed = time.perf_counter() - start
            gc.enable()
            shutil.rmtree(out)
            if n:
                best[i] = min(best[i], elapsed)
    return best


def row(operation: str, t: float, baseline: str, t_base: float, goal: float) -> None:
    ratio = t / t_base
    print(f"{operation:<28}{fmt_time(t):>11}   {baseline:<34}{fmt_time(t_base):>11}{ratio:8.2f}"
          f"{'<= ' + format(goal, '.1f'):>8}  {'yes' if ratio <= goal else 'NO'}")  # fmt: skip


def extract(folder: Path, *options: str) -> Callable[[Path], object]:
    def run(out: Path) -> None:
        with contextlib.redirect_stdout(io.StringIO()):
            status = tessaly_main(["extract", str(folder), str(out), "--quiet", *options])
        if status != 0:
            raise SystemExit(f"bench_extract: extract {' '.join(options)} failed ({status})")

    return run


def png_alone(dds: list[bytes]) -> Callable[[Path], object]:
    def convert(data: bytes) -> int:
        out = io.BytesIO()
        with Image.open(io.BytesIO(data)) as picture:
            picture.save(out, "PNG")
        return len(out.getvalue())

    def run(out: Path) -> None:
        out.mkdir()
        with ThreadPoolExecutor(CORES) as pool:
            sum(pool.map(convert, dds))

    return run


def plain_write(files: list[tuple[str, bytes]], threads: int) -> Callable[[Path], object]:
    folders = sorted({os.path.dirname(name) for name, _ in files})

    def write(out: Path, part: list[tuple[str, bytes]]) -> None:
        for name, data in part:
            with open(out / name, "wb") as f:
                f.write(data)

    def run(out: Path) -> None:
        for folder in folders:
            (out / folder).mkdir(parents=True, exist_ok=True)
        parts = [files[n::threads] for n in range(threads)]
        with ThreadPoolExecutor(threads) as pool:
            list(pool.map(lambda part: write(out, part), parts))

    return run


def atomic_write(files: list[tuple[str, bytes]]) -> Callable[[Path], object]:
    """The same files written whole and nothing else, on one thread, as extract writes small files:
    each to a temporary name beside it, then moved over its name (os.replace)."""
    folders = sorted({os.path.dirname(name) for name, _ in files})

    def run(out: Path) -> None:
        for folder in folders:
            (out / folder).mkdir(parents=True, exist_ok=True)
        root = os.fspath(out)
        for name, data in files:
            path = f"{root}/{name}"
            folder, base = os.path.split(path)
            temporary = f"{folder}/.{base}.tmp"
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            os.write(fd, data)
            os.close(fd)
            os.replace(temporary, path)

    return run


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time tessaly extract against Pillow alone and plain writes.", "10 pages", argv)
    rng = random.Random(args.seed)
    page_count = 10 if args.quick else 100
    with tempfile.TemporaryDirectory() as tmp:
        textures, raw = Path(tmp) / "textures", Path(tmp) / "raw"
        per_age = max(1, page_count // 10)
        write_install(textures, [texture_page(p, rng) for p in range(page_count)], per_age)
        write_install(raw, [district(400, 0x20021 + p, rng) for p in range(page_count)], per_age)
        texture_set = tessaly.PageSet.load_directory(textures / "Dat")
        dds = [o.view().to_dds() for page in texture_set for o in page.objects_by_name("plMipmap")]
        raw_set = tessaly.PageSet.load_directory(raw / "Dat")
        # The same files extract writes, its manifest aside: each object's bytes, by the manifest's paths.
        probe = Path(tmp) / "probe"
        extract(raw)(probe)
        with open(probe / "manifest.csv", encoding="utf-8") as f:
            paths = [line.split(",", 1)[0] for line in f.read().splitlines()[1:]]
        shutil.rmtree(probe)
        objects = [o.data or b"" for page in raw_set for o in page.objects()]
        files = list(zip(paths, objects, strict=True))
        del texture_set, raw_set

        print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}, {CORES} cores")
        print(
            f"textures: {page_count} pages, {len(dds):,} textures, {sum(map(len, dds)) / (1 << 20):.1f} MiB of DDS; "
            f"raw: {page_count} pages, {len(files):,} objects, {sum(len(d) for _, d in files) / (1 << 20):.1f} MiB"
        )
        print(f"best of {args.repeat} runs after one warm-up, each beside its baseline, collector paused; "
              f"load average {os.getloadavg()[0]:.2f}\n")  # fmt: skip
        out = Path(tmp) / "out"
        png, alone = times([(extract(textures, "--textures", "png"), out), (png_alone(dds), out)], args.repeat)
        raw_runs = [extract(raw, "--raw"), plain_write(files, CORES), plain_write(files, 1)]
        raw_runs.append(atomic_write(files))
        everything, plain, single, atomic = times([(run, out) for run in raw_runs], args.repeat)
    print(f"{'operation':<28}{'time':>11}   {'baseline':<34}{'time':>11}{'ratio':>8}{'goal':>8}")
    row("extract --textures png", png, f"Pillow DDS to PNG, {CORES} threads", alone, PNG_GOAL)
    row("extract --raw", everything, f"plain writes, {CORES} threads", plain, RAW_GOAL)
    row("extract --raw", everything, "plain writes, one thread", single, RAW_GOAL)
    row("extract --raw", everything, "atomic writes, one thread", atomic, ATOMIC_GOAL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
