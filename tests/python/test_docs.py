"""The examples of the README and of the documentation site run, and print what they show.

Each Markdown file's fenced blocks run in order, in one namespace, in a folder of generated files (the
sample page, an age with its page folder, a folder of .sdl files; see `example_files`):

    pycon     Python sessions, run by doctest: the output under each >>> line is checked ("..." stands
              for any text)
    console   `$ tessaly ...` lines, each run as the command, with what it prints (stdout and stderr in
              the order written) checked against the lines below it, "..." as in pycon
    python    code run as it stands, which must print nothing (examples that print are sessions)

Blocks of other languages (sh: install and set-up commands) are shown, not run. The stub package's
docstrings, from which the site's API reference is made, are held to the module's here too; the reference's
descriptions (docs/api/descriptions.toml) are held complete, their examples run, and the guides held to link
the names they use.
"""

from __future__ import annotations

import contextlib
import doctest
import importlib.util
import inspect
import io
import re
import shlex
import shutil
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

import tessaly
from tessaly_cli.main import main as tessaly_main
from tessaly_testing.example_files import write_example_files

ROOT = Path(__file__).resolve().parents[2]
DOC_FILES = [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]
RUN = ("pycon", "console", "python")
FLAGS = doctest.ELLIPSIS


@pytest.fixture(scope="module")
def example_files(tmp_path_factory) -> Path:
    folder = tmp_path_factory.mktemp("examples")
    write_example_files(folder)
    return folder


@dataclass
class Block:
    language: str
    text: str
    line: int  # of the block's first line, counted from 1


FENCE = re.compile(r"^(?P<indent> *)(?P<fence>`{3,})(?P<language>[\w-]*)\s*$")


def blocks(text: str) -> list[Block]:
    """The fenced code blocks of a Markdown text, their lines dedented by their fence's indent."""
    found: list[Block] = []
    lines = text.splitlines()
    n = 0
    while n < len(lines):
        opening = FENCE.match(lines[n])
        n += 1
        if not opening:
            continue
        indent, fence = len(opening["indent"]), opening["fence"]
        start, body = n, []
        while n < len(lines) and lines[n].strip() != fence:
            body.append(lines[n][indent:])
            n += 1
        n += 1
        found.append(Block(opening["language"], "\n".join(body) + "\n", start + 1))
    return found


def test_blocks_reads_fences_and_their_languages():
    text = (
        "intro\n```pycon\n>>> 1\n1\n```\n\n- item\n\n  ```console\n  $ tessaly --version\n  ```\n"
        "````python\n```\n````\n"
    )
    assert [(b.language, b.text, b.line) for b in blocks(text)] == [
        ("pycon", ">>> 1\n1\n", 3),
        ("console", "$ tessaly --version\n", 10),
        ("python", "```\n", 13),
    ]


def run_command(command: str) -> str:
    """A `tessaly` command run as the console runs it, stdout and stderr together in the order written."""
    argv = shlex.split(command)
    assert argv[0] == "tessaly", f"not a tessaly command: {command}"
    out = io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
        try:
            tessaly_main(argv[1:])
        except SystemExit:
            pass
    return out.getvalue()


def console_failures(block: Block, where: str) -> list[str]:
    failures = []
    checker = doctest.OutputChecker()
    commands: list[tuple[int, str, list[str]]] = []
    for n, line in enumerate(block.text.splitlines()):
        if line.startswith("$ "):
            commands.append((block.line + n, line[2:], []))
        else:
            assert commands, f"{where}:{block.line + n}: console output before any command"
            commands[-1][2].append(line)
    for line, command, expected in commands:
        want = "\n".join(expected).rstrip("\n") + "\n" if any(expected) else ""
        got = run_command(command)
        if not checker.check_output(want, got, FLAGS):
            failures.append(f"{where}:{line}: $ {command}\n--- shown\n{want}--- printed\n{got}")
    return failures


def run_examples(path: Path) -> list[str]:
    """Every example of one file, in order; the failures, each with its place."""
    where = str(path.relative_to(ROOT))
    namespace: dict[str, object] = {"__name__": "__main__"}
    runner = doctest.DocTestRunner(optionflags=FLAGS, verbose=False)
    failures: list[str] = []
    for block in blocks(path.read_text()):
        if block.language == "pycon":
            test = doctest.DocTestParser().get_doctest(block.text, namespace, where, where, block.line - 1)
            report = io.StringIO()
            result = runner.run(test, out=report.write, clear_globs=False)
            namespace.update(test.globs)  # the test ran in a copy
            if result.failed:
                failures.append(report.getvalue())
        elif block.language == "console":
            failures += console_failures(block, where)
        elif block.language == "python":
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                exec(compile(block.text, f"{where}:{block.line}", "exec"), namespace)
            assert not printed.getvalue(), f"{where}:{block.line}: a python block printed; make it a pycon session"
    return failures


# Optional packages that leave threads of their own running once used: the pages that import them run
# after the other tests (see conftest), so that the others' forks are of a process of one thread.
THREADED = ("pyarrow", "pandas", "duckdb")


def needs(path: Path) -> list[str]:
    """The optional packages a file's examples import."""
    text = path.read_text()
    return [m for m in ("numpy", "dask", *THREADED) if re.search(rf"^(>>> )?(import|from) {m}\b", text, re.M)]


def late_marks(path: Path) -> list[pytest.MarkDecorator]:
    modules = needs(path)
    return [pytest.mark.dask] * ("dask" in modules) + [pytest.mark.threads] * any(m in THREADED for m in modules)


@pytest.mark.parametrize("path", [pytest.param(p, id=str(p.relative_to(ROOT)), marks=late_marks(p)) for p in DOC_FILES])
def test_examples_run_and_print_what_they_show(path, example_files, tmp_path, monkeypatch):
    for module in needs(path):
        pytest.importorskip(module)
    folder = tmp_path / "files"
    shutil.copytree(example_files, folder)
    monkeypatch.chdir(folder)
    failures = run_examples(path)
    assert not failures, "\n".join(failures)


def test_every_page_shows_examples_that_run():
    """The pages that hold code examples hold runnable ones: a language the runner knows, or sh."""
    for path in DOC_FILES:
        for block in blocks(path.read_text()):
            assert block.language in (*RUN, "sh", "text", ""), f"{path}:{block.line}: language {block.language!r}"


def test_a_wrong_example_fails(tmp_path, example_files, monkeypatch):
    monkeypatch.chdir(example_files)
    page = tmp_path / "page.md"
    page.write_text(
        "```pycon\n>>> print(tessaly.class_name(4))\nplMipmap\n>>> print(1 + 1)\n3\n```\n\n"
        "```console\n$ tessaly ls Kalamos_District_Courtyard.prp --class plMipmap\n...\n"
        "$ tessaly --version\ntessaly 0.0\n```\n"
    )
    with monkeypatch.context() as m:
        m.setattr(sys.modules[__name__], "ROOT", tmp_path)
        failures = run_examples(page)
    assert len(failures) == 2
    assert "Expected:\n    3\nGot:\n    2" in failures[0]
    assert failures[1].startswith("page.md:11: $ tessaly --version\n--- shown\ntessaly 0.0\n--- printed\ntessaly ")


# ---- the stub package's docstrings, which the API reference shows, are the module's ----


def stub_module():
    spec = importlib.util.spec_from_file_location("tessaly_stub", ROOT / "docs" / "_ext" / "tessaly_stub.py")
    assert spec is not None and spec.loader is not None
    tessaly_stub = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tessaly_stub)
    return tessaly_stub.stub_module()


def documented(module) -> dict[str, str]:
    """Name to docstring of every public name of a module and every member of its classes: the docstrings
    of classes, functions, methods and attributes, not those of plain values' types (an exception's
    `offset = None` has none)."""

    def doc(value: object) -> str | None:
        documented = inspect.isclass(value) or callable(value) or inspect.isdatadescriptor(value)
        return getattr(value, "__doc__", None) if documented else None

    docs = {}
    for name in (n for n in dir(module) if not n.startswith("_")):
        value = getattr(module, name)
        docs[name] = doc(value)
        if inspect.isclass(value):
            for member in vars(value):
                if not member.startswith("_"):
                    docs[f"{name}.{member}"] = doc(getattr(value, member))
    return docs


def text(doc: str | None) -> str | None:
    """A docstring without its text signature, its words as they show on a page (lines joined)."""
    if doc is None:
        return None
    doc = re.sub(r"\A[\w.]+\(.*\)\n--\n\n", "", doc, flags=re.S)
    return " ".join(doc.split()) or None


def test_the_stub_docstrings_are_the_modules():
    module, stub = documented(tessaly), documented(stub_module())
    differ = {
        name: (text(module[name]), text(stub.get(name)))
        for name in module
        if text(stub.get(name)) is not None and text(module[name]) != text(stub.get(name))
    }
    assert not differ
    missing = [name for name in module if text(module[name]) and text(stub.get(name)) is None]
    assert not missing


# ---- the reference: every name, attribute, method, command and argument described ----


def reference_module():
    spec = importlib.util.spec_from_file_location("tessaly_reference", ROOT / "docs" / "_ext" / "tessaly_reference.py")
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def public_names(module) -> list[str]:
    return ["__version__"] + sorted(n for n in dir(module) if not n.startswith("_"))


def test_every_public_name_attribute_and_method_is_described():
    reference = reference_module()
    gaps = reference.missing_descriptions(tessaly, stub_module(), public_names(tessaly), reference.load())
    assert not gaps, "the reference lacks:\n" + "\n".join(gaps)


def test_every_command_argument_has_help_and_every_command_an_example():
    from tessaly_cli.parser import build_parser

    reference = reference_module()
    gaps = reference.missing_command_help(build_parser(), reference.load())
    assert not gaps, "the command reference lacks:\n" + "\n".join(gaps)


def test_a_missing_description_is_named_with_where_to_add_it():
    """A name the module gains without a word of description fails the check, which says what to add where."""
    reference = reference_module()

    class Widget:
        """A widget."""

        @property
        def size(self) -> int:
            return 0

        @property
        def colour(self) -> str:
            """Its colour."""
            return ""

    module = type(sys)("tessaly")
    module.Widget, module.LIMIT = Widget, 3
    notes = {"Widget": {"topic": "views", "members": {"weight": "In grams."}}, "Gone": {"topic": "views"}}
    assert reference.missing_descriptions(module, module, ["LIMIT", "Widget"], notes) == [
        'tessaly.LIMIT: no topic: add [LIMIT] topic = "<pages|views|page-sets|ages|sdl|errors|constants>" to '
        "docs/api/descriptions.toml",
        "tessaly.LIMIT: no description: add [LIMIT] about = '''...''' to docs/api/descriptions.toml",
        "tessaly.Widget: no example: add [Widget] example = '''...''' to docs/api/descriptions.toml",
        "tessaly.Widget: no keeps: add [Widget] keeps = '''...''' to docs/api/descriptions.toml",
        "tessaly.Widget.size: no description: give it a docstring in the module and in "
        "src/python/tessaly-stubs/__init__.pyi, or add size = '''...''' under [Widget.members] in "
        "docs/api/descriptions.toml",
        "tessaly.Widget.weight: described under [Widget.members] in docs/api/descriptions.toml, but no such member",
        "tessaly.Gone: described as [Gone] in docs/api/descriptions.toml, but the module has no such name",
    ]


def test_a_command_argument_without_help_is_named():
    import argparse

    reference = reference_module()
    parser = argparse.ArgumentParser(prog="tessaly")
    parser.add_argument("--quiet", action="store_true")
    commands = parser.add_subparsers()
    sub = commands.add_parser("grow")
    sub.add_argument("seed", metavar="SEED")
    sub.add_argument("--depth", help="how deep")
    notes = {"command": {"shrink": {"example": "$ tessaly shrink\n"}}}
    assert reference.missing_command_help(parser, notes) == [
        "tessaly --quiet: no help: give its add_argument a help text",
        "tessaly grow SEED: no help: give its add_argument a help text",
        "tessaly grow: no example: add [command.grow] example = '''$ tessaly grow ...''' to docs/api/descriptions.toml",
        "tessaly shrink: an example as [command.shrink] in docs/api/descriptions.toml, but no such command",
    ]


def reference_examples() -> list[tuple[str, str, str]]:
    """(where, language, text) of every example of descriptions.toml."""
    notes = reference_module().load()
    found = [(f"[{n}]", "pycon", e["example"]) for n, e in notes.items() if n != "command" and e.get("example")]
    commands = notes.get("command", {})
    found += [(f"[command.{n}]", "console", e["example"]) for n, e in commands.items() if e.get("run", True)]
    return found


@pytest.mark.parametrize(
    ("where", "language", "text"), reference_examples(), ids=[w for w, _, _ in reference_examples()]
)
def test_reference_examples_run_and_print_what_they_show(where, language, text, example_files, tmp_path, monkeypatch):
    folder = tmp_path / "files"
    shutil.copytree(example_files, folder)
    monkeypatch.chdir(folder)
    block = Block(language, text.strip("\n") + "\n", 1)
    if language == "console":
        failures = console_failures(block, f"docs/api/descriptions.toml {where}")
    else:
        test = doctest.DocTestParser().get_doctest(block.text, {"tessaly": tessaly}, where, where, 0)
        report = io.StringIO()
        doctest.DocTestRunner(optionflags=FLAGS).run(test, out=report.write)
        failures = [report.getvalue()] if report.getvalue() else []
    assert not failures, "\n".join(failures)


GUIDES = [ROOT / "docs" / "getting-started.md", *sorted((ROOT / "docs" / "howto").glob("*.md"))]


def methods_of_one_class() -> dict[str, str]:
    """Each method name that one public class alone has, to its qualified name: tessaly.PageSet.load_age."""
    owners: dict[str, list[str]] = {}
    for name in dir(tessaly):
        value = getattr(tessaly, name)
        if inspect.isclass(value) and not name.startswith("_"):
            for member in vars(value):
                if not member.startswith("_") and callable(getattr(value, member)):
                    owners.setdefault(member, []).append(f"tessaly.{name}.{member}")
    return {member: names[0] for member, names in owners.items() if len(names) == 1}


def unlinked_names(text: str) -> list[str]:
    """The module's names a page's examples use that its text does not link: tessaly.X and tessaly.X.y as
    written, and calls of a method that one class alone has."""
    code = "".join(b.text for b in blocks(text) if b.language in RUN)
    linked = set(re.findall(r"\]\(#(tessaly\.[\w.]+)\)", text))
    used = {m for m in re.findall(r"\btessaly\.\w+(?:\.\w+)?", code) if hasattr(tessaly, m.split(".")[1])}
    one_class = methods_of_one_class()
    used |= {one_class[m] for m in re.findall(r"\.(\w+)\(", code) if m in one_class}
    return sorted(
        n for n in used if n not in linked and not (n.count(".") == 1 and any(t.startswith(n + ".") for t in linked))
    )


def test_unlinked_names_are_those_used_and_not_linked():
    text = (
        "Use [`find()`](#tessaly.PrpFile.find).\n\n"
        "```pycon\n>>> tessaly.PrpFile.load('a').find('x')\n>>> s.load_install('b')\n>>> i.load_age(0)\n```\n"
    )
    # load_age is a method of PageSet and of Install: whose, the text alone does not tell.
    assert unlinked_names(text) == ["tessaly.PageSet.load_install", "tessaly.PrpFile.load"]


@pytest.mark.parametrize("path", GUIDES, ids=[str(p.relative_to(ROOT)) for p in GUIDES])
def test_every_guide_links_the_reference_entries_it_uses(path):
    unlinked = unlinked_names(path.read_text())
    assert not unlinked, f"{path.relative_to(ROOT)} uses these without a [`name`](#tessaly.Name) link: {unlinked}"


def test_pages_read_as_markdown_show_no_roles():
    """The README and the site's Markdown pages are read as they stand too, on a repository host: a link to the
    reference is a Markdown link, [`PageSet`](#tessaly.PageSet), which the site resolves, never a role."""
    for path in DOC_FILES:
        roles = re.findall(r"\{py:\w+\}`[^`]*`", path.read_text())
        assert not roles, f"{path.relative_to(ROOT)}: write these as [`Name`](#tessaly.Name) links: {roles}"


def test_the_readme_links_files_that_exist():
    text = (ROOT / "README.md").read_text()
    targets = [t.split("#")[0] for t in re.findall(r"\]\(([^)\s]+)\)", text) if "://" not in t]
    assert targets
    assert [t for t in targets if not (ROOT / t).exists()] == []


def test_the_install_page_names_every_extra():
    import tomllib

    with (ROOT / "pyproject.toml").open("rb") as f:
        extras = tomllib.load(f)["project"]["optional-dependencies"]
    text = (ROOT / "docs" / "install.md").read_text()
    assert [e for e in extras if f"`{e}`" not in text] == []
