"""Two labels of one index (`tessaly index --db FILE --label ...`) as the sides of a diff: each label's
pages as the index lists them, and its objects as rows (class, name, id, size, content hash, view).
The index keeps no bytes, so objects are compared by the hashes it keeps; this module only reads
(the database is opened read-only) and `index_compare` compares."""

from __future__ import annotations

import os
import re
import sqlite3
from collections.abc import Iterator
from dataclasses import dataclass
from urllib.parse import quote

from tessaly_cli.diff.sides import SideError
from tessaly_cli.index import schema

# How many object rows one `IN (...)` query names: below SQLite's smallest limit of parameters.
BATCH = 900


@dataclass
class LabelPage:
    """A page of a label: its names and header fields, its file's hash and path, how many objects
    it holds; for a file that did not load, its error instead (no age, its file as the page name)."""

    page_id: int | None
    age: str
    page: str
    file: str
    location: int | None = None
    version: int | None = None
    flags: int | None = None
    objects: int = 0
    sha256: str | None = None
    error: str | None = None
    failure: str | None = None  # the error with the file as the label names it, to compare with

    @property
    def label(self) -> str:
        return f"{self.age}/{self.page}" if self.age else self.page


@dataclass(frozen=True)
class ObjectRow:
    """An object as the index lists it."""

    row: int
    class_type: int
    class_name: str
    name: str
    object_id: int
    size: int | None
    sha256: str | None
    view: str | None
    error: str | None


def open_index(path: str) -> sqlite3.Connection:
    """The index at `path`, read-only; SideError when there is none or it is not an index of this version."""
    if os.path.isdir(path):
        raise SideError(f"{path}: a folder, not an index (with --db, FILE is the database of tessaly index)")
    if not os.path.isfile(path):
        raise SideError(f"{path}: no such file")
    try:
        db = sqlite3.connect(f"file:{_uri_path(path)}?mode=ro", uri=True)
        version = db.execute("PRAGMA user_version").fetchone()[0]
        tables = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
    except sqlite3.DatabaseError as err:
        raise SideError(f"{path}: not an index ({err})") from None
    if not {"files", "pages", "objects"} <= tables:
        db.close()
        raise SideError(f"{path}: not an index of tessaly index")
    if version != schema.SCHEMA_VERSION:
        db.close()
        raise SideError(f"{path}: an index of schema version {version}; this is version {schema.SCHEMA_VERSION}")
    return db


def _uri_path(path: str) -> str:
    return quote(os.path.abspath(path))


def labels_of(db: sqlite3.Connection) -> list[str]:
    return [r[0] for r in db.execute("SELECT DISTINCT label FROM files WHERE label IS NOT NULL ORDER BY label")]


def check_labels(db: sqlite3.Connection, path: str, old: str, new: str) -> None:
    """SideError naming the labels the index holds when OLD or NEW is not one of them."""
    labels = labels_of(db)
    for label in (old, new):
        if label not in labels:
            held = ", ".join(labels) if labels else "none"
            raise SideError(f"{path}: no label {label!r} in the index (with --db, OLD and NEW are labels; "
                            f"its labels: {held})")  # fmt: skip


def pages_of(db: sqlite3.Connection, label: str) -> list[LabelPage]:
    """A label's pages in the order of their files, then the page files that did not load."""
    rows = db.execute(
        "SELECT p.page_id, coalesce(p.age_name, ''), coalesce(p.page_name, ''), f.path, p.location_sequence,"
        " p.version, p.location_flags, coalesce(p.object_count, 0), f.sha256"
        " FROM pages p JOIN files f USING (file_id) WHERE f.label = ? ORDER BY f.root, f.path, p.page_id",
        (label,),
    )
    pages = [LabelPage(*r) for r in rows]
    failed = db.execute(
        "SELECT f.path, f.error FROM files f WHERE f.label = ? AND f.kind = 'page' AND f.error IS NOT NULL"
        " AND NOT EXISTS (SELECT 1 FROM pages p WHERE p.file_id = f.file_id) ORDER BY f.root, f.path",
        (label,),
    )
    for path, error in failed:
        pages.append(LabelPage(None, "", path, path, error=error, failure=_failure(error, path)))
    return pages


def _failure(error: str, path: str) -> str:
    """A load error with its file named as the label names it: the folder it was read from, which
    differs between labels (and may be another label's, whose row of the same bytes was copied), left out."""
    return re.sub(r'"[^"]*[/\\]' + re.escape(path) + '"', lambda _: f'"{path}"', error)


@dataclass(frozen=True)
class Span:
    """Where a page's object rows lie: the first and last row and how many there are. When the
    rows fill the span (the indexer numbers a page's objects in stored order, one after another), an
    object's place in the page is its row's distance from the first."""

    first: int | None
    last: int | None
    count: int

    @property
    def whole(self) -> bool:
        return self.first is not None and self.last is not None and self.last - self.first + 1 == self.count


_SPAN = (
    "SELECT (SELECT min(object_row) FROM objects WHERE page_id = :page),"
    " (SELECT max(object_row) FROM objects WHERE page_id = :page),"
    " (SELECT count(*) FROM objects WHERE page_id = :page)"
)


def span(db: sqlite3.Connection, page_id: int) -> Span:
    return Span(*db.execute(_SPAN, {"page": page_id}).fetchone())


# The pairs of objects at the same place of two whole spans of one length that differ in hash, class
# or name (or id): the old row, the new row, whether their classes and names agree.
_IN_PLACE = (
    "SELECT o.object_row, n.object_row, o.class_type IS n.class_type AND o.name IS n.name"
    " FROM objects o JOIN objects n ON n.object_row = o.object_row + :shift"
    " WHERE o.object_row BETWEEN :first AND :last AND (o.sha256 IS NOT n.sha256 OR o.sha256 IS NULL"
    " OR o.class_type IS NOT n.class_type OR o.name IS NOT n.name{ids})"
)


def differing_in_place(db: sqlite3.Connection, old: Span, new: Span, ids: bool) -> list[tuple[int, int, int]]:
    assert old.first is not None and old.last is not None and new.first is not None
    query = _IN_PLACE.format(ids=" OR o.object_id IS NOT n.object_id" if ids else "")
    return db.execute(query, {"shift": new.first - old.first, "first": old.first, "last": old.last}).fetchall()


_OBJECT_COLUMNS = "object_row, class_type, class_name, name, object_id, size, sha256, view, error"


def page_objects(db: sqlite3.Connection, page_id: int) -> list[ObjectRow]:
    """A page's objects in stored order."""
    query = f"SELECT {_OBJECT_COLUMNS} FROM objects WHERE page_id = ? ORDER BY object_row"
    return [ObjectRow(*r) for r in db.execute(query, (page_id,))]


def batches(rows: list[int]) -> Iterator[list[int]]:
    for start in range(0, len(rows), BATCH):
        yield rows[start : start + BATCH]


def objects_by_row(db: sqlite3.Connection, rows: list[int]) -> dict[int, ObjectRow]:
    found: dict[int, ObjectRow] = {}
    for batch in batches(rows):
        marks = ",".join("?" * len(batch))
        query = f"SELECT {_OBJECT_COLUMNS} FROM objects WHERE object_row IN ({marks})"
        found.update((r[0], ObjectRow(*r)) for r in db.execute(query, batch))
    return found
