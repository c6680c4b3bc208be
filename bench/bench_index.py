#!/usr/bin/env python3
"""`tessaly index` of a generated install, timed against its baselines in one run:

    tessaly index PATH --db FILE (a new database)   against  tessaly check PATH
    the same again, nothing changed                 against  the first run, each less `tessaly --version`
    the same again, one page changed                against  loading that page's age as a PageSet
    the first run's peak memory                     against  the largest age's pages plus 256 MiB

and then the two runs against the floors SQLite itself sets them (no goal; how far above them):

    a new database      against  SQLite copying the finished rows into a new database with the index's
                                 settings, in C (INSERT ... SELECT, one transaction), and its indexes
    one page changed    against  reading back that page's stored rows: its object rows and their
                                 references (what a run compares a page's objects by and resolves)

The install has 100 realistic pages of about 1 MiB (bench_page_set's districts: scene objects with
their interfaces, materials of layers over the page's textures, Python file modifiers and responders
that name each other, sounds, physicals) in 5 ages of 20 pages, each age with its .age file, in Dat/.
The commands run as processes of their own, as a user runs them; the one-page figure runs in this
process beside its baseline. Each figure is the best of --repeat runs after one warm-up. The script
says whether each ratio meets its goal and never fails because of one.

    .venv/bin/python bench/bench_index.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

from bench_page_set import district
from timing import best_of, fmt_time, parse_arguments

import tessaly
from tessaly_cli.index import schema
from tessaly_cli.index.indexer import run_index
from tessaly_testing.pages import build_page

COMMAND = os.path.join(os.path.dirname(sys.executable), "tessaly")
FIRST_GOAL = 2.5
AGAIN_GOAL = 0.05
ONE_PAGE_GOAL = 3.0
MEMORY_SLACK = 256 << 20


def location(age: int, page: int) -> int:
    return ((age + 1) << 16) + page + 0x21


def write_install(root: Path, ages: int, pages: int, rng: random.Random) -> tuple[int, Path, Path]:
    """The install's bytes, the .age file of its first age and the path of that age's first page."""
    dat = root / "Dat"
    dat.mkdir(parents=True)
    total = 0
    for a in range(ages):
        name = f"Bench{a}"
        lines = ["StartDateTime=0000000000", "DayLength=24.0", "MaxCapacity=10", f"SequencePrefix={a + 1}"]
        for p in range(pages):
            data = build_page(district(4_200, location(a, p), rng), name, f"District_{p:03d}",
                              sequence_number=location(a, p))  # fmt: skip
            (dat / f"{name}_District_District_{p:03d}.prp").write_bytes(data)
            lines.append(f"Page=District_{p:03d},{p}")
            total += len(data)
        (dat / f"{name}.age").write_text("\n".join(lines) + "\n")
    return total, dat / "Bench0.age", dat / "Bench0_District_District_000.prp"


def command(*args: object) -> None:
    subprocess.run([COMMAND, *map(str, args)], check=False, capture_output=True)


def row(operation: str, t: float, baseline: str, t_base: float, goal: float) -> None:
    ratio = t / t_base
    print(f"{operation:<36}{fmt_time(t):>11}   {baseline:<36}{fmt_time(t_base):>11}{ratio:8.3f}"
          f"{'<= ' + format(goal, 'g'):>8}  {'yes' if ratio <= goal else 'NO'}")  # fmt: skip


def floor_row(operation: str, t: float, floor: str, t_floor: float) -> None:
    print(f"{operation:<36}{fmt_time(t):>11}   {floor:<36}{fmt_time(t_floor):>11}{t / t_floor:8.3f}")


def copy_rows(db: Path, copy: Path) -> None:
    """The rows of the index `db` copied into a new database by SQLite alone, then indexed: the page size
    and cache of the index's own runs, one transaction."""
    copy.unlink(missing_ok=True)
    connection = sqlite3.connect(copy, isolation_level=None)
    connection.execute("PRAGMA page_size = 16384")
    connection.execute("PRAGMA cache_size = -32768")
    connection.execute("ATTACH ? AS done", (str(db),))
    connection.execute("BEGIN")
    for statement in schema.table_statements():
        connection.execute(statement)
    for table in schema.all_tables():
        connection.execute(f'INSERT INTO main."{table.name}" SELECT * FROM done."{table.name}"')
    for statement in schema.index_statements():
        connection.execute(statement)
    connection.execute("COMMIT")
    connection.close()


def page_rows_reader(db: Path, root: Path, page: Path) -> Callable[[], int]:
    """Reads back the stored rows of the page's objects and their references, the page indexed in `root`;
    returns their count."""
    connection = sqlite3.connect(db)
    path = os.path.relpath(page, root)

    def read() -> int:
        lo, hi = connection.execute(
            "SELECT min(object_row), max(object_row) FROM objects WHERE page_id = "
            "(SELECT page_id FROM pages JOIN files USING (file_id) WHERE files.path = ?)", (path,),
        ).fetchone()  # fmt: skip
        rows = connection.execute("SELECT * FROM objects WHERE object_row BETWEEN ? AND ?", (lo, hi)).fetchall()
        rows += connection.execute("SELECT * FROM refs WHERE source_row BETWEEN ? AND ?", (lo, hi)).fetchall()
        return len(rows)

    return read


def peak_memory(path: Path, db: Path) -> int:
    """The largest resident size of a new index's run, its worker processes included (the largest of them)."""
    script = (
        "import resource, sys\n"
        "from tessaly_cli.index.indexer import run_index\n"
        "run_index([sys.argv[1]], sys.argv[2], None)\n"
        "own = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "workers = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss\n"
        "print(own, workers)\n"
    )
    done = subprocess.run([sys.executable, "-c", script, str(path), str(db)], capture_output=True, text=True)
    own, workers = (int(n) * 1024 for n in done.stdout.split())
    return max(own, workers)


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time tessaly index against tessaly check and loading a set.", "2 ages of 3 pages", argv)
    args.repeat = min(args.repeat, 3)
    rng = random.Random(args.seed)
    ages, pages = (2, 3) if args.quick else (5, 20)
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp) / "Install"
        started = time.perf_counter()
        size, age_file, page = write_install(root, ages, pages, rng)
        generated = time.perf_counter() - started
        # The install as one PATH where the command takes installs, else its Dat folder.
        path = root if hasattr(tessaly.PageSet, "load_install") else root / "Dat"
        print(f"tessaly {Path(tessaly.__file__).name}, Python {sys.version.split()[0]}, {os.cpu_count()} cores")
        print(f"install: {ages * pages} pages in {ages} ages, {size / (1 << 20):.1f} MiB (generated in "
              f"{generated:.1f} s); indexed as {path.name}")  # fmt: skip
        print(f"best of {args.repeat} runs after one warm-up; load average {os.getloadavg()[0]:.2f}\n")
        db = Path(tmp) / "index.db"

        def first() -> None:
            db.unlink(missing_ok=True)
            command("index", path, "--db", db)

        t_check = best_of(lambda: command("check", path), args.repeat)
        t_first = best_of(first, args.repeat)
        t_version = best_of(lambda: command("--version"), args.repeat)
        t_again = best_of(lambda: command("index", path, "--db", db), args.repeat)
        row("index, a new database", t_first, "check", t_check, FIRST_GOAL)
        row("index again, nothing changed (-start)", t_again - t_version, "index, a new database (-start)",
            t_first - t_version, AGAIN_GOAL)  # fmt: skip

        versions = [page.read_bytes(), bytearray(page.read_bytes())]
        versions[1][-1] ^= 0xFF  # the last byte of the key index: a name's last character
        turn = [0]

        def one_page() -> None:
            turn[0] ^= 1
            page.write_bytes(bytes(versions[turn[0]]))
            os.utime(page, ns=(time.time_ns(), time.time_ns() + turn[0]))
            run_index([str(path)], str(db), None)

        t_one = best_of(one_page, args.repeat)
        t_set = best_of(lambda: tessaly.PageSet.load_age(age_file), args.repeat)
        row("index again, one page changed", t_one, "PageSet.load_age of its age", t_set, ONE_PAGE_GOAL)
        copy = Path(tmp) / "copy.db"
        t_copy = best_of(lambda: copy_rows(db, copy), args.repeat)
        copy.unlink()
        t_read = best_of(page_rows_reader(db, path, page), args.repeat)

        largest_age = size // ages
        peak = peak_memory(path, Path(tmp) / "memory.db")
        budget = largest_age + MEMORY_SLACK
        print(f"{'peak resident memory, a new database':<36}{peak / (1 << 20):>8.0f} MiB   "
              f"{'largest age + 256 MiB':<36}{budget / (1 << 20):>8.0f} MiB{peak / budget:8.3f}"
              f"{'<= 1':>8}  {'yes' if peak <= budget else 'NO'}")  # fmt: skip
        print("\nagainst the floors SQLite sets:")
        floor_row("index, a new database", t_first, "SQLite copying its rows, indexed", t_copy)
        floor_row("index again, one page changed", t_one, "reading back the page's rows", t_read)
        print(f"\ndatabase: {db.stat().st_size / (1 << 20):.0f} MiB")
        shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
