"""`tessaly info PAGE`: a page's header and its object count per class."""

from __future__ import annotations

import argparse
from typing import Any

from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, shown, table
from tessaly_cli.selection import load_page


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "info", "a page's header and object count per class")
    p.add_argument("page", metavar="PAGE", help="a .prp file")
    return p


def run(args: argparse.Namespace) -> int:
    page = load_page(args.page)
    h = page.header
    counts = dict(sorted(page.count_by_type().items()))
    if args.json:
        emit_json(
            {
                "age": h.age_name,
                "page": h.page_name,
                "version": h.version,
                "sequence_number": h.sequence_number,
                "flags": h.flags,
                "objects": len(page),
                "classes": counts,
            }
        )
        return 0
    lines = table(
        [
            ["age", shown(h.age_name)],
            ["page", shown(h.page_name)],
            ["version", str(h.version)],
            ["sequence number", f"0x{h.sequence_number:08X}"],
            ["flags", f"0x{h.flags:04X}"],
            ["objects", str(len(page))],
        ]
    )
    if counts:
        lines.append("")
        lines += table([[n, str(c)] for n, c in counts.items()], ["class", "count"], right={1})
    emit(lines)
    return 0
