"""`tessaly ls PAGE`: a page's objects, one a line."""

from __future__ import annotations

import argparse
from typing import Any

from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, hex_id, shown, table
from tessaly_cli.selection import add_filters, load_page, selection


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "ls", "a page's objects, one a line")
    p.add_argument("page", metavar="PAGE", help="a .prp file")
    add_filters(p)
    return p


def run(args: argparse.Namespace) -> int:
    select = selection(args)
    page = load_page(args.page)
    objects = [o for o in page.objects() if select(o)]
    if args.json:
        emit_json(
            [
                {
                    "class_type": o.class_type,
                    "class_name": o.class_name,
                    "object_id": o.object_id,
                    "name": o.name,
                    "size": o.data_len,
                }
                for o in objects
            ]
        )
        return 0
    rows = [[hex_id(o.class_type), o.class_name, str(o.object_id), str(o.data_len), shown(o.name)] for o in objects]
    emit(table(rows, ["class", "", "id", "size", "name"], right={2, 3}))
    return 0
