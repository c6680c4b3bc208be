"""`tessaly scan DIR`: every page below a directory, read on a thread pool
(through `tessaly_cli.scan`), its summary and the totals per class; the pages
that fail are listed with the others (exit status 1), not again on stderr."""

from __future__ import annotations

import argparse
import os
import sys
from collections import Counter
from collections.abc import Callable, Iterator
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

from tessaly_cli.errors import InputError
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, shown, table
from tessaly_cli.scan import scan


def jobs(text: str) -> int:
    try:
        n = int(text)
    except ValueError:
        n = 0
    if n < 1:
        raise argparse.ArgumentTypeError(f"not a positive number of jobs: {text!r}")
    return n


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "scan", "every .prp below DIR, read in parallel")
    p.add_argument("dir", metavar="DIR", help="the folder searched, subfolders included")
    p.add_argument("--jobs", type=jobs, default=os.cpu_count() or 1, metavar="N", help="threads (default: cores)")
    return p


@dataclass
class Scanned:
    path: str
    age: str = ""
    page: str = ""
    objects: int = 0
    classes: dict[str, int] = field(default_factory=dict)
    error: str | None = None


def scanned(root: Path, summary: dict[str, Any]) -> Scanned:
    """A summary of tessaly_cli.scan, its path relative to the scanned directory."""
    shown_path = Path(summary["path"]).relative_to(root).as_posix()
    if "error" in summary:
        return Scanned(shown_path, error=summary["error"])
    return Scanned(shown_path, summary["age"], summary["page"], summary["objects"], summary["classes"])


class Progress:
    """A one-line progress bar on stderr, only when stderr is a terminal."""

    def __init__(self, total: int) -> None:
        self.total, self.done = total, 0
        self.active = total > 0 and sys.stderr.isatty()

    def step(self) -> None:
        self.done += 1
        if self.active:
            width = 30
            filled = width * self.done // self.total
            sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} pages")
            sys.stderr.flush()

    def close(self) -> None:
        if self.active:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


def run(args: argparse.Namespace) -> int:
    root = Path(args.dir)
    if not root.is_dir():
        raise InputError(f"{args.dir}: not a directory")
    results: list[Scanned] = []
    progress = Progress(0)

    def on_threads(function: Callable[[str], dict[str, Any]], paths: list[str]) -> Iterator[dict[str, Any]]:
        nonlocal progress
        progress = Progress(len(paths))
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for summary in pool.map(function, paths):
                progress.step()
                yield summary

    try:
        results = [scanned(root, s) for s in scan(root, map=on_threads)]
    finally:
        progress.close()
    pages = [r for r in results if r.error is None]
    failures = [r for r in results if r.error is not None]
    totals: Counter[str] = Counter()
    for r in pages:
        totals.update(r.classes)
    totals_sorted = dict(sorted(totals.items()))
    if args.json:
        emit_json(
            {
                "pages": [
                    {"path": r.path, "age": r.age, "page": r.page, "objects": r.objects, "classes": r.classes}
                    for r in pages
                ],
                "totals": totals_sorted,
                "failures": [{"path": r.path, "error": r.error} for r in failures],
            }
        )
    else:
        lines = table(
            [[shown(r.path), shown(r.age), shown(r.page), str(r.objects)] for r in pages],
            ["path", "age", "page", "objects"],
            right={3},
        )
        for r in pages:
            if r.classes:
                lines += ["", shown(r.path)] + [
                    "  " + line for line in table([[n, str(c)] for n, c in r.classes.items()], right={1})
                ]
        lines += ["", f"totals: {len(pages)} pages, {sum(r.objects for r in pages)} objects"]
        lines += ["  " + line for line in table([[n, str(c)] for n, c in totals_sorted.items()], right={1})]
        if failures:
            lines += ["", f"failures: {len(failures)}"]
            lines += ["  " + line for line in table([[shown(r.path), shown(r.error or "")] for r in failures])]
        emit(lines)
    return 1 if failures else 0
