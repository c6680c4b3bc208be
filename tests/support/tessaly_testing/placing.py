"""Places object bytes on a page and hands back the page's objects, for the
typed-view tests."""

from __future__ import annotations

import tessaly
from tessaly_testing.pages import Obj, build_page


def place(data: bytes, class_type: int) -> tessaly.PrpObject:
    """The object of a page that holds `data` alone."""
    return tessaly.PrpFile.from_bytes(build_page([Obj("Obj", class_type, data)])).objects()[0]


def place_cuts(data: bytes, class_type: int) -> list[tessaly.PrpObject]:
    """One object per prefix of `data`, from the empty one to the whole, all on one page."""
    objects = [Obj(f"cut{n}", class_type, data[:n]) for n in range(len(data) + 1)]
    return tessaly.PrpFile.from_bytes(build_page(objects)).objects()
