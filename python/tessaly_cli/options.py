"""What every command's arguments share: the parser class that reports wrong
usage in one line, and the options each command has (`--json`)."""

from __future__ import annotations

import argparse
import sys
from typing import NoReturn

from tessaly_cli.errors import error_line

# What `add_subparsers` returns: each command's `add_parser(commands)` adds its parser to it.
type Commands = argparse._SubParsersAction[argparse.ArgumentParser]


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:  # one line, no usage block
        error_line(message)
        sys.exit(2)


def _shared_options() -> argparse.ArgumentParser:
    shared = Parser(add_help=False)
    shared.add_argument("--json", action="store_true", help="one JSON document on stdout")
    return shared


def add_command(commands: Commands, name: str, help: str) -> argparse.ArgumentParser:
    """The parser of the command `name`, with the options every command has,
    in the subparsers `commands` (the argument of a command's `add_parser`)."""
    return commands.add_parser(name, parents=[_shared_options()], help=help)
