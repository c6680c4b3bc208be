"""`tessaly view`: a read-only page browser served to the web browser on the loopback address.

Needs the `viewer` extra (Starlette, uvicorn, Jinja2, Pillow); `missing()` names what is absent."""

from __future__ import annotations

import importlib.util

REQUIRED = ("starlette", "uvicorn", "jinja2")


def missing() -> list[str]:
    """The packages of the viewer extra that cannot be imported."""
    return [name for name in REQUIRED if importlib.util.find_spec(name) is None]
