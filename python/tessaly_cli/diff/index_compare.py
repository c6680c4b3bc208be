"""Two labels of one index compared: the changes of the path diff, from what the index keeps.

Pages are matched by age and page name (a page whose file did not load, which nothing names, by its
file), objects by class, name and place among equals within their page. The index keeps content
hashes, not bytes: a page whose file has the same hash on both sides is unchanged, and two objects are
the same when their hashes are, so an object whose only differences are ids is `object-changed`
here and a moved object is one whose hash is unchanged. A changed object's fields come from its
view's rows (`index_fields`), its sizes where none differ or it has no view."""

from __future__ import annotations

import sqlite3
from collections import defaultdict, deque
from dataclasses import dataclass, field

from tessaly_cli.diff.changes import ByteChange, Change, FieldChange, ordered, paired_moves
from tessaly_cli.diff.index_fields import view_field_changes
from tessaly_cli.diff.index_sides import (
    LabelPage,
    ObjectRow,
    differing_in_place,
    objects_by_row,
    page_objects,
    span,
)

NOTE = "compared by the content hashes the index keeps: an object whose only differences are ids shows as changed"
HEADER_FIELDS = ("location", "version", "flags")


@dataclass
class Lone:
    """An object one side's page holds and the other's lacks: a candidate for a move."""

    page: LabelPage
    row: ObjectRow


@dataclass
class LabelComparison:
    db: sqlite3.Connection
    ids: bool = False
    changes: list[Change] = field(default_factory=list)
    pairs: list[tuple[LabelPage, int, int]] = field(default_factory=list)  # (new page, old row, new row)
    removed: list[Lone] = field(default_factory=list)
    added: list[Lone] = field(default_factory=list)

    # --- pages -----------------------------------------------------------------------------------------

    def pages(self, old: list[LabelPage], new: list[LabelPage]) -> None:
        waiting: dict[tuple[str, str], deque[LabelPage]] = defaultdict(deque)
        for page in old:
            waiting[page.age, page.page].append(page)
        lone_new = []
        for page in new:
            others = waiting.get((page.age, page.page))
            if others:
                self.page_pair(others.popleft(), page)
            else:
                lone_new.append(page)
        self.lone_pages([p for pages in waiting.values() for p in pages], lone_new)

    def lone_pages(self, lone_old: list[LabelPage], lone_new: list[LabelPage]) -> None:
        """As the path diff: a page that did not load is matched by its file, the rest added or removed."""
        by_file = {page.file: page for page in lone_new}
        paired = set()
        for page in lone_old:
            match = by_file.get(page.file)
            if match is not None and (_unnamed(page) or _unnamed(match)):
                del by_file[page.file]
                paired.add(id(match))
                self.page_pair(page, match)
            else:
                self.changes.append(_whole_page("page-removed", page))
        self.changes += [_whole_page("page-added", p) for p in lone_new if id(p) not in paired]

    def page_pair(self, a: LabelPage, b: LabelPage) -> None:
        if a.error is not None and a.failure == b.failure:
            return
        if a.page_id is None or b.page_id is None:
            named = a if _unnamed(b) else b
            self.changes.append(Change("page-unreadable", named.age, named.page,
                                       fields=(FieldChange("error", a.error, b.error),)))  # fmt: skip
            return
        fields = tuple(
            FieldChange(name, getattr(a, name), getattr(b, name))
            for name in HEADER_FIELDS
            if getattr(a, name) != getattr(b, name)
        )
        if fields:
            self.changes.append(Change("page-changed", b.age, b.page, fields=fields))
        if a.sha256 is None or a.sha256 != b.sha256:  # the same bytes hold the same objects
            self.objects(a, b)

    # --- objects ---------------------------------------------------------------------------------------

    def objects(self, a: LabelPage, b: LabelPage) -> None:
        """The objects of two pages. While both hold the same classes and names in the same places, the
        objects at each place pair up and SQL finds those whose hashes (or ids) differ; otherwise
        every row is matched here."""
        assert a.page_id is not None and b.page_id is not None
        old, new = span(self.db, a.page_id), span(self.db, b.page_id)
        if old.whole and new.whole and old.count == new.count:
            differing = differing_in_place(self.db, old, new, self.ids)
            if all(same_names for _, _, same_names in differing):
                self.pairs += [(b, x, y) for x, y, _ in differing]
                return
        self.matched(a, b)

    def matched(self, a: LabelPage, b: LabelPage) -> None:
        assert a.page_id is not None and b.page_id is not None
        waiting: dict[tuple[int, str], deque[ObjectRow]] = defaultdict(deque)
        for row in page_objects(self.db, a.page_id):
            waiting[row.class_type, row.name].append(row)
        for row in page_objects(self.db, b.page_id):
            equals = waiting.get((row.class_type, row.name))
            if not equals:
                self.added.append(Lone(b, row))
                continue
            other = equals.popleft()
            if other.sha256 != row.sha256 or other.sha256 is None or (self.ids and other.object_id != row.object_id):
                self.pairs.append((b, other.row, row.row))
        self.removed += [Lone(a, row) for rows in waiting.values() for row in rows]

    def changed(self) -> None:
        """The changes of the object pairs found to differ, with their rows and their views' rows."""
        old = objects_by_row(self.db, [x for _, x, _ in self.pairs])
        new = objects_by_row(self.db, [y for _, _, y in self.pairs])
        views = view_field_changes(self.db, [(old[x], new[y]) for _, x, y in self.pairs])
        for (page, x, y), fields in zip(self.pairs, views, strict=True):
            self.changes.append(self.change(page, old[x], new[y], fields))

    def change(self, page: LabelPage, old: ObjectRow, new: ObjectRow, view_fields: list[FieldChange] | None) -> Change:
        if old.sha256 == new.sha256 and old.sha256 is not None:  # the ids alone differ (--ids)
            ids = (FieldChange("object_id", old.object_id, new.object_id),)
            return Change("object-renumbered", page.age, page.page, new.class_type, new.class_name, new.name,
                          fields=ids)  # fmt: skip
        fields: list[FieldChange]
        if old.error is not None or new.error is not None:
            fields = [FieldChange("error", old.error, new.error)]
        else:
            fields = view_fields or []
        sizes = None
        if not fields or view_fields is None:
            sizes = ByteChange(old.size or 0, new.size or 0, None)
        return Change("object-changed", page.age, page.page, new.class_type, new.class_name, new.name,
                      fields=tuple(fields), bytes=sizes)  # fmt: skip

    # --- moves -----------------------------------------------------------------------------------------

    def moves(self) -> None:
        """An object gone from one page and new in another of the same class, name and hash is moved."""
        self.changes += paired_moves(
            self.removed,
            self.added,
            lambda e: (e.row.class_type, e.row.name, e.row.sha256),
            lambda gone, c: c.page is not gone.page and c.row.sha256 is not None,
            _object,
        )


def _unnamed(page: LabelPage) -> bool:
    return page.error is not None and not page.age


def _object(kind: str, entry: Lone) -> Change:
    row = entry.row
    return Change(kind, entry.page.age, entry.page.page, row.class_type, row.class_name, row.name)


def _whole_page(kind: str, page: LabelPage) -> Change:
    if page.error is not None:
        error = (
            FieldChange("error", None, page.error) if kind == "page-added" else FieldChange("error", page.error, None)
        )
        return Change("page-unreadable", page.age, page.page, fields=(error,))
    return Change(kind, page.age, page.page, objects=page.objects)


def compare_labels(
    db: sqlite3.Connection, old: list[LabelPage], new: list[LabelPage], ids: bool = False
) -> list[Change]:
    """Every change from the pages of one label to those of another, in report order."""
    comparison = LabelComparison(db, ids)
    comparison.pages(old, new)
    comparison.changed()
    comparison.moves()
    return ordered(comparison.changes)
