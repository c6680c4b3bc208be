"""Which objects of a page a command works on (`--class`, `--name`), and the
loading of the page itself, with its warnings."""

from __future__ import annotations

import argparse
import fnmatch
from dataclasses import dataclass, field

import tessaly
from tessaly_cli import page_warnings
from tessaly_cli.errors import InputError, UsageError, file_message, warning_line

_class_ids: dict[str, int] | None = None


def class_ids() -> dict[str, int]:
    """Every named class, name to id."""
    global _class_ids
    if _class_ids is None:
        _class_ids = {name: i for i, name in tessaly.CLASS_NAMES.items()}
    return _class_ids


def parse_class(text: str) -> int:
    """A class name (plMipmap) or an id (0x0004, 4)."""
    try:
        value = int(text, 0)
    except ValueError:
        value = None
    if value is not None:
        if not 0 <= value <= 0xFFFF:
            raise UsageError(f"class id out of range: {text} (0 to 0xFFFF)")
        return value
    if text in class_ids():
        return class_ids()[text]
    raise UsageError(f"unknown class: {text!r} (give a class name such as plMipmap or an id such as 0x0004)")


def name_matches(name: str, glob: str) -> bool:
    """Whether an object's name matches a `--name` glob (case-sensitive, as names are)."""
    return fnmatch.fnmatchcase(name, glob)


@dataclass
class Selection:
    classes: set[int] = field(default_factory=set)
    name: str | None = None

    def __call__(self, obj: tessaly.PrpObject) -> bool:
        if self.classes and obj.class_type not in self.classes:
            return False
        return self.name is None or name_matches(obj.name, self.name)


def add_filters(parser: argparse.ArgumentParser) -> None:
    """The options that `selection` reads."""
    parser.add_argument("--class", dest="class_filter", action="append", metavar="C", help="class name or id")
    parser.add_argument("--name", metavar="GLOB", help="object names matching GLOB")


def selection(args: argparse.Namespace) -> Selection:
    return Selection({parse_class(c) for c in args.class_filter or []}, args.name)


def load_page(path: str) -> tessaly.PrpFile:
    """The page at `path`; what the module warned of while loading it (a key
    index that ends early) shown as warning lines."""
    with page_warnings.collected() as warnings:
        try:
            page = tessaly.PrpFile.load(path)
        except (OSError, ValueError) as err:
            raise InputError(file_message(path, err)) from None
    for message in warnings:
        warning_line(message)
    return page
