"""The page pipeline of bench_mix.py written in plain Python, as its baseline:
load a page, list its objects, decode every object of a viewed class into what
its view shows and take the view's repr, and write the page back, the same
bytes as `PrpFile.to_bytes()`.

It is the reader a Python developer would write for the job: struct over the
page's bytes, one function per class, no C extension. Each decoder reads and
checks every byte the module's view reads, keeps what the view shows (the
lists of names, the parameters' values, a shape's counts), and steps over the
rest, as the module does. Failures raise ValueError (a decoding) or OSError (an
object outside the page) with the module's messages; only what the benchmark's
pages hold is meant to be complete. `differences` holds it to the module.
"""

from __future__ import annotations

import struct
from collections.abc import Callable

from .logic import python_file_mod, responder
from .page import ObjectKey, Page, load, to_bytes
from .physics import physical
from .reading import EndOfData
from .scene import layer, material, mipmap, scene_object, sound

SOUNDS = (0x0049, 0x0084, 0x0096)
VIEWS: dict[int, Callable[[bytes], object]] = {
    0x0001: scene_object,
    0x0004: mipmap,
    0x0006: layer,
    0x0007: material,
    0x003F: physical,
    0x007C: responder,
    0x00A2: python_file_mod,
    **dict.fromkeys(SOUNDS, sound),
}


def view_repr(page: Page, key: ObjectKey) -> str:
    """The repr of an object's view ("None" for a class without one)."""
    decode = VIEWS.get(key.class_type)
    if decode is None:
        return "None"
    end = key.data_offset + key.data_len
    if end > len(page.data):
        raise OSError("Object data not found")
    try:
        return repr(decode(page.data[key.data_offset : end]))
    except (struct.error, IndexError):
        raise EndOfData from None


def pipeline(path: str) -> tuple[list[str], bytes]:
    """Load a page, list it, show every object's view, write it back."""
    page = load(path)
    return [view_repr(page, key) for key in page.keys], to_bytes(page)


# --- holding it to the module

Outcome = str | tuple[str, str]


def outcome(show: Callable[[], str]) -> Outcome:
    """A repr, or how showing it failed: ValueError or OSError and the message."""
    try:
        return show()
    except ValueError as error:
        return "ValueError", str(error)
    except OSError as error:
        return "OSError", str(error)


def differences(path: str, expected: list[Outcome], written: bytes) -> list[str]:
    """Where this pipeline does other work than the module's, given the outcome of
    `repr(o.view())` for each object the module lists and its `to_bytes()`."""
    page = load(path)
    shown = [outcome(lambda k=key: view_repr(page, k)) for key in page.keys]
    problems = [f"{key.name!r}: {mine!r}, the module's {theirs!r}"
                for key, mine, theirs in zip(page.keys, shown, expected, strict=False) if mine != theirs]  # fmt: skip
    if len(shown) != len(expected):
        problems.append(f"{len(shown)} objects listed, the module lists {len(expected)}")
    if to_bytes(page) != written:
        problems.append("the page is written back otherwise than by to_bytes()")
    return problems
