"""`tessaly view`: a read-only page browser served to the web browser on the loopback address.

Needs the `viewer` extra (Starlette, uvicorn, Jinja2, Pillow); `missing()` names what is absent."""

from __future__ import annotations

import importlib

REQUIRED = ("starlette", "uvicorn", "jinja2")


def missing() -> list[str]:
    """The packages of the viewer extra that cannot be imported."""
    absent = []
    for name in REQUIRED:
        try:
            importlib.import_module(name)
        except ImportError:
            absent.append(name)
    return absent
