"""`tessaly diff OLD NEW`: what changed between two pages, folders of pages, `.age` files or
installs, object by object and field by field; `tessaly diff --db FILE OLD_LABEL NEW_LABEL`: between
two labels of one index. Exit status 0 when nothing changed, 1 when something did, 2 when a side
cannot be read at all or the usage is wrong (as diff(1))."""

from __future__ import annotations

import argparse
from typing import Any

from tessaly_cli.diff import LABELS_NOTE, Change, Options, SideError, diff_labels
from tessaly_cli.diff.compare import compare
from tessaly_cli.diff.report import json_document, text_lines
from tessaly_cli.diff.sides import load_sides
from tessaly_cli.errors import UsageError, warning_line
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json

NEEDS = {"PIL": ("--textures", "images"), "jinja2": ("--html", "viewer")}


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "diff", "what changed between two pages, folders, .age files or installs")
    p.add_argument(
        "old", metavar="OLD", help="a page, a folder of pages, an .age file or an install; with --db, a label"
    )
    p.add_argument("new", metavar="NEW", help="the same kind of PATH as OLD; with --db, a label")
    p.add_argument("--db", metavar="FILE", help="compare two labels of this index (tessaly index --db FILE --label)")
    p.add_argument("--html", metavar="FILE", help="also write a self-contained HTML report to FILE")
    p.add_argument("--textures", action="store_true", help="compare changed textures pixel by pixel")
    p.add_argument("--ids", action="store_true", help="also report objects whose only differences are ids")
    return p


def require(module: str) -> None:
    """Exit status 2, naming the extra to install, when an option's library is missing."""
    try:
        __import__(module)
    except ImportError:
        option, extra = NEEDS[module]
        raise UsageError(f"{option} needs the {extra} extra: pip install 'tessaly[{extra}]'") from None


def changes_of(args: argparse.Namespace, options: Options) -> list[Change]:
    """The changes from OLD to NEW, two PATHs of one kind loaded and compared, or two labels of the
    index `--db` (what the sides are is this function's alone)."""
    if args.db is not None:
        return label_changes(args, options)
    try:
        old, new = load_sides(args.old, args.new)
        changes = compare(old, new, options)
    except SideError as err:
        raise UsageError(str(err)) from None
    for message in old.warnings + new.warnings:
        warning_line(message)
    return changes


def label_changes(args: argparse.Namespace, options: Options) -> list[Change]:
    """The changes between two labels of an index, which keeps hashes and rows, no bytes."""
    if options.textures:
        raise UsageError("--textures compares pixels, which an index does not keep: compare the pages themselves")
    try:
        return diff_labels(args.db, args.old, args.new, ids=options.ids)
    except SideError as err:
        raise UsageError(str(err)) from None


def run(args: argparse.Namespace) -> int:
    if args.textures and args.db is not None:
        raise UsageError("--textures compares pixels, which an index does not keep: compare the pages themselves")
    if args.textures:
        require("PIL")
    if args.html is not None:
        require("jinja2")
    options = Options(textures=args.textures, pictures=args.textures and args.html is not None, ids=args.ids)
    changes = changes_of(args, options)
    note = None if args.db is None else LABELS_NOTE
    if args.html is not None:
        from tessaly_cli.diff.html import html_report

        try:
            with open(args.html, "w", encoding="utf-8") as out:
                out.write(html_report(args.old, args.new, changes, note))
        except OSError as err:
            raise UsageError(f"{args.html}: {err.strerror or err}") from None
    if args.json:
        emit_json(json_document(args.old, args.new, changes, note))
    else:
        emit(text_lines(changes, note))
    return 1 if changes else 0
