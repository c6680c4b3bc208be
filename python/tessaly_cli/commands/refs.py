"""`tessaly refs PATH NAME`: what the objects whose names match NAME (a glob, as
`--name` takes) refer to, and what refers to them, across a page, a folder of
pages, the pages of an `.age` file or a whole install. A key found in the bytes of
an object without a view is named by its offset there (data[0x1a]); its status in JSON is found."""

from __future__ import annotations

import argparse
from typing import Any

import tessaly
from tessaly_cli.errors import InputError, error_line, file_message, warning_line
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, shown, table
from tessaly_cli.page_sets import load_any, page_index
from tessaly_cli.selection import name_matches, parse_class


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "refs", "what objects refer to and what refers to them, across pages")
    p.add_argument("path", metavar="PATH", help="a page, a folder of pages, an .age file or an install")
    p.add_argument("name", metavar="NAME", help="the objects' names: a glob, as --name takes")
    p.add_argument("--class", dest="class_filter", metavar="C", help="only objects of this class (name or id)")
    return p


def status(reference: tessaly.Reference) -> str:
    """resolved, external or dangling, as a view's key is; found for a key of the set found in the bytes of an
    object without a view (data[0x1a]), which always resolves."""
    if not reference.decoded:
        return "found"
    if reference.external:
        return "external"
    return "dangling" if reference.target is None else "resolved"


def run(args: argparse.Namespace) -> int:
    class_type = None if args.class_filter is None else parse_class(args.class_filter)
    loaded = load_any(args.path)
    for message in loaded.warnings:
        warning_line(message)
    pages = loaded.pages
    page_of = page_index(loaded)

    def page_name(obj: tessaly.PrpObject | None, location: int | None = None) -> str | None:
        index = page_of(obj) if obj is not None else None
        if index is None and location is not None:
            page = pages.page_at(location)
            return page.page_name if page is not None else None
        return None if index is None else pages.pages[index].page_name

    found = [
        (obj, page.page_name)
        for page in pages
        for obj in page.objects()
        if name_matches(obj.name, args.name) and class_type in (None, obj.class_type)
    ]
    documents: list[dict[str, Any]] = []
    for obj, where in found:
        references = [
            {
                "field": r.field,
                "class_name": r.key.class_name,
                "name": r.key.name,
                "object_id": r.key.object_id,
                "location_sequence": r.key.location_sequence,
                "status": status(r),
                "page": None if r.external else page_name(r.target, r.key.location_sequence),
            }
            for r in pages.references(obj)
        ]
        referrers = [
            {
                "class_name": r.source.class_name,
                "name": r.source.name,
                "object_id": r.source.object_id,
                "page": page_name(r.source),
                "field": r.field,
            }
            for r in pages.referrers(obj)
        ]
        head: dict[str, Any] = {
            "class_name": obj.class_name,
            "name": obj.name,
            "object_id": obj.object_id,
            "page": where,
        }
        documents.append({"object": head, "references": references, "referrers": referrers})

    if args.json:
        emit_json(documents)
    else:
        lines: list[str] = []
        for document in documents:
            head = document["object"]
            if lines:
                lines.append("")
            lines.append(
                f"{head['class_name']} {shown(head['name'])} (id {head['object_id']}) in {shown(head['page'])}"
            )
            rows = [[r["field"], r["class_name"], shown(r["name"]), where_text(r)] for r in document["references"]]
            lines.append("refers to:" if rows else "refers to nothing")
            lines += ["  " + line for line in table(rows, ["field", "class", "name", "page"])] if rows else []
            rows = [
                [r["class_name"], shown(r["name"]), shown(r["page"] or "-"), r["field"]] for r in document["referrers"]
            ]
            lines.append("referred to by:" if rows else "referred to by nothing")
            lines += ["  " + line for line in table(rows, ["class", "name", "page", "field"])] if rows else []
        emit(lines)
    for path, err in loaded.failures:
        error_line(file_message(path, err))
    if not found:
        raise InputError(
            f"no object named {args.name!r}" + ("" if class_type is None else f" of class {args.class_filter}")
        )
    return 1 if loaded.failures else 0


def where_text(reference: dict[str, Any]) -> str:
    if reference["status"] == "external":
        return "external"
    if reference["status"] == "dangling":
        return "missing"
    return shown(reference["page"] or "-")
