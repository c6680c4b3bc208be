"""The index of pages, ages and installs in a database that any SQL engine queries (`tessaly index`).

`index(paths, db, label=None)` does what the command does and returns its counts; `schema` holds the
tables and their version, `rows` the one walk that makes their rows, `store` the SQLite side and
`parquet` the Parquet dataset."""

from __future__ import annotations

from collections.abc import Iterable
from os import PathLike

from tessaly_cli.index.indexer import IndexCounts, run_index

__all__ = ["IndexCounts", "index"]


def index(
    paths: Iterable[str | PathLike[str]], db: str | PathLike[str], label: str | None = None, *, verify: bool = False
) -> IndexCounts:
    """Index pages, folders of pages, .age files and installs into the SQLite database `db`, creating it
    or bringing it up to date, as `tessaly index PATH... --db FILE [--label TEXT] [--verify]` does.

    Files whose size and modification time are those indexed are kept as they are (with `verify`, those
    whose bytes hash the same); changed, added and removed files replace their rows. The run is one
    transaction. A file that fails to load is indexed with its error in `files.error`. Returns the counts
    of files read anew (failed ones included), kept, removed and failed."""
    return run_index([str(p) for p in paths], str(db), label, verify=verify)
