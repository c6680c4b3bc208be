"""What changed between two versions of pages, folders of pages, `.age` files or installs, object
by object and field by field: the library under `tessaly diff`.

    >>> from tessaly_cli.diff import diff
    >>> for change in diff("old/Kalamos.age", "new/Kalamos.age"):   # doctest: +SKIP
    ...     print(change.kind, change.page, change.name)

`diff(old, new)` returns `Change` objects in report order; `sides` says what a PATH is and loads
it, `compare` compares two loaded sides, `report` and `html` show the changes. `diff_labels(db, old,
new)` compares two labels of one index (`index_sides` reads them, `index_compare` compares them)."""

from __future__ import annotations

import os

from tessaly_cli.diff.changes import (
    KINDS,
    ByteChange,
    Change,
    FieldChange,
    PixelChange,
    ShapeChange,
    TexturePictures,
    summary,
)
from tessaly_cli.diff.compare import Options, compare
from tessaly_cli.diff.index_compare import NOTE as LABELS_NOTE
from tessaly_cli.diff.index_compare import compare_labels
from tessaly_cli.diff.index_sides import check_labels, open_index, pages_of
from tessaly_cli.diff.sides import SideError, load_sides

__all__ = [
    "KINDS",
    "LABELS_NOTE",
    "ByteChange",
    "Change",
    "FieldChange",
    "Options",
    "PixelChange",
    "ShapeChange",
    "SideError",
    "TexturePictures",
    "diff",
    "diff_labels",
    "summary",
]


def diff(
    old: str | os.PathLike[str],
    new: str | os.PathLike[str],
    *,
    textures: bool = False,
    pictures: bool = False,
    ids: bool = False,
) -> list[Change]:
    """Every change from `old` to `new` (two pages, two folders of pages, two .age files or two
    installs), ordered by age, page name, class type and object name.

    With `textures`, changed textures are compared pixel by pixel (needs Pillow) and, with
    `pictures` too, carry PNG pictures of both top levels and of their difference. With `ids`,
    objects whose only differences are their ids and the ids in their keys are reported
    (`object-renumbered`). Raises SideError when a side cannot be read at all or the two are
    of different kinds."""
    old_side, new_side = load_sides(os.fspath(old), os.fspath(new))
    return compare(old_side, new_side, Options(textures=textures, pictures=textures and pictures, ids=ids))


def diff_labels(db: str | os.PathLike[str], old: str, new: str, *, ids: bool = False) -> list[Change]:
    """Every change from label `old` to label `new` of the index `db` (made by `tessaly index --db
    FILE --label ...`), in the order and of the kinds of `diff`.

    The index keeps content hashes, not bytes: an object whose only differences are ids is
    `object-changed` here (LABELS_NOTE says so), a moved object is one whose hash is unchanged, and a
    changed object's fields are those its view's tables store; with `ids`, objects of the same hash
    whose ids differ are reported (`object-renumbered`). Raises SideError when `db` is no index of
    this version or a label is not in it."""
    path = os.fspath(db)
    connection = open_index(path)
    try:
        check_labels(connection, path, old, new)
        return compare_labels(connection, pages_of(connection, old), pages_of(connection, new), ids)
    finally:
        connection.close()
