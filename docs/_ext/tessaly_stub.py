"""The stub package of the module run as Python, for the API reference (tessaly_docs.py) and the test that
holds its docstrings to the module's (tests/python/test_docs.py); it needs nothing but the standard library."""

from __future__ import annotations
import __future__

import types
from pathlib import Path

STUB = Path(__file__).resolve().parents[2] / "src" / "python" / "tessaly-stubs" / "__init__.pyi"


def stub_module(path: Path = STUB) -> types.ModuleType:
    """The stub package run as a module: its classes, functions and docstrings, annotations unevaluated
    (a stub names classes before they are defined)."""
    module = types.ModuleType("tessaly")
    module.__file__ = str(path)
    code = compile(path.read_text(), str(path), "exec", flags=__future__.annotations.compiler_flag, dont_inherit=True)
    exec(code, module.__dict__)
    return module


def public_names(module: types.ModuleType) -> list[str]:
    """The module's public names: everything not private, and __version__."""
    return ["__version__"] + sorted(n for n in dir(module) if not n.startswith("_"))


def stub_names(stub: types.ModuleType) -> list[str]:
    """The names the stub declares: its own classes and functions, and its annotated names."""
    own = [n for n, v in vars(stub).items() if getattr(v, "__module__", None) == "tessaly" and not n.startswith("_")]
    return list(getattr(stub, "__annotations__", {})) + own
