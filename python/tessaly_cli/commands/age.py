"""`tessaly age AGEFILE`: an age's settings and pages; with `--dat DIR`, whether
each page's file is there and how many objects it holds."""

from __future__ import annotations

import argparse
import os
from typing import Any, NotRequired, TypedDict

import tessaly
from tessaly_cli.errors import InputError, error_line, file_message
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, shown, table


class PageDocument(TypedDict):
    """A page of the age as `--json` shows it; whether its file is there and its objects with `--dat`."""

    name: str
    seq_suffix: int
    auto_load: bool
    file: str
    present: NotRequired[bool]
    objects: NotRequired[int | None]


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "age", "an age's settings and pages")
    p.add_argument("agefile", metavar="AGEFILE", help="an .age file")
    p.add_argument("--dat", metavar="DIR", help="look for the page files in DIR")
    return p


def run(args: argparse.Namespace) -> int:
    try:
        age = tessaly.AgeFile.load(args.agefile)
    except (OSError, ValueError) as err:
        raise InputError(file_message(args.agefile, err)) from None
    pages: list[PageDocument] = []
    failures: list[str] = []
    for entry in age.pages:
        file = age.prp_filename(entry.name)
        assert file is not None  # the name is one of the age's own
        page: PageDocument = {
            "name": entry.name,
            "seq_suffix": entry.seq_suffix,
            "auto_load": entry.auto_load,
            "file": file,
        }
        if args.dat is not None:
            path = os.path.join(args.dat, file)
            page["present"] = os.path.isfile(path)
            page["objects"] = None
            if page["present"]:
                try:
                    page["objects"] = len(tessaly.PrpFile.load(path))
                except (OSError, ValueError) as err:
                    failures.append(file_message(path, err))
        pages.append(page)
    if args.json:
        emit_json(
            {
                "name": age.age_name,
                "sequence_prefix": age.sequence_prefix,
                "max_capacity": age.max_capacity,
                "day_length": age.day_length,
                "pages": pages,
            }
        )
    else:
        lines = table(
            [
                ["name", shown(age.age_name)],
                ["sequence prefix", str(age.sequence_prefix)],
                ["max capacity", str(age.max_capacity)],
                ["day length", repr(age.day_length)],
            ]
        )
        header = ["page", "seq", "auto load", "file"]
        if args.dat is not None:
            header += ["present", "objects"]
        rows = []
        for p in pages:
            row = [shown(p["name"]), str(p["seq_suffix"]), "yes" if p["auto_load"] else "no", shown(p["file"])]
            if args.dat is not None:
                row += ["yes" if p["present"] else "no", "-" if p["objects"] is None else str(p["objects"])]
            rows.append(row)
        if rows:
            lines += [""] + table(rows, header, right={1, 5})
        emit(lines)
    for message in failures:
        error_line(message)
    return 1 if failures else 0
