"""The page pipeline of bench_mix.py written in plain Python, as its baseline:
load a page, list its objects, decode every object of a viewed class into what
its view shows and take the view's repr, and write the page back, the same
bytes as `PrpFile.to_bytes()`.

It is the reader a Python developer would write for the job: struct over the
page's bytes, one function per class, no C extension. Each decoder reads and
checks every byte the module's view reads, keeps what the view shows (the
lists of names, the parameters' values, a shape's counts), and steps over the
rest, as the module does: the "summary" mode. In the "eager" mode (`EAGER`) each
view is instead the object's whole record, decoded into plain values when the
view is made, as a Python library offering every attribute of the module's views
does (keys whole, a physical's vertices and triangles, a responder's commands,
a texture's levels), its repr then taken from that record.

Failures raise ValueError (a decoding) or OSError (an object outside the page)
with the module's messages; only what the benchmark's pages hold is meant to be
complete. `differences` holds either mode to the module's reprs and bytes, and
`agreement.record_differences` an eager record's values to the module's views.
"""

from __future__ import annotations

import struct
from collections.abc import Callable

from . import eager_logic, eager_physics, eager_scene
from .logic import python_file_mod, responder
from .page import ObjectKey, Page, load, to_bytes
from .physics import physical
from .reading import EndOfData
from .scene import layer, material, mipmap, scene_object, sound

Views = dict[int, Callable[[bytes], object]]

SOUNDS = (0x0049, 0x0084, 0x0096)
VIEWS: Views = {
    0x0001: scene_object,
    0x0004: mipmap,
    0x0006: layer,
    0x0007: material,
    0x003F: physical,
    0x007C: responder,
    0x00A2: python_file_mod,
    **dict.fromkeys(SOUNDS, sound),
}
EAGER: Views = {
    0x0001: eager_scene.scene_object,
    0x0004: eager_scene.mipmap,
    0x0006: eager_scene.layer,
    0x0007: eager_scene.material,
    0x003F: eager_physics.physical,
    0x007C: eager_logic.responder,
    0x00A2: eager_logic.python_file_mod,
    **dict.fromkeys(SOUNDS, eager_scene.sound),
}
MODES = {"summary": VIEWS, "eager": EAGER}


def view_repr(page: Page, key: ObjectKey, views: Views = VIEWS) -> str:
    """The repr of an object's view ("None" for a class without one)."""
    decode = views.get(key.class_type)
    if decode is None:
        return "None"
    end = key.data_offset + key.data_len
    if end > len(page.data):
        raise OSError("Object data not found")
    try:
        return repr(decode(page.data[key.data_offset : end]))
    except (struct.error, IndexError):
        raise EndOfData from None


def eager_records(path: str) -> list[object]:
    """Every listed object's whole record, for comparing with the module's views
    (None for a class without a view and for an object that does not decode)."""
    page = load(path)
    records = []
    for key in page.keys:
        decode = EAGER.get(key.class_type)
        data = page.data[key.data_offset : key.data_offset + key.data_len]
        try:
            records.append(None if decode is None else decode(data))
        except (struct.error, IndexError, ValueError):
            records.append(None)
    return records


def pipeline(path: str, mode: str = "summary") -> tuple[list[str], bytes]:
    """Load a page, list it, show every object's view (made as `mode` says), write it back."""
    views = MODES[mode]
    page = load(path)
    return [view_repr(page, key, views) for key in page.keys], to_bytes(page)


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


def differences(path: str, expected: list[Outcome], written: bytes, mode: str = "summary") -> list[str]:
    """Where this pipeline (in `mode`) does other work than the module's, given the
    outcome of `repr(o.view())` for each object the module lists and its `to_bytes()`."""
    views = MODES[mode]
    page = load(path)
    shown = [outcome(lambda k=key: view_repr(page, k, views)) for key in page.keys]
    problems = [f"{key.name!r}: {mine!r}, the module's {theirs!r}"
                for key, mine, theirs in zip(page.keys, shown, expected, strict=False) if mine != theirs]  # fmt: skip
    if len(shown) != len(expected):
        problems.append(f"{len(shown)} objects listed, the module lists {len(expected)}")
    if to_bytes(page) != written:
        problems.append("the page is written back otherwise than by to_bytes()")
    return problems
