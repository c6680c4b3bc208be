"""The site's generated references: the API of the module, by topic, and the `tessaly` command's options.

`tessaly-api` is the reference's front page: its topics, what every class shares, and a warning (an error in
the docs build) for every gap tessaly_reference.py finds. `tessaly-api-topic TOPIC` is one page: a table of its
names and their members, then every entry through autodoc, with the docstrings and types of the stub package
(src/python/tessaly-stubs/__init__.pyi, which stubtest holds to the module name by name and signature by
signature, and tests/python/test_docs.py to the module's docstrings) followed by the entry's description in
docs/api/descriptions.toml. The stub is executed as Python under the name `tessaly` for autodoc to read; the
module's own list of names decides what is documented, so a name the stub lacks fails the build.

`tessaly-commands` documents the command from its own argument parser: the exit statuses of the parser's
epilog, and every command with its usage, description, arguments, options and example.
"""

from __future__ import annotations

import argparse
import importlib
import inspect
import re
import sys
import textwrap
import types
from pathlib import Path

from docutils import nodes
from docutils.statemachine import StringList
from sphinx.application import Sphinx
from sphinx.pycode import ModuleAnalyzer
from sphinx.util.docutils import SphinxDirective
from sphinx.util.nodes import nested_parse_with_titles
from tessaly_reference import (
    TOPICS,
    doc_text,
    load,
    members,
    missing_command_help,
    missing_descriptions,
    special_members,
)
from tessaly_stub import STUB, public_names, stub_module, stub_names

# Where the command's parser is made: MODULE:FUNCTION, a function of no arguments.
PARSER = "tessaly_cli.parser:build_parser"


class State:
    """What the directives read: taken once, before autodoc is pointed at the stub."""

    module: types.ModuleType
    stub: types.ModuleType
    parser: argparse.ArgumentParser
    notes: dict  # descriptions.toml
    linked_from: dict[str, set[str]]  # public name: the guide pages that link it
    titles: dict[str, str]  # guide page: its title


def setup_state(app: Sphinx) -> None:
    import tessaly

    State.module = tessaly
    module_name, function = PARSER.split(":")
    State.parser = getattr(importlib.import_module(module_name), function)()
    State.stub = stub_module()
    State.notes = load()
    collect_links(app)
    # autodoc imports "tessaly": it finds the stub, with its types. The command's modules keep the real one.
    # Its source analyser reads the stub too, for the members' order.
    sys.modules["tessaly"] = State.stub
    ModuleAnalyzer.cache["module", "tessaly"] = ModuleAnalyzer.for_file(str(STUB), "tessaly")


def heading(text: str, mark: str) -> list[str]:
    return [text, mark * len(text), ""]


def first_sentence(text: str) -> str:
    """The first sentence of a description, for the summary tables."""
    text = " ".join(text.split())
    found = re.match(r"(.+?\.)(?=\s+[A-Z(\"]|$)", text)  # not at "e.g. modifiers"
    return found[1] if found else text


def plain(docstring: str) -> str:
    """A docstring's text for reStructuredText: a docstring is plain text, its backslashes stand for themselves."""
    return docstring.replace("\\", "\\\\")


def qualify(text: str, cls: str) -> str:
    """A description's roles made to work outside its class: :attr:`pages` becomes :attr:`~tessaly.AgeFile.pages`."""
    return re.sub(r":(attr|meth):`(\w+)`", rf":\1:`~tessaly.{cls}.\2`", text)


def description(name: str, member: str | None = None) -> str:
    """A name's docstring (the stub's, which is the module's), else its description's first sentence."""
    entry = State.notes.get(name, {})
    if member is None:
        doc = doc_text(getattr(State.stub, name, None))
        return qualify(first_sentence(plain(doc) if doc else entry.get("about", "")), name)
    doc = doc_text(getattr(getattr(State.stub, name, None), member, None))
    return qualify(first_sentence(plain(doc) if doc else entry.get("members", {}).get(member, "")), name)


def guides(name: str) -> list[str]:
    """The guide pages that link a name or one of its members, as :doc: links."""
    pages = sorted(State.linked_from.get(name, ()), key=lambda d: State.titles.get(d, d))
    return [f":doc:`/{d}`" for d in pages]


def collect_links(app: Sphinx) -> None:
    """Which guide page links which public name, read from its links: [`load_age()`](#tessaly.PageSet.load_age)
    (a role, {py:meth}`tessaly.PageSet.load_age`, would show as such where Markdown is read as it stands)."""
    State.linked_from, State.titles = {}, {}
    source = Path(app.srcdir)
    for path in sorted(source.rglob("*.md")):
        docname = path.relative_to(source).with_suffix("").as_posix()
        if docname.startswith(("_", "api/")) or docname in ("index", "architecture"):
            continue
        text = path.read_text()
        title = re.search(r"^# (.+)$", text, re.M)
        State.titles[docname] = title[1] if title else docname
        for target in re.findall(r"\]\(#tessaly\.(\w+)|\{py:\w+\}`[^`]*?tessaly\.(\w+)", text):
            target = target[0] or target[1]
            State.linked_from.setdefault(target, set()).add(docname)


def note_lines(what: str, full_name: str) -> list[str]:
    """What descriptions.toml adds after an entry's docstring."""
    parts = full_name.removeprefix("tessaly.").split(".")
    entry = State.notes.get(parts[0], {})
    if len(parts) == 2:
        return textwrap.dedent(entry.get("members", {}).get(parts[1], "")).strip().splitlines()
    if len(parts) != 1:
        return []
    lines = textwrap.dedent(entry.get("about", "")).strip().splitlines()
    if entry.get("keeps"):
        lines += ["", "**Keeps alive:** " + " ".join(entry["keeps"].split())]
    if entry.get("example"):
        example = textwrap.dedent(entry["example"]).strip().splitlines()
        lines += ["", ".. rubric:: Example", "", ".. code-block:: pycon", ""] + [f"   {line}" for line in example]
    if guides(parts[0]):
        lines += ["", "**Guides:** " + ", ".join(guides(parts[0])) + "."]
    if what == "exception":
        lines += exception_attribute_lines(parts[0])
    return lines


def exception_attribute_lines(name: str) -> list[str]:
    """An exception's attributes (offset), which autodoc gives no docstring event: written out here."""
    lines: list[str] = []
    annotations = getattr(getattr(State.stub, name), "__annotations__", {})
    for member, text in State.notes.get(name, {}).get("members", {}).items():
        lines += ["", f".. py:attribute:: {member}"]
        if member in annotations:
            lines.append(f"   :type: {annotations[member]}")
        lines += ["", *(f"   {line}" for line in textwrap.dedent(text).strip().splitlines())]
    return lines


def add_notes(app: Sphinx, what: str, name: str, obj: object, options: object, lines: list[str]) -> None:
    lines[:] = [plain(line) for line in lines]
    extra = note_lines(what, name)
    if extra:
        if lines and lines[-1].strip():
            lines.append("")
        lines.extend(extra)


def in_reading_order(names: list[str]) -> list[str]:
    """The order of descriptions.toml, which puts the way in first (PrpFile before the keys it gives out)."""
    order = {n: i for i, n in enumerate(State.notes)}
    return sorted(names, key=lambda n: order.get(n, len(order)))


def topic_of(name: str) -> str | None:
    return State.notes.get(name, {}).get("topic")


class ApiIndexDirective(SphinxDirective):
    """The reference's front page: its topics, what every name shares, and the gaps, each a warning."""

    def run(self) -> list[nodes.Node]:
        module, stub = State.module, State.stub
        names = documented_names(self)
        for gap in missing_descriptions(module, stub, names, State.notes):
            self.state.document.reporter.warning(gap, line=self.lineno)
        exported = set(getattr(module, "__all__", ()))
        made = [
            n
            for n in names
            if inspect.isclass(getattr(stub, n, None)) and {"__new__", "__init__"} & set(vars(getattr(stub, n)))
        ]
        lines = [
            ".. py:module:: tessaly",
            "",
            f"This reference documents tessaly {module.__version__}, by topic:",
            "",
            *(
                f"- :doc:`{TOPICS[t]} <api/{t}>`: "
                + ", ".join(f":py:obj:`~tessaly.{n}`" for n in in_reading_order(names) if topic_of(n) == t)
                for t in TOPICS
            ),
            "",
            "Instances come from the module: from the static methods that load and parse, and from what objects hand "
            "out. Only these classes are made by calling them: "
            + ", ".join(f":class:`~tessaly.{n}`" for n in made)
            + ". "
            "Every class pickles and copies; every attribute is read-only, and a list or bytes attribute gives a new "
            "object on every read. Methods that take arguments take them by position or by the keyword shown.",
            "",
            "Not in ``tessaly.__all__``, but public all the same: "
            + ", ".join(f"``{n}``" for n in names if n not in exported)
            + ".",
            "",
        ]
        return parse(self, lines)


def documented_names(directive: SphinxDirective) -> list[str]:
    """The module's public names the stub declares, in the stub's order (which groups them as the module does); a
    name the stub lacks or has too many is a warning."""
    module, stub = State.module, State.stub
    names, declared = public_names(module), stub_names(stub)
    for n in (n for n in names if n not in declared):
        directive.state.document.reporter.warning(f"tessaly.{n} is not in the stub package", line=directive.lineno)
    for n in (n for n in declared if not hasattr(module, n)):
        directive.state.document.reporter.warning(
            f"tessaly.{n} is in the stubs but not in the module", line=directive.lineno
        )
    order = {n: i for i, n in enumerate(declared)}
    return sorted((n for n in names if n in order), key=order.__getitem__)


def table_cell(text: str) -> str:
    return text.replace("\n", " ") or "\\"


class ApiTopicDirective(SphinxDirective):
    """One page of the reference: a table of its names and their members, then each entry in full."""

    required_arguments = 1

    def run(self) -> list[nodes.Node]:
        topic = self.arguments[0]
        names = [n for n in in_reading_order(documented_names(self)) if topic_of(n) == topic]
        rows: list[tuple[str, str]] = []
        for n in names:
            rows.append((f":py:obj:`~tessaly.{n}`", description(n)))
            value = getattr(State.stub, n, None)
            if inspect.isclass(value) and not issubclass(value, BaseException):
                rows += [(f"\u2003:py:obj:`.{m} <tessaly.{n}.{m}>`", description(n, m)) for m in members(value)]
        lines = [".. py:currentmodule:: tessaly", "", ".. list-table::", "   :header-rows: 1", "   :widths: 2 5", ""]
        lines += ["   * - Name", "     - Description"]
        for name, text in rows:
            lines += [f"   * - {name}", f"     - {table_cell(text)}"]
        lines.append("")
        for n in names:
            lines += entry_lines(n)
        return parse(self, lines)


def entry_lines(name: str) -> list[str]:
    value = getattr(State.stub, name, None)
    if inspect.isfunction(value):
        return [f".. autofunction:: tessaly.{name}", ""]
    if inspect.isclass(value) and issubclass(value, BaseException):
        lines = [f".. autoexception:: tessaly.{name}", "   :show-inheritance:"]
        attributes = [*members(value), *getattr(value, "__annotations__", {})]
        if attributes:  # documented with the exception's description (exception_attribute_lines)
            lines.append(f"   :exclude-members: {', '.join(attributes)}")
        return lines + [""]
    if inspect.isclass(value):
        special = special_members(value)
        lines = [f".. autoclass:: tessaly.{name}", "   :members:", "   :undoc-members:"]
        if special:
            lines.append(f"   :special-members: {', '.join(special)}")
        return lines + [""]
    return [f".. autodata:: tessaly.{name}", "   :no-value:", ""]


def parse(directive: SphinxDirective, lines: list[str]) -> list[nodes.Node]:
    node = nodes.section()
    node.document = directive.state.document
    nested_parse_with_titles(directive.state, StringList(lines, source=directive.get_source_info()[0]), node)
    return node.children


def literal(text: str) -> str:
    return f"``{text}``"


def action_lines(action: argparse.Action) -> list[str]:
    """One argument or option: its forms, then its help."""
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


def exit_status_lines(epilog: str) -> list[str]:
    """The parser's epilog, "exit status: 0 on success, 1 when ..., 2 on ...", as a table."""
    rows = re.findall(r"(\d+) (.+?)(?:, (?=\d+ )|$)", epilog.removeprefix("exit status: "))
    lines = [".. list-table::", "   :header-rows: 1", "   :widths: 1 8", "", "   * - Status", "     - When"]
    for status, when in rows:
        lines += [f"   * - {status}", f"     - {when[:1].upper()}{when[1:]}"]
    return lines + [""]


def example_lines(name: str) -> list[str]:
    example = State.notes.get("command", {}).get(name, {}).get("example")
    if not example:
        return []
    shown = textwrap.dedent(example).strip().replace("<BLANKLINE>", "").splitlines()
    return [".. rubric:: Example", "", ".. code-block:: console", "", *(f"   {line}" for line in shown), ""]


class CommandsDirective(SphinxDirective):
    """The command, from its parser: the general options, the exit statuses, each command with an example; a
    command or argument without its description is a warning."""

    def run(self) -> list[nodes.Node]:
        parser = State.parser
        for gap in missing_command_help(parser, State.notes):
            self.state.document.reporter.warning(gap, line=self.lineno)
        lines: list[str] = [".. program:: " + parser.prog, ""]
        lines += usage_lines(parser)
        if parser.description:
            lines += [parser.description, ""]
        lines += [a for action in parser._actions if action.option_strings for a in action_lines(action)]
        if parser.epilog:
            lines += heading("Exit status", "-")
            lines += ["Every command exits with one of these statuses:", "", *exit_status_lines(parser.epilog)]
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
                # Arguments first, as the usage line ends with them; every command has -h, shown once above.
                shown = [a for a in sub._actions if not isinstance(a, argparse._HelpAction)]
                for a in sorted(shown, key=lambda a: bool(a.option_strings)):
                    lines += action_lines(a)
                lines += example_lines(name)
        node = nodes.section()
        node.document = self.state.document
        nested_parse_with_titles(self.state, StringList(lines, source=self.get_source_info()[0]), node)
        return node.children


def link_screenshots(app: Sphinx, doctree: nodes.document) -> None:
    """Screenshots are shown at the column's width and open full size: an image given a width is linked by the
    HTML builder to the picture itself (html_scaled_image_link)."""
    for image in doctree.findall(nodes.image):
        if "screenshots/" in image["uri"] and not isinstance(image.parent, nodes.reference):
            image["width"] = "100%"
            image["classes"].append("screenshot")


def setup(app: Sphinx) -> dict[str, object]:
    app.connect("doctree-read", link_screenshots)
    app.connect("builder-inited", setup_state)
    app.connect("autodoc-process-docstring", add_notes)
    app.add_directive("tessaly-api", ApiIndexDirective)
    app.add_directive("tessaly-api-topic", ApiTopicDirective)
    app.add_directive("tessaly-commands", CommandsDirective)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
