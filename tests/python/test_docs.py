"""The examples of the README and of the documentation site run, and print what they show.

Each Markdown file's fenced blocks run in order, in one namespace, in a folder of generated files (the
sample page, an age with its page folder, a folder of .sdl files; see `example_files`):

    pycon     Python sessions, run by doctest: the output under each >>> line is checked ("..." stands
              for any text)
    console   `$ tessaly ...` lines, each run as the command, with what it prints (stdout and stderr in
              the order written) checked against the lines below it, "..." as in pycon
    python    code run as it stands, which must print nothing (examples that print are sessions)

Blocks of other languages (sh: install and set-up commands) are shown, not run. The stub package's
docstrings, from which the site's API reference is made, are held to the module's here too.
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
