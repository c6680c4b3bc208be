"""The command line's parser, assembled from the command modules.

Each command is a module of `tessaly_cli.commands` with two functions:
`add_parser(commands)`, which adds its parser to the subparsers `commands`
(through `options.add_command`) and returns it, and `run(args) -> int`, which
does the command and returns its exit status. A new command is one new module
and its name in COMMANDS; `tessaly --help` lists the commands in that order."""

from __future__ import annotations

import argparse
import importlib.metadata

import tessaly
from tessaly_cli.commands import age, check, diff, extract, index, info, ls, refs, scan, sdl, show, view
from tessaly_cli.errors import PROG
from tessaly_cli.options import Parser

COMMANDS = (info, ls, show, extract, age, sdl, scan, refs, check, index, diff, view)

# The exit statuses of every command (see `errors` and `main`), at the end of `tessaly --help`.
EPILOG = (
    "exit status: 0 on success, 1 when an input failed (after reporting all of them), check found a "
    "problem or diff a change, 2 on wrong usage (and when diff cannot read a side), 130 when interrupted"
)


def version_text() -> str:
    version = getattr(tessaly, "__version__", None)
    if version is None:
        try:
            version = importlib.metadata.version("tessaly")
        except importlib.metadata.PackageNotFoundError:
            version = "unknown"
    return f"{PROG} {version}"


def build_parser() -> argparse.ArgumentParser:
    parser = Parser(prog=PROG, description="Inspect, search, extract and export Plasma data files.", epilog=EPILOG)
    parser.add_argument("--version", action="version", version=version_text())
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=Parser, required=True)
    for command in COMMANDS:
        command.add_parser(commands).set_defaults(run=command.run)
    return parser
