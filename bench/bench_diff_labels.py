#!/usr/bin/env python3
"""`tessaly diff --db FILE OLD NEW` between two labels of an index of a million objects a label:

    diff_labels(db, "old", "new")    against  reading both labels' object rows (class, name, id, hash)

The index is made in two steps, as indexing a million objects twice takes minutes: bench_diff's two
versions of an install (24 pages of 4,200 objects, 1% of the objects changed in one byte) are indexed
as the labels old and new, and then each label's files, pages, objects and view rows are copied in SQL
nine times under new ids, each copy's pages under new page names (Block000 becomes Block000_c1): ten
times the objects and the changes. References (table refs) are not copied: the diff does not read them.
Every page of new differs from its page of old (1% of its objects), so that no page is passed over by
its file's hash; a label against itself, where every file hash is the same, is shown beside. The goal:
under 2 s.

Each figure is the best of --repeat runs after one warm-up run, with the cyclic garbage collector
paused, beside its baseline. The script says whether each figure meets its goal; it exits non-zero
only when the diff does not find the changes made.

    .venv/bin/python bench/bench_diff_labels.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import os
import random
import sqlite3
import sys
import tempfile
import time
from pathlib import Path

from bench_diff import write_versions
from timing import best_interleaved, fmt_time, parse_arguments

from tessaly_cli.diff import diff_labels
from tessaly_cli.index.indexer import run_index
from tessaly_cli.index.schema import all_tables, column_list, quoted

GOAL = 2.0
COPIES = 9


def ranges(db: sqlite3.Connection, label: str) -> tuple[tuple[int, int], ...]:
    """The first and last file id, page id and object row of a label's page files."""
    return tuple(db.execute(f"SELECT min({c}), max({c}) FROM {t}", (label,)).fetchone() for c, t in (
        ("file_id", "files WHERE label = ? AND kind = 'page'"),
        ("page_id", "pages JOIN files USING (file_id) WHERE label = ?"),
        ("object_row", "objects JOIN pages USING (page_id) JOIN files USING (file_id) WHERE label = ?"),
    ))  # fmt: skip


def copy_label(db: sqlite3.Connection, spans: tuple[tuple[int, int], ...], copy: int) -> None:
    """One more copy of the page files, pages, objects and view rows of a label as indexed (its `ranges`),
    under new ids and page names."""
    (f0, f1), (p0, p1), (r0, r1) = spans
    top = [db.execute(f"SELECT max({c}) FROM {t}").fetchone()[0] for c, t in
           (("file_id", "files"), ("page_id", "pages"), ("object_row", "objects"))]  # fmt: skip
    df, dp, dr = top[0] + 1 - f0, top[1] + 1 - p0, top[2] + 1 - r0
    db.execute("INSERT INTO files SELECT file_id + ?, label, root, path || ?, kind, size, mtime_ns, sha256, error "
               "FROM files WHERE file_id BETWEEN ? AND ? AND kind = 'page'", (df, f".c{copy}", f0, f1))  # fmt: skip
    db.execute("INSERT INTO pages SELECT page_id + ?, file_id + ?, age_name, page_name || ?, location_sequence + ?, "
               "location_flags, version, major_version, checksum, object_count FROM pages WHERE page_id BETWEEN ? "
               "AND ?", (dp, df, f"_c{copy}", 1000 * copy, p0, p1))  # fmt: skip
    for table in all_tables():
        names = table.column_names
        if names[0] != "object_row":
            continue
        shifted = [f"object_row + {dr}", *(f"page_id + {dp}" if n == "page_id" else quoted(n) for n in names[1:])]
        db.execute(f"INSERT INTO {quoted(table.name)} ({column_list(names)}) SELECT {', '.join(shifted)} "
                   f"FROM {quoted(table.name)} WHERE object_row BETWEEN ? AND ?", (r0, r1))  # fmt: skip


def make_index(root: Path, page_count: int, rng: random.Random) -> tuple[str, int]:
    made = write_versions(root, page_count, rng)
    db = str(root / "index.db")
    for label in ("old", "new"):
        run_index([str(root / label)], db, label)
    connection = sqlite3.connect(db, isolation_level=None)
    connection.execute("BEGIN")
    spans = [ranges(connection, label) for label in ("old", "new")]
    for label_spans in spans:
        for copy in range(1, COPIES + 1):
            copy_label(connection, label_spans, copy)
    connection.execute("COMMIT")
    connection.close()
    return db, made * (COPIES + 1)


def objects_of(db: str, label: str) -> int:
    with sqlite3.connect(db) as connection:
        return connection.execute("SELECT count(*) FROM objects JOIN pages USING (page_id) JOIN files "
                                  "USING (file_id) WHERE label = ?", (label,)).fetchone()[0]  # fmt: skip


def read_rows(db: str) -> int:
    """The baseline: every object row of both labels read, the columns the matching needs."""
    connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    count = 0
    for label in ("old", "new"):
        count += len(connection.execute(
            "SELECT class_type, name, object_id, objects.sha256 FROM objects JOIN pages USING (page_id) JOIN files "
            "USING (file_id) WHERE label = ? ORDER BY object_row", (label,)).fetchall())  # fmt: skip
    connection.close()
    return count


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time a diff of two labels of an index.", "4 pages copied", argv)
    rng = random.Random(args.seed)
    page_count = 4 if args.quick else 24
    with tempfile.TemporaryDirectory() as tmp:
        started = time.perf_counter()
        db, made = make_index(Path(tmp), page_count, rng)
        generated = time.perf_counter() - started
        old_objects, new_objects = objects_of(db, "old"), objects_of(db, "new")
        changes = diff_labels(db, "old", "new")
        found = sum(c.kind == "object-changed" for c in changes)
        if found != made:
            print(f"bench_diff_labels: {made} objects changed, the diff found {found}", file=sys.stderr)
            return 1
        print(f"Python {sys.version.split()[0]}, SQLite {sqlite3.sqlite_version}, {os.cpu_count()} cores")
        print(f"labels of {old_objects:,} and {new_objects:,} objects; {made:,} objects changed, all found "
              f"(made in {generated:.1f} s); load average {os.getloadavg()[0]:.2f}")  # fmt: skip
        print(f"best of {args.repeat} runs after one warm-up, beside the baseline, collector paused\n")
        t_diff, t_rows, t_same = best_interleaved(
            [lambda: diff_labels(db, "old", "new"), lambda: read_rows(db), lambda: diff_labels(db, "old", "old")],
            args.repeat,
        )
        met = t_diff < GOAL
        print(f"{'diff --db FILE old new':<30}{fmt_time(t_diff):>11}   goal < {GOAL:.0f} s: {'yes' if met else 'NO'}")
        print(f"{'reading both labels rows':<30}{fmt_time(t_rows):>11}   the diff / this: {t_diff / t_rows:.2f}")
        # Not a goal: the same label on both sides, where every page's file hash is the same.
        print(f"{'diff --db FILE old old':<30}{fmt_time(t_same):>11}")
        print("\nall goals met" if met else "\nsome goals not met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
