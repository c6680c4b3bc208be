"""`tessaly index PATH... --db FILE`: every file, page, object, reference and decoded field of pages,
folders, `.age` files and installs in an SQLite database, brought up to date incrementally; or, with
`--parquet DIR`, the same tables as a Parquet dataset (on a Dask cluster with `--scheduler`)."""

from __future__ import annotations

import argparse
import sys
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from typing import Any

from tessaly_cli.errors import UsageError, error_line, warning_line
from tessaly_cli.index.indexer import IndexCounts, run_index
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "index", "index pages, ages and installs into a database to query")
    p.add_argument("paths", metavar="PATH", nargs="+", help="a page, a folder of pages, an .age file or an install")
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument("--db", metavar="FILE", help="the SQLite database, created or brought up to date")
    where.add_argument("--parquet", metavar="DIR", help="write the tables as a Parquet dataset into DIR")
    p.add_argument("--label", metavar="TEXT", help="the release the files of this run belong to (e.g. 2024-06)")
    p.add_argument("--verify", action="store_true", help="hash every file rather than trust size and time")
    p.add_argument("--scheduler", metavar="ADDRESS", help="with --parquet: one task per age on this Dask cluster")
    return p


@contextmanager
def progress_bar() -> Iterator[Callable[[int, int], None] | None]:
    """A bar on standard error when it is a terminal and rich is there; nothing otherwise."""
    if not sys.stderr.isatty():
        yield None
        return
    try:
        from rich.console import Console
        from rich.progress import MofNCompleteColumn, Progress
    except ImportError:
        yield None
        return
    # Refreshed by each file done rather than by a thread of its own, so that the worker processes
    # forked while it shows are forks of a process of one thread.
    with Progress(*Progress.get_default_columns(), MofNCompleteColumn(), transient=True, auto_refresh=False,
                  console=Console(stderr=True)) as bar:  # fmt: skip
        task = bar.add_task("indexing", total=None)

        def advance(done: int, total: int) -> None:
            bar.update(task, advance=1)
            bar.refresh()

        yield advance


def run(args: argparse.Namespace) -> int:
    if args.scheduler and not args.parquet:
        raise UsageError("--scheduler needs --parquet")
    with progress_bar() as progress:
        if args.parquet:
            from tessaly_cli.index.parquet import write_dataset

            counts = write_dataset(args.paths, args.parquet, args.label, scheduler=args.scheduler,
                                   message=warning_line, progress=progress)  # fmt: skip
        else:
            counts = run_index(args.paths, args.db, args.label, verify=args.verify, message=warning_line,
                               progress=progress)  # fmt: skip
    report(args, counts)
    return 1 if counts.failed else 0


def report(args: argparse.Namespace, counts: IndexCounts) -> None:
    if args.json:
        emit_json(counts.as_json())
    else:
        emit([f"{counts.read} read, {counts.kept} kept, {counts.removed} removed, {counts.failed} failed"])
    for path, message in counts.failures:
        error_line(message if path in message else f"{path}: {message}")
