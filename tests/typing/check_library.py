"""Type checkers run over this file as over check_api.py: the command's library functions, as a user's
tools call them, type-check through the packages' own annotations (their py.typed markers)."""

from typing import assert_type

from tessaly_cli.diff import Change, FieldChange, diff, diff_labels
from tessaly_cli.index import IndexCounts, index


def changes(old: str, new: str, db: str) -> None:
    found = diff(old, new, textures=True, ids=True)
    assert_type(found, list[Change])
    assert_type(diff_labels(db, "2024-06", "2025-01"), list[Change])
    for change in found:
        assert_type(change.kind, str)
        assert_type(change.fields, tuple[FieldChange, ...])


def indexed(paths: list[str], db: str) -> None:
    counts = index(paths, db, "2024-06", verify=True)
    assert_type(counts, IndexCounts)
    assert_type(counts.read, int)
