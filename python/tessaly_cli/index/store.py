"""The SQLite index: opening (and rebuilding an index of an older schema), the rows of a file in and out,
a file's rows copied from another with the same content, and the references resolved in SQL.

References resolve among the pages of one label (a release): a key names an object when an object of a
page of that label has its location, class, id and name (the first such object's row when several do);
a key whose location is a page of the label but no object of it is dangling, any other is external.
Resolving in SQL keeps the database equal to a fresh index after any run: the references into a page
that a run replaced or removed are resolved anew, wherever their sources lie."""

from __future__ import annotations

import sqlite3
from collections import defaultdict
from collections.abc import Callable, Iterable, Iterator
from contextlib import contextmanager
from dataclasses import dataclass
from operator import itemgetter

from tessaly_cli.errors import InputError
from tessaly_cli.index import schema
from tessaly_cli.index.rows import FileStat, Row, Rows, file_row
from tessaly_cli.index.schema import column_list, quoted

# A page's rows as the bytes of a database of its own (`part_database`), or as rows.
Built = Rows | bytes


def _part_database(rows: Rows) -> bytes:
    """The rows as a small SQLite database, which `Store.write` copies in with one statement a table: a
    worker's executemany instead of that of the one process writing the index. Every part has every table,
    made in the same order, so each table starts at the same page in all: the statements that copy them
    stay prepared from part to part, and SQLite prepares them again only when a part's count of schema
    changes differs, not when its tables do."""
    part = sqlite3.connect(":memory:")
    try:
        for statement in schema.table_statements():
            part.execute(statement)
        for table in schema.all_tables():
            values = rows.tables.get(table.name)
            if values:
                marks = ", ".join("?" * len(table.columns))
                part.executemany(f"INSERT INTO {quoted(table.name)} VALUES ({marks})", values)
        part.commit()
        return part.serialize()
    finally:
        part.close()


# None where this SQLite cannot serialize a database: the rows then come back pickled.
part_database: Callable[[Rows], bytes] | None = _part_database if hasattr(sqlite3.Connection, "serialize") else None

# The schema a part database is read through (attached once, before the run's transaction begins).
PART = "index_part"


@dataclass
class KnownFile:
    file_id: int
    kind: str
    size: int | None
    mtime_ns: int | None
    sha256: str | None
    error: str | None


def _tables_of(connection: sqlite3.Connection) -> list[str]:
    return [r[0] for r in connection.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]


class Store:
    def __init__(self, path: str) -> None:
        try:
            self.db = sqlite3.connect(path, isolation_level=None)
            self.db.execute("PRAGMA user_version").fetchone()
        except sqlite3.DatabaseError as err:
            raise InputError(f"{path}: {err}") from None
        self.path = path
        self.deferred_indexes = False
        self.replaced: list[tuple[int, int]] = []  # the object rows of the pages written over this run
        # Whether a file came or went or a page was named anew this run: only then may the pages an .age
        # file lists be others.
        self.pages_changed = False
        self.refound_rows: list[int | None] = []  # the rowids of references found anew in kept pages
        # A new database's pages of 16 KiB: fewer of them to write, read and keep in order than of 4 KiB.
        self.db.execute("PRAGMA page_size = 16384")
        self.db.execute("PRAGMA cache_size = -32768")  # 32 MiB of pages, where the indexes are built
        # Deleted rows' bytes left in place rather than zeroed (the journal keeps an interrupted run
        # harmless either way). Indexes are sorted on this thread alone: SQLite's sorting threads made
        # the indexes of a new database slower to build, not quicker.
        self.db.execute("PRAGMA secure_delete = OFF")
        self.tables = schema.all_tables()
        self.view_tables = schema.view_tables()
        if part_database is not None:
            self.db.execute(f"ATTACH ':memory:' AS {PART}")

    def close(self) -> None:
        self.db.close()

    @contextmanager
    def transaction(self) -> Iterator[None]:
        """One transaction: a run that fails or is interrupted leaves the database as it was."""
        self.db.execute("BEGIN IMMEDIATE")
        try:
            yield
        except BaseException:
            self.db.execute("ROLLBACK")
            raise
        self.db.execute("COMMIT")

    def prepare(self, message: Callable[[str], None]) -> None:
        """Creates the schema in an empty database; rebuilds one of an older schema, saying so."""
        version = self.db.execute("PRAGMA user_version").fetchone()[0]
        existing = _tables_of(self.db)
        if version == schema.SCHEMA_VERSION and existing:
            return
        if version > schema.SCHEMA_VERSION:
            raise InputError(f"{self.path}: an index of a newer schema (version {version}); this is version "
                             f"{schema.SCHEMA_VERSION}")  # fmt: skip
        if existing:
            message(f"{self.path}: an index of an older schema (version {version}), rebuilt")
            for name in existing:
                self.db.execute(f"DROP TABLE {quoted(name)}")
        # The indexes of a new database are made once its rows are in, which is quicker than keeping
        # them up to date row by row.
        for statement in schema.table_statements():
            self.db.execute(statement)
        self.deferred_indexes = True
        self.db.execute(f"PRAGMA user_version = {schema.SCHEMA_VERSION}")

    def index_rows(self, resolving: bool = False) -> None:
        """Makes the indexes a new database waited for: those that resolving looks rows up by, or all."""
        if self.deferred_indexes:
            for statement in schema.index_statements(schema.RESOLVING_INDEXES if resolving else None):
                self.db.execute(statement)
            self.deferred_indexes = resolving

    # ---- reading what the database holds

    def next_ids(self) -> tuple[int, int, int]:
        """The first free file id, page id and object row."""
        one = self.db.execute
        return (
            one("SELECT coalesce(max(file_id), 0) + 1 FROM files").fetchone()[0],
            one("SELECT coalesce(max(page_id), 0) + 1 FROM pages").fetchone()[0],
            one("SELECT coalesce(max(object_row), 0) + 1 FROM objects").fetchone()[0],
        )

    def known_files(self, label: str | None, root: str) -> dict[str, KnownFile]:
        rows = self.db.execute(
            "SELECT path, file_id, kind, size, mtime_ns, sha256, error FROM files WHERE label IS ? AND root = ?",
            (label, root),
        )
        return {r[0]: KnownFile(*r[1:]) for r in rows}

    def folders(self, label: str | None, root: str) -> dict[str, int]:
        rows = self.db.execute("SELECT path, mtime_ns FROM folders WHERE label IS ? AND root = ?", (label, root))
        return dict(rows.fetchall())

    def set_folders(self, label: str | None, root: str, folders: dict[str, int | None]) -> None:
        self.db.execute("DELETE FROM folders WHERE label IS ? AND root = ?", (label, root))
        self.db.executemany(
            "INSERT INTO folders VALUES (?, ?, ?, ?)", [(label, root, p, m) for p, m in sorted(folders.items())]
        )

    def same_content(self, label: str | None, sha256: str | None, kind: str) -> int | None:
        """A file of another label with these bytes, whose rows a new file can take as they are."""
        if sha256 is None:
            return None
        row = self.db.execute(
            "SELECT file_id FROM files WHERE sha256 = ? AND kind = ? AND label IS NOT ? ORDER BY file_id LIMIT 1",
            (sha256, kind, label),
        ).fetchone()
        return None if row is None else row[0]

    def locations_of(self, file_id: int) -> set[int]:
        rows = self.db.execute("SELECT location_sequence FROM pages WHERE file_id = ?", (file_id,))
        return {r[0] for r in rows}

    def keys_of(self, file_id: int) -> set[tuple[int, int, int, str]]:
        """The keys of a file's page as indexed: location, class, object id and name."""
        rows = self.db.execute(
            "SELECT p.location_sequence, o.class_type, o.object_id, o.name FROM objects o JOIN pages p "
            "USING (page_id) WHERE p.file_id = ?",
            (file_id,),
        )
        return set(rows)

    def file_ids(self, label: str | None) -> set[int]:
        return {r[0] for r in self.db.execute("SELECT file_id FROM files WHERE label IS ?", (label,))}

    def viewless_files(self, label: str | None) -> set[int]:
        """The label's files whose page holds an object without a view (whose bytes are searched for keys)."""
        rows = self.db.execute(
            "SELECT DISTINCT p.file_id FROM objects o JOIN pages p USING (page_id) JOIN files f USING (file_id) "
            "WHERE f.label IS ? AND o.view IS NULL",
            (label,),
        )
        return {r[0] for r in rows}

    def stored_objects(self, span: tuple[int, int]) -> dict[int, tuple[int, int, str, int, str | None]]:
        """Each object row of `span` with its class, id, name, size and bytes' hash."""
        rows = self.db.execute(
            "SELECT object_row, class_type, object_id, name, size, sha256 FROM objects "
            "WHERE object_row BETWEEN ? AND ?",
            span,
        )
        return {r[0]: r[1:] for r in rows}

    def page_header(self, page_id: int) -> tuple[int | None, int | None, int | None]:
        """A page's location and versions as indexed."""
        header: tuple[int | None, int | None, int | None] = self.db.execute(
            "SELECT location_sequence, version, major_version FROM pages WHERE page_id = ?", (page_id,)
        ).fetchone()
        return header

    def self_keyed(self, span: tuple[int, int]) -> set[int]:
        """The object rows of `span` whose view's key names the object itself."""
        rows: set[int] = set()
        for vt in self.view_tables:
            if "key_row" in vt.table.column_names:
                rows.update(r[0] for r in self.db.execute(
                    f"SELECT object_row FROM {quoted(vt.table.name)} WHERE object_row BETWEEN ? AND ? "
                    "AND key_row = object_row", span))  # fmt: skip
        return rows

    def _object_range(self, file_id: int) -> tuple[int, int] | None:
        lo, hi = self.db.execute(
            "SELECT min(object_row), max(object_row) FROM objects JOIN pages USING (page_id) WHERE file_id = ?",
            (file_id,),
        ).fetchone()
        return None if lo is None else (lo, hi)

    # ---- writing

    def write(self, rows: Built) -> None:
        self.pages_changed = True
        if isinstance(rows, bytes):
            self._write_part(rows)
            return
        for table in self.tables:
            self._insert(table, rows.tables.get(table.name, []))

    def _write_part(self, data: bytes) -> None:
        self.db.deserialize(data, name=PART)
        for table in self.tables:
            self.db.execute(f"INSERT INTO main.{quoted(table.name)} SELECT * FROM {PART}.{quoted(table.name)}")

    def page_span(self, file_id: int) -> tuple[int, int, int] | None:
        """A file's page and the first and last row of its objects, when it has one page with objects."""
        pages = self.db.execute("SELECT page_id FROM pages WHERE file_id = ?", (file_id,)).fetchall()
        span = self._object_range(file_id)
        return None if len(pages) != 1 or span is None else (pages[0][0], *span)

    def replace(self, file_id: int, page_id: int, runs: list[tuple[int, int]], rows: Rows) -> None:
        """A changed page's rows over those of the file it replaces, numbered as they were (its file id,
        page id and object rows): in the `runs` of object rows written anew, rows equal to the old ones
        but for their targets stay as they are, the others are deleted or inserted; the other object rows
        are kept whole (`changes.page_change`). Most of a page changed by a few bytes is so not written
        again, nor its indexes' entries; `resolve` takes the targets of the runs anew."""
        self.replaced += runs
        names = self.db.execute("SELECT age_name, page_name FROM pages WHERE page_id = ?", (page_id,)).fetchone()
        self.pages_changed = self.pages_changed or [names] != [tuple(p[2:4]) for p in rows.tables.get("pages", [])]
        self.db.execute("DELETE FROM files WHERE file_id = ?", (file_id,))
        self.db.execute("DELETE FROM pages WHERE page_id = ?", (page_id,))
        self.db.execute("CREATE TEMP TABLE IF NOT EXISTS index_rebuilt (lo INTEGER, hi INTEGER)")
        self.db.execute("DELETE FROM temp.index_rebuilt")
        self.db.executemany("INSERT INTO temp.index_rebuilt VALUES (?, ?)", runs)
        for table in self.tables:
            values = rows.tables.get(table.name, [])
            if table.name in ("files", "pages"):
                self._insert(table, values)
            elif runs and (table.name == "refs" or "object_row" in table.column_names):
                self._replace_rows(table, values)

    def _replace_rows(self, table: schema.Table, values: list[Row]) -> None:
        """The table's rows of the object rows in `index_rebuilt` made `values`."""
        source = "source_row" if table.name == "refs" else "object_row"
        compared = [n for n, c in enumerate(table.column_names) if c == source or not _is_target(table.name, c)]
        columns = ", ".join(f"t.{quoted(table.column_names[n])}" for n in compared)
        old: dict[Row, list[int]] = defaultdict(list)
        select = (f"SELECT t.rowid, {columns} FROM temp.index_rebuilt r JOIN {quoted(table.name)} t "
                  f"ON t.{quoted(source)} BETWEEN r.lo AND r.hi")  # fmt: skip
        for row in self.db.execute(select):
            old[row[1:]].append(row[0])
        key = (lambda row: row) if len(compared) == len(table.columns) else itemgetter(*compared)
        new = []
        for row in values:
            kept = old.get(key(row))
            if kept:
                kept.pop()
            else:
                new.append(row)
        gone = [(rowid,) for rowids in old.values() for rowid in rowids]
        self.db.executemany(f"DELETE FROM {quoted(table.name)} WHERE rowid = ?", gone)
        self._insert(table, new)

    def _insert(self, table: schema.Table, values: list[Row]) -> None:
        if values:
            marks = ", ".join("?" * len(table.columns))
            self.db.executemany(f"INSERT INTO {quoted(table.name)} VALUES ({marks})", values)

    def refound(self, span: tuple[int, int], rows: list[Row]) -> None:
        """The found references of a kept page's object rows `span` as found again: those no longer found
        deleted, the new ones inserted and left for `resolve`, the others as they are."""
        old: dict[Row, list[int]] = defaultdict(list)
        select = ("SELECT rowid, source_row, field, location_sequence, class_type, object_id, name FROM refs "
                  "WHERE source_row BETWEEN ? AND ? AND decoded = 0")  # fmt: skip
        for found in self.db.execute(select, span):
            old[found[1:]].append(found[0])
        marks = ", ".join("?" * len(schema_columns("refs")))
        for row in rows:
            kept = old.get((row[0], row[1], *row[3:7]))
            if kept:
                kept.pop()
            else:
                self.refound_rows.append(self.db.execute(f"INSERT INTO refs VALUES ({marks})", row).lastrowid)
        self.db.executemany("DELETE FROM refs WHERE rowid = ?", [(r,) for rowids in old.values() for r in rowids])

    def touch(self, file_id: int, stat: FileStat) -> None:
        """A file whose bytes are as indexed: only its size and time are new."""
        self.db.execute(
            "UPDATE files SET size = ?, mtime_ns = ? WHERE file_id = ?", (stat.size, stat.mtime_ns, file_id)
        )

    def _object_tables(self) -> Iterable[schema.Table]:
        for vt in self.view_tables:
            yield vt.table
            yield from vt.children.values()

    def delete_file(self, file_id: int) -> set[int]:
        """Drops a file and every row of it; returns the locations of its pages."""
        self.pages_changed = True
        locations = self.locations_of(file_id)
        span = self._object_range(file_id)
        if span is not None:
            for table in self._object_tables():
                self.db.execute(f"DELETE FROM {quoted(table.name)} WHERE object_row BETWEEN ? AND ?", span)
            self.db.execute("DELETE FROM refs WHERE source_row BETWEEN ? AND ?", span)
            self.db.execute("DELETE FROM objects WHERE object_row BETWEEN ? AND ?", span)
        for name in ("pages", "ages", "age_pages", "sdl_descriptors", "sdl_variables", "files"):
            self.db.execute(f"DELETE FROM {name} WHERE file_id = ?", (file_id,))
        return locations

    def copy_file(self, source: int, file_id: int, page_id: int, first_row: int, stat: FileStat) -> tuple[int, int]:
        """The rows of file `source` again as those of a new file (same bytes, another label), numbered from
        the ids given; targets are left for `resolve`. Returns the next free page id and object row."""
        self.pages_changed = True
        sha, error = self.db.execute("SELECT sha256, error FROM files WHERE file_id = ?", (source,)).fetchone()
        self.db.execute("INSERT INTO files VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", file_row(file_id, stat, sha, error))
        for table in ("ages", "sdl_descriptors", "sdl_variables", "age_pages"):
            columns = schema_columns(table)
            chosen = ["?" if c == "file_id" else ("NULL" if c == "page_id" else quoted(c)) for c in columns]
            self.db.execute(
                f"INSERT INTO {table} SELECT {', '.join(chosen)} FROM {table} WHERE file_id = ?", (file_id, source)
            )
        pages = [r[0] for r in self.db.execute("SELECT page_id FROM pages WHERE file_id = ? ORDER BY page_id",
                                                (source,))]  # fmt: skip
        span = self._object_range(source)
        delta = 0 if span is None else first_row - span[0]
        for n, old_page in enumerate(pages):
            new_page = page_id + n
            rest = column_list(schema_columns("pages")[2:])
            self.db.execute(f"INSERT INTO pages SELECT ?, ?, {rest} FROM pages WHERE page_id = ?",
                            (new_page, file_id, old_page))  # fmt: skip
            rest = column_list(schema_columns("objects")[2:])
            self.db.execute(
                f"INSERT INTO objects SELECT object_row + ?, ?, {rest} FROM objects WHERE page_id = ?",
                (delta, new_page, old_page),
            )
        if span is not None:
            self._copy_object_rows(span, delta)
        return page_id + len(pages), (first_row if span is None else span[1] + delta + 1)

    def _copy_object_rows(self, span: tuple[int, int], delta: int) -> None:
        refs = ["source_row + :delta" if c == "source_row" else ("NULL" if c in ("target_row", "status") else
                quoted(c)) for c in schema_columns("refs")]  # fmt: skip
        where = "WHERE source_row BETWEEN :lo AND :hi"
        values = {"delta": delta, "lo": span[0], "hi": span[1]}
        self.db.execute(f"INSERT INTO refs SELECT {', '.join(refs)} FROM refs {where}", values)
        for table in self._object_tables():
            chosen = []
            for c in table.column_names:
                if c in ("object_row", "key_row"):
                    chosen.append(f"{quoted(c)} + :delta")
                elif c.endswith("_row"):
                    chosen.append("NULL")
                else:
                    chosen.append(quoted(c))
            self.db.execute(
                f"INSERT INTO {quoted(table.name)} SELECT {', '.join(chosen)} FROM {quoted(table.name)} "
                "WHERE object_row BETWEEN :lo AND :hi",
                values,
            )

    # ---- resolving

    def resolve(self, label: str | None, locations: set[int], first_new_row: int) -> None:
        """Resolves anew the references of the label that a run may have changed: those of new rows, of
        the rows written anew over a changed page's (`replace`) and those into the locations of pages
        added, removed or changed in their keys; then the key columns of their sources' views and the
        pages each .age file of the label lists (when a file came or went or a page was named anew).
        The references of new rows that their build resolved (`build.BuildResolver`) are taken as they
        are, but those into a location that several pages of the label have."""
        self.index_rows(resolving=True)
        values = {"label": label, "first": first_new_row}
        old = self.db.execute("SELECT EXISTS (SELECT 1 FROM refs WHERE source_row < ?)", (first_new_row,))
        fresh = not old.fetchone()[0]  # every reference is new: a new database
        for statement in RESOLVE_TODO:
            if fresh and statement.startswith("INSERT OR IGNORE INTO index_todo"):
                continue  # no reference older than the run, into a changed location or not
            self.db.execute(statement.replace(":new", "1" if fresh else "source_row >= :first"), values)
            if statement.startswith("CREATE TEMP TABLE index_changed"):  # before the references into them
                self.db.executemany("INSERT INTO index_changed VALUES (?)", [(n,) for n in sorted(locations)])
        written_over = "INSERT OR IGNORE INTO index_todo SELECT rowid FROM refs WHERE source_row BETWEEN ? AND ?"
        self.db.executemany(written_over, self.replaced)
        self.db.executemany("INSERT OR IGNORE INTO index_todo VALUES (?)", [(r,) for r in self.refound_rows])
        for statement in RESOLVE:
            self.db.execute(statement, values)
        self.db.execute(
            f"CREATE TEMP TABLE index_sources AS SELECT DISTINCT source_row AS source FROM refs WHERE {_TODO}"
        )
        self._view_targets("object_row IN (SELECT source FROM index_sources)")
        if self.pages_changed:
            self._age_pages(label)

    def _view_targets(self, sources: str) -> None:
        """Each key column of the views whose sources changed: one update per table, all its columns at once."""
        for vt in self.view_tables:
            name = quoted(vt.table.name)
            columns = [a for a, kind in vt.attributes if kind == "key" and a != "key"]
            if columns:
                sets = ", ".join(
                    f"{quoted(a + '_row')} = (SELECT r.target_row FROM refs r WHERE r.source_row = {name}.object_row "
                    f"AND r.field = '{a}' AND r.decoded = 1)"
                    for a in columns
                )
                self.db.execute(f"UPDATE {name} SET {sets} WHERE {sources}")
            for attribute, kind in vt.attributes:
                if kind == "keys":
                    child = quoted(vt.children[attribute].name)
                    self.db.execute(
                        f"UPDATE {child} SET target_row = (SELECT r.target_row FROM refs r "
                        f"WHERE r.source_row = {child}.object_row AND r.field = ? || '[' || {child}.position || ']' "
                        f"AND r.decoded = 1) WHERE {sources}",
                        (attribute,),
                    )

    def _age_pages(self, label: str | None) -> None:
        """Each listed page: the page of the age file's root whose header names that age and page."""
        self.db.execute(
            "UPDATE age_pages SET page_id = (SELECT min(p.page_id) FROM pages p "
            "JOIN files pf ON pf.file_id = p.file_id JOIN files af ON af.file_id = age_pages.file_id "
            "JOIN ages a ON a.file_id = age_pages.file_id WHERE pf.label IS af.label AND pf.root = af.root "
            "AND p.age_name = a.age_name COLLATE NOCASE AND p.page_name = age_pages.name COLLATE NOCASE) "
            "WHERE file_id IN (SELECT file_id FROM files WHERE label IS ? AND kind = 'age')",
            (label,),
        )


# The objects of the run's label, joined to their pages' locations.
_IN_LABEL = "JOIN pages p ON p.page_id = o.page_id JOIN files f ON f.file_id = p.file_id WHERE f.label IS :label"

# The locations a run changed (filled in between), those several pages of the label have, and the
# references to resolve anew: those of new rows (:new) that their build did not resolve or that name a
# location of several pages, and those older than the run into a changed location.
RESOLVE_TODO = [
    "DROP TABLE IF EXISTS temp.index_changed",
    "CREATE TEMP TABLE index_changed (ls INTEGER PRIMARY KEY)",
    "DROP TABLE IF EXISTS temp.index_shared",
    "CREATE TEMP TABLE index_shared AS SELECT p.location_sequence AS ls FROM pages p JOIN files f "
    "ON f.file_id = p.file_id WHERE f.label IS :label AND p.location_sequence IS NOT NULL GROUP BY 1 "
    "HAVING count(*) > 1",
    "DROP TABLE IF EXISTS temp.index_todo",
    "CREATE TEMP TABLE index_todo (rid INTEGER PRIMARY KEY)",
    "INSERT INTO index_todo SELECT rowid FROM refs WHERE :new AND (status IS NULL "
    "OR location_sequence IN (SELECT ls FROM index_shared))",
    "INSERT OR IGNORE INTO index_todo SELECT r.rowid FROM refs r JOIN objects o ON o.object_row = r.source_row "
    f"{_IN_LABEL} AND r.source_row < :first AND r.location_sequence IN (SELECT ls FROM index_changed)",
]

_TODO = "rowid IN (SELECT rid FROM index_todo)"

# The label's locations and its keys at the locations the references to resolve (_TODO) name, each
# key's first row (the least row kept as the objects come, without the sort of them all that GROUP BY
# made); then each reference's target and status, in one pass.
RESOLVE = [
    "DROP TABLE IF EXISTS temp.index_locations",
    "CREATE TEMP TABLE index_locations (ls INTEGER PRIMARY KEY)",
    "INSERT OR IGNORE INTO index_locations SELECT p.location_sequence FROM pages p "
    "JOIN files f ON f.file_id = p.file_id WHERE f.label IS :label AND p.location_sequence IS NOT NULL",
    "DROP TABLE IF EXISTS temp.index_keys",
    "CREATE TEMP TABLE index_keys (ls INTEGER, ct INTEGER, oid INTEGER, nm TEXT, target INTEGER, "
    "PRIMARY KEY (ls, ct, oid, nm)) WITHOUT ROWID",
    "INSERT INTO index_keys SELECT p.location_sequence, o.class_type, o.object_id, o.name, o.object_row "
    f"FROM objects o {_IN_LABEL} AND p.location_sequence IN (SELECT DISTINCT location_sequence FROM refs WHERE "
    f"{_TODO}) ON CONFLICT (ls, ct, oid, nm) DO UPDATE SET target = min(target, excluded.target)",
    "UPDATE refs SET (target_row, status) = (SELECT k.target, CASE WHEN k.target IS NOT NULL THEN 'resolved' "
    "WHEN refs.location_sequence IN (SELECT ls FROM index_locations) THEN 'dangling' ELSE 'external' END "
    "FROM (SELECT 1) LEFT JOIN index_keys k ON k.ls = refs.location_sequence AND k.ct = refs.class_type AND "
    f"k.oid = refs.object_id AND k.nm = refs.name) WHERE {_TODO}",
    "DROP TABLE IF EXISTS temp.index_sources",
]


def _is_target(table: str, column: str) -> bool:
    """Whether `resolve` fills the column in: a reference's target and status, a view's key columns (but
    the view's own key's, which its row holds)."""
    if table == "refs":
        return column in ("target_row", "status")
    return column.endswith("_row") and column not in ("object_row", "key_row")


def schema_columns(table: str) -> list[str]:
    return next(t.column_names for t in schema.all_tables() if t.name == table)
