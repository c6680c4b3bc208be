#!/usr/bin/env python3
"""Reading ".sdl" directories and parsing ".age" text, timed against plain-Python
baselines run in the same process:

    SdlFile().load_directory(dir)   against  Path.read_text() of the same files
    AgeFile.parse(name, text)       against  text.splitlines()

The ".sdl" directory is generated in the style of the engine's descriptor files
(a comment header, many versioned blocks, arrays, defaults, options and nested
descriptor types); the ".age" text is a long settings and page list. Each
figure is the best of --repeat runs after one warm-up run, with the cyclic
garbage collector paused while timing. The script reports whether each ratio
meets its goal; it never fails because of a goal. It exits non-zero only when
the generated input does not read back as generated, because the figures would
then mean nothing.

    python3 bench/bench_text.py [--quick] [--repeat N]
"""

from __future__ import annotations

import gc
import math
import random
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

from timing import parse_arguments

import tessaly

MIB = 1 << 20

HEADER = """\
#==============================================================================#
#                                                                              #
#    {title} state descriptors                                                 #
#    Copyright (C) 2024  The tessaly authors                                   #
#                                                                              #
#    Permission is hereby granted, free of charge, to any person obtaining     #
#    a copy of this file, to deal in it without restriction. The file is       #
#    provided "as is", without warranty of any kind.                           #
#                                                                              #
#==============================================================================#

"""

PLAIN_TYPES = [
    ("BOOL", ["0", "1", "false", "true"]),
    ("BYTE", ["0", "1", "7"]),
    ("SHORT", ["0", "-1"]),
    ("INT", ["0", "-1", "42"]),
    ("FLOAT", ["0.0", "1.5", "0.75"]),
    ("DOUBLE", ["0"]),
    ("TIME", []),
    ("AGETIMEOFDAY", []),
    ("STRING32", ["Visitor", "none", ""]),
    ("PLKEY", []),
    ("VECTOR3", ["(0,0,0)", "(1,0,0)"]),
    ("POINT3", ["(0,0,12.5)"]),
    ("QUATERNION", ["(0,0,0,1)"]),
    ("RGB", ["(0.1,0.1,0.3)"]),
    ("RGB8", ["(255,214,160)"]),
    ("RGBA", ["(1,0.86,0.78,1)"]),
    ("MATRIX44", []),
    ("CREATABLE", []),
]


def sdl_file(rng: random.Random, index: int, target: int) -> tuple[str, int]:
    """One file of about `target` bytes, and the number of blocks in it."""
    prefix = f"bn{index:03d}"
    out = [HEADER.format(title=f"Benchmark age {index}")]
    size = len(out[0])
    blocks = 0
    nested: list[str] = []
    while size < target:
        name = f"{prefix}Block{blocks:03d}"
        lines = [f"#\n# {name}: generated state\n#\n", f"STATEDESC {name}\n{{\n"]
        for version in range(1, rng.randint(2, 4) + 1):
            if version > 1:
                lines.append(f"}}\n\nSTATEDESC {name}\n{{\n")
            lines.append(f"    VERSION {version}\n\n    # Age mechanics\n")
            for n in range(rng.randint(12, 30)):
                if nested and rng.random() < 0.05:
                    type_word, options = f"${rng.choice(nested)}", ""
                else:
                    type_word, defaults = rng.choice(PLAIN_TYPES)
                    options = f" DEFAULT={rng.choice(defaults)}" if defaults and rng.random() < 0.8 else ""
                    if rng.random() < 0.2:
                        options += " DEFAULTOPTION=VAULT"
                    if rng.random() < 0.1:
                        options += " DISPLAYOPTION=red"
                count = rng.choice(["[1]", "[1]", "[1]", "[1]", "[]", "[6]", "[12]"])
                lines.append(f"    VAR {type_word:<12} {prefix}Var{n:02d}{count:<6}{options}\n")
            blocks += 1
        lines.append("}\n\n")
        nested.append(name)
        text = "".join(lines)
        out.append(text)
        size += len(text)
    return "".join(out), blocks


def age_text(rng: random.Random, target: int) -> tuple[str, int]:
    """An ".age" text of about `target` bytes, and its page count."""
    out = ["# Benchmark age\n[Benchmark]\n", "StartDateTime=0000000000\nDayLength=24.000000\n",
           "MaxCapacity=12\nLingerTime=180\nSequencePrefix=147\nReleaseVersion=0\n"]  # fmt: skip
    size = sum(map(len, out))
    pages = 0
    while size < target:
        if rng.random() < 0.05:
            line = f"# section {pages}\n"
        else:
            suffix = f",{pages}" if rng.random() < 0.5 else ""
            flags = ",1" if suffix and rng.random() < 0.1 else ""
            line = f"Page=BenchmarkDistrictPage{pages:06d}{suffix}{flags}\n"
            pages += 1
        out.append(line)
        size += len(line)
    return "".join(out), pages


def best_pair(first: Callable[[], object], second: Callable[[], object], repeat: int) -> tuple[float, float]:
    """Best times of two callables, run alternately (one warm-up each) with the collector paused."""
    for fn in (first, second):
        fn()
    best = [math.inf, math.inf]
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeat):
            for slot, fn in enumerate((first, second)):
                start = time.perf_counter()
                result = fn()
                elapsed = time.perf_counter() - start
                del result
                best[slot] = min(best[slot], elapsed)
    finally:
        if was_enabled:
            gc.enable()
    return best[0], best[1]


def fmt_time(seconds: float) -> str:
    return f"{seconds * 1e3:8.2f} ms" if seconds >= 1e-3 else f"{seconds * 1e6:8.1f} us"


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time .sdl and .age reading against baselines.", "small inputs", argv, seed=20240615)
    files, per_file, age_size = (20, 4_000, 64 * 1024) if args.quick else (300, 36_000, MIB)

    rng = random.Random(args.seed)
    age, page_count = age_text(rng, age_size)
    with tempfile.TemporaryDirectory(prefix="tessaly-bench-") as tmp:
        folder = Path(tmp)
        blocks = 0
        total = 0
        for i in range(files):
            text, n = sdl_file(rng, i, per_file)
            (folder / f"benchmark{i:03d}.sdl").write_text(text, encoding="utf-8")
            blocks += n
            total += len(text)
        paths = sorted(folder.glob("*.sdl"))

        problems = []
        loaded = tessaly.SdlFile()
        if loaded.load_directory(tmp) != blocks or len(loaded) != blocks:
            problems.append(f"{len(loaded)} descriptors loaded, {blocks} written")
        parsed = tessaly.AgeFile.parse("Benchmark", age)
        if len(parsed.pages) != page_count:
            problems.append(f"{len(parsed.pages)} pages parsed, {page_count} written")
        if problems:
            print("bench_text: the generated input does not read back: " + "; ".join(problems), file=sys.stderr)
            return 1

        print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}")
        print(f".sdl: {files} files, {total / MIB:.1f} MiB, {blocks:,} descriptors")
        print(f".age: {len(age) / MIB:.2f} MiB, {page_count:,} pages, {age.count(chr(10)):,} lines")
        print(f"best of {args.repeat} runs after one warm-up, collector paused\n")

        rows = []

        def load_directory() -> tuple[tessaly.SdlFile, int]:
            registry = tessaly.SdlFile()  # returned, so that both sides free their results untimed
            return registry, registry.load_directory(tmp)

        t, b = best_pair(load_directory, lambda: [p.read_text() for p in paths], args.repeat)
        rows.append(("SdlFile().load_directory(dir)", t, "Path.read_text() of each file", b, 1.5))
        t, b = best_pair(lambda: tessaly.AgeFile.parse("Benchmark", age), age.splitlines, args.repeat)
        rows.append(("AgeFile.parse(name, text)", t, "text.splitlines()", b, 2.0))

    header = f"{'operation':<31}{'time':>11}   {'baseline':<31}{'time':>11}{'ratio':>8}{'goal':>8}  met"
    print(header)
    print("-" * len(header))
    for operation, t, baseline, b, goal in rows:
        print(f"{operation:<31}{fmt_time(t):>11}   {baseline:<31}{fmt_time(b):>11}{t / b:8.2f}"
              f"{'<= ' + format(goal, '.1f'):>8}  {'yes' if t / b <= goal else 'NO'}")  # fmt: skip
    missed = [r[0] for r in rows if r[1] / r[3] > r[4]]
    print(
        f"\n{len(rows) - len(missed)} of {len(rows)} goals met" + (f"; missed: {', '.join(missed)}" if missed else "")
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
