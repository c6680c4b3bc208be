"""The site's generated references: the API of the module and the `tessaly` command's options.

`tessaly-api` documents every public name of the installed module, `__version__` included, with the
docstrings and types of the stub package (src/python/tessaly-stubs/__init__.pyi), which stubtest holds to
the module name by name and signature by signature, and which tests/python/test_docs.py holds to the
module's docstrings. The stub is executed as Python under the name `tessaly` for autodoc to read; the
module's own list of names decides what is documented, so a name the stub lacks fails the build.

`tessaly-commands` documents the command from its own argument parser: every command with its usage,
description, arguments and options, and the exit statuses of the parser's epilog.
"""

from __future__ import annotations

import argparse
import importlib
import inspect
import sys
import types

from docutils import nodes
from docutils.statemachine import StringList
from sphinx.application import Sphinx
from sphinx.pycode import ModuleAnalyzer
from sphinx.util.docutils import SphinxDirective
from sphinx.util.nodes import nested_parse_with_titles
from tessaly_stub import STUB, public_names, stub_module, stub_names

# Where the command's parser is made: MODULE:FUNCTION, a function of no arguments.
PARSER = "tessaly_cli.parser:build_parser"


class State:
    """What the directives read: taken once, before autodoc is pointed at the stub."""

    module: types.ModuleType
    stub: types.ModuleType
    parser: argparse.ArgumentParser


def setup_state(app: Sphinx) -> None:
    import tessaly

    State.module = tessaly
    module_name, function = PARSER.split(":")
    State.parser = getattr(importlib.import_module(module_name), function)()
    State.stub = stub_module()
    # autodoc imports "tessaly": it finds the stub, with its types. The command's modules keep the real one.
    # Its source analyser reads the stub too, for the members' order.
    sys.modules["tessaly"] = State.stub
    ModuleAnalyzer.cache["module", "tessaly"] = ModuleAnalyzer.for_file(str(STUB), "tessaly")


def heading(text: str, mark: str) -> list[str]:
    return [text, mark * len(text), ""]


class ApiDirective(SphinxDirective):
    """Every public name of the module: the version, the functions, the classes, the exceptions."""

    def run(self) -> list[nodes.Node]:
        module, stub = State.module, State.stub
        names = public_names(module)
        declared = stub_names(stub)
        missing = [n for n in names if n not in declared]
        extra = [n for n in declared if not hasattr(module, n)]
        for n in missing:
            self.state.document.reporter.warning(f"tessaly.{n} is not in the stub package", line=self.lineno)
        for n in extra:
            self.state.document.reporter.warning(f"tessaly.{n} is in the stubs but not in the module", line=self.lineno)
        names = [n for n in names if n not in missing]
        # Classes in the stub's order, which groups them as the module does.
        order = {n: i for i, n in enumerate(declared)}
        names.sort(key=lambda n: order.get(n, len(order)))
        exported = set(getattr(module, "__all__", ()))

        kinds = {n: getattr(stub, n, None) for n in names}
        functions = [n for n, v in kinds.items() if inspect.isfunction(v)]
        classes = [n for n, v in kinds.items() if inspect.isclass(v) and not issubclass(v, BaseException)]
        exceptions = [n for n, v in kinds.items() if inspect.isclass(v) and issubclass(v, BaseException)]
        data = [n for n in names if n not in functions + classes + exceptions]

        lines: list[str] = [".. py:module:: tessaly", ""]
        lines += heading("Module data", "-")
        for n in data:
            lines += [f".. autodata:: tessaly.{n}", "   :no-value:", ""]
            if n == "__version__":
                lines += ["   The installed version, as in the package's metadata.", ""]
        lines += heading("Functions", "-")
        for n in functions:
            lines += [f".. autofunction:: tessaly.{n}", ""]
        lines += heading("Classes", "-")
        made = [n for n in classes if {"__new__", "__init__"} & set(vars(getattr(stub, n)))]
        lines += [
            "Instances come from the module: from the static methods that load and parse, and from what "
            "objects hand out. Only these classes are made by calling them: "
            + ", ".join(f":class:`{n}`" for n in made)
            + ". Every class pickles and copies.",
            "",
        ]
        for n in classes:
            lines += self.class_lines(n, n in exported)
        lines += heading("Exceptions", "-")
        for n in exceptions:
            lines += [f".. autoexception:: tessaly.{n}", "   :show-inheritance:", ""]
        lines += [f"Not in ``tessaly.__all__``: {', '.join(f'``{n}``' for n in names if n not in exported)}.", ""]
        return self.parse(lines)

    def class_lines(self, name: str, exported: bool) -> list[str]:
        cls = getattr(State.stub, name)
        special = [m for m, v in vars(cls).items() if m.startswith("__") and m != "__init__" and inspect.isfunction(v)]
        lines = [f".. autoclass:: tessaly.{name}", "   :members:", "   :undoc-members:"]
        if special:
            lines.append(f"   :special-members: {', '.join(special)}")
        return lines + [""]

    def parse(self, lines: list[str]) -> list[nodes.Node]:
        node = nodes.section()
        node.document = self.state.document
        nested_parse_with_titles(self.state, StringList(lines, source=self.get_source_info()[0]), node)
        return node.children


def literal(text: str) -> str:
    return f"``{text}``"


def action_lines(action: argparse.Action) -> list[str]:
    """One argument or option: its forms, then its help; nothing for an argument without help, which the
    usage line shows."""
    if not action.option_strings and not action.help:
        return []
    if action.option_strings:
        forms = ", ".join(
            f"{o} {action.metavar or action.dest.upper()}" if action.nargs != 0 else o for o in action.option_strings
        )
    else:
        forms = action.metavar or action.dest
        if action.nargs == "?":
            forms = f"[{forms}]"
    text = action.help or ""
    if isinstance(action, argparse._AppendAction):
        text += " (may be given more than once)"
    if isinstance(action, argparse._VersionAction):
        text = "print the version and exit"
    if isinstance(action, argparse._HelpAction):
        text = "print the command's help and exit (every command takes it)"
    return [f".. option:: {forms}", "", f"   {text.strip()}", ""]


def usage_lines(parser: argparse.ArgumentParser) -> list[str]:
    usage = parser.format_usage().strip().splitlines()
    return [".. code-block:: text", "", *("   " + line for line in usage), ""]


def subcommands(parser: argparse.ArgumentParser) -> tuple[argparse._SubParsersAction, dict[str, str]] | None:
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction):
            return action, {a.dest: a.help or "" for a in action._choices_actions}
    return None


class CommandsDirective(SphinxDirective):
    """The command, from its parser: the general options, each command, the exit statuses."""

    def run(self) -> list[nodes.Node]:
        parser = State.parser
        lines: list[str] = [".. program:: " + parser.prog, ""]
        lines += usage_lines(parser)
        if parser.description:
            lines += [parser.description, ""]
        lines += [a for action in parser._actions if action.option_strings for a in action_lines(action)]
        found = subcommands(parser)
        if found:
            action, helps = found
            for name, sub in action.choices.items():
                lines += heading(f"{parser.prog} {name}", "-")
                lines += [f".. program:: {parser.prog} {name}", ""]
                if helps.get(name):
                    lines += [helps[name][:1].upper() + helps[name][1:] + ".", ""]
                lines += usage_lines(sub)
                if sub.description:
                    lines += [sub.description, ""]
                for a in sub._actions:
                    if not isinstance(a, argparse._HelpAction):  # every command has -h, shown once above
                        lines += action_lines(a)
        if parser.epilog:
            lines += heading("Exit status", "-")
            epilog = parser.epilog.removeprefix("exit status: ")
            lines += [f"Every command exits with {epilog}.", ""]
        node = nodes.section()
        node.document = self.state.document
        nested_parse_with_titles(self.state, StringList(lines, source=self.get_source_info()[0]), node)
        return node.children


def setup(app: Sphinx) -> dict[str, object]:
    app.connect("builder-inited", setup_state)
    app.add_directive("tessaly-api", ApiDirective)
    app.add_directive("tessaly-commands", CommandsDirective)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
