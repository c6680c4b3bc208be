"""A progress bar for long runs (`rich`), drawn only when standard output is a terminal: objects
done of those known so far, files written and kept, and the speed through the objects' bytes.
Elsewhere (pipes, tests, CI) and with `--quiet` it is a `Silent` one that draws nothing."""

from __future__ import annotations

import sys
from typing import Any


class Silent:
    def __enter__(self) -> Silent:
        return self

    def __exit__(self, *exc: object) -> None:
        pass

    def add(self, objects: int, size: int, what: str) -> None:
        """Makes `objects` more objects of `size` bytes known, now going through `what`."""

    def advance(self, objects: int, size: int, written: int, kept: int) -> None:
        """Counts `objects` done, of `size` bytes, with the files they gave."""


class Bar(Silent):
    def __init__(self) -> None:
        from rich.progress import BarColumn, Progress, TextColumn, TimeElapsedColumn, TransferSpeedColumn

        self._progress = Progress(
            TextColumn("{task.description}"),
            BarColumn(),
            TextColumn("{task.fields[objects]}/{task.fields[known]} objects"),
            TextColumn("{task.fields[written]} written, {task.fields[kept]} kept"),
            TransferSpeedColumn(),
            TimeElapsedColumn(),
            transient=True,
        )
        # The bar's fields, which rich takes as keyword arguments of any type.
        counts: dict[str, Any] = dict(objects=0, known=0, written=0, kept=0)
        self._task = self._progress.add_task("", total=0, **counts)
        self._counts = counts

    def __enter__(self) -> Bar:
        self._progress.start()
        return self

    def __exit__(self, *exc: object) -> None:
        self._progress.stop()

    def add(self, objects: int, size: int, what: str) -> None:
        self._counts["known"] += objects
        total = (self._progress.tasks[0].total or 0) + size
        self._progress.update(self._task, total=total, description=what, **self._counts)

    def advance(self, objects: int, size: int, written: int, kept: int) -> None:
        for name, n in (("objects", objects), ("written", written), ("kept", kept)):
            self._counts[name] += n
        self._progress.update(self._task, advance=size, **self._counts)


def progress_bar(quiet: bool) -> Silent:
    """A `Bar` on a terminal, unless `quiet` or `rich` is missing; a `Silent` one otherwise."""
    if quiet or not sys.stdout.isatty():
        return Silent()
    try:
        return Bar()
    except ImportError:
        return Silent()
