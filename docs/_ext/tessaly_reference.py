"""The reference's one source of explanations: docs/api/descriptions.toml, and the check that every public name,
attribute, method, command argument and command has its description.

The module's docstrings (and the stub package's, which tests/python/test_docs.py holds to them) are the first
words of each entry; many are fixed, and most view classes and their attributes carry none. What a reader needs
beyond them (meaning, units, ranges, value tables, an example, what an object keeps alive) lives in
descriptions.toml alone, never a second time in a docstring: the site shows a docstring followed by its
description, so the two cannot contradict each other. Its tables, one per public name:

    [Mipmap]                       a class, function or module value: the name as the module has it
    topic = "views"                the reference page it is on (TOPICS)
    about = '''...'''              what it is (for a view: the engine class it decodes, how to get one)
    keeps = '''...'''              what an instance keeps alive (classes)
    example = '''>>> ...'''        a session that tests/python/test_docs.py runs (classes)
    [Mipmap.members]
    width = '''...'''              an attribute or method, where the docstring does not say it all

    [command.ls]                   a command of `tessaly`
    example = '''$ tessaly ls ...'''   a console session, run by the tests too

Texts are reStructuredText. It needs nothing but the standard library, for the tests import it too.
"""

from __future__ import annotations

import argparse
import inspect
import re
import tomllib
import types
from pathlib import Path

DESCRIPTIONS = Path(__file__).resolve().parents[1] / "api" / "descriptions.toml"
WHERE = "docs/api/descriptions.toml"
STUB_WHERE = "src/python/tessaly-stubs/__init__.pyi"

# The reference's pages, each a file docs/api/<topic>.rst, in the order of the index.
TOPICS = {
    "pages": "Pages and keys",
    "views": "Views",
    "page-sets": "Page sets and references",
    "ages": "Ages",
    "sdl": "State descriptors",
    "errors": "Errors",
    "constants": "Module functions and constants",
}


def load(path: Path = DESCRIPTIONS) -> dict:
    with path.open("rb") as f:
        return tomllib.load(f)


def doc_text(value: object) -> str | None:
    """A docstring without its text signature, its words joined; None when there is none."""
    doc = getattr(value, "__doc__", None) if not isinstance(value, (str, int, dict)) else None
    if not doc:
        return None
    doc = re.sub(r"\A[\w.]+\(.*?\)\n--\n\n", "", doc, flags=re.S)
    return " ".join(doc.split()) or None


def members(cls: type) -> list[str]:
    """The members a class's entry describes: its public attributes and methods."""
    return [m for m in vars(cls) if not m.startswith("_")]


def special_members(cls: type | None) -> list[str]:
    """The special methods a stub class declares, which the reference shows too (its constructor is the class's)."""
    if cls is None:
        return []
    return [m for m, v in vars(cls).items() if m.startswith("__") and m != "__init__" and inspect.isfunction(v)]


def kind(value: object) -> str:
    if inspect.isclass(value):
        return "exception" if issubclass(value, BaseException) else "class"
    return "function" if callable(value) else "data"


def missing_descriptions(module: types.ModuleType, stub: types.ModuleType, names: list[str], notes: dict) -> list[str]:
    """One line per gap: a public name, attribute or method with neither a docstring nor a description, a name
    without a topic, a class without its example or what it keeps alive, or a description of nothing."""
    gaps: list[str] = []
    for name in names:
        value = getattr(module, name)
        entry = notes.get(name, {})
        what = kind(value)
        if entry.get("topic") not in TOPICS:
            gaps.append(f'tessaly.{name}: no topic: add [{name}] topic = "<{"|".join(TOPICS)}>" to {WHERE}')
        if not entry.get("about") and not doc_text(getattr(stub, name, None)):
            gaps.append(f"tessaly.{name}: no description: add [{name}] about = '''...''' to {WHERE}")
        if what == "class":
            for field in ("example", "keeps"):
                if not entry.get(field):
                    gaps.append(f"tessaly.{name}: no {field}: add [{name}] {field} = '''...''' to {WHERE}")
        if not inspect.isclass(value):
            continue
        described = entry.get("members", {})
        stub_class = getattr(stub, name, None)
        for member in members(value) + special_members(stub_class):
            if not described.get(member) and not doc_text(getattr(stub_class, member, None)):
                gaps.append(
                    f"tessaly.{name}.{member}: no description: give it a docstring in the module and in {STUB_WHERE}, "
                    f"or add {member} = '''...''' under [{name}.members] in {WHERE}"
                )
        for member in described:
            if not hasattr(value, member):
                gaps.append(f"tessaly.{name}.{member}: described under [{name}.members] in {WHERE}, but no such member")
    for name in notes:
        if name != "command" and name not in names:
            gaps.append(f"tessaly.{name}: described as [{name}] in {WHERE}, but the module has no such name")
    return gaps


def subcommands(parser: argparse.ArgumentParser) -> dict[str, argparse.ArgumentParser]:
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction):
            return dict(action.choices)
    return {}


def missing_command_help(parser: argparse.ArgumentParser, notes: dict) -> list[str]:
    """One line per command argument or option without help, per command without an example, and per example of
    no command."""
    gaps: list[str] = []
    commands = subcommands(parser)
    examples = notes.get("command", {})
    for action in parser._actions:  # the options of `tessaly` itself
        if not action.help and not isinstance(action, argparse._SubParsersAction):
            gaps.append(f"tessaly {'/'.join(action.option_strings)}: no help: give its add_argument a help text")
    for name, sub in commands.items():
        for action in sub._actions:
            if not action.help:
                shown = "/".join(action.option_strings) or action.metavar or action.dest
                gaps.append(f"tessaly {name} {shown}: no help: give its add_argument a help text")
        if not examples.get(name, {}).get("example"):
            gaps.append(
                f"tessaly {name}: no example: add [command.{name}] example = '''$ tessaly {name} ...''' to {WHERE}"
            )
    for name in examples:
        if name not in commands:
            gaps.append(f"tessaly {name}: an example as [command.{name}] in {WHERE}, but no such command")
    return gaps
