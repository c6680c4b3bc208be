"""Search across a set: every object's name and every text its view holds (texture and file
names, parameter values, the names of the keys it refers to), made into one index once, then
answered from it a window at a time."""

from __future__ import annotations

import fnmatch
from collections import Counter
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import tessaly
from tessaly_display.attributes import view_attributes

if TYPE_CHECKING:
    from tessaly_cli.viewer.pages import Page

DEPTH = 6  # how deep nested records are walked


def texts_of(view: object) -> list[tuple[str, str]]:
    """The texts a view holds, each with the attribute path that holds it, in attribute order."""
    out: list[tuple[str, str]] = []
    for a in view_attributes(view):
        _walk(getattr(view, a), a, out, 0)
    return out


def _walk(value: Any, path: str, out: list[tuple[str, str]], depth: int) -> None:
    if isinstance(value, str):
        if value:
            out.append((path, value))
    elif isinstance(value, tessaly.Key):
        if value.name:
            out.append((path, value.name))
    elif isinstance(value, list | tuple):
        for n, item in enumerate(value):
            _walk(item, f"{path}[{n}]", out, depth)
    elif value is None or isinstance(value, bool | int | float | bytes | memoryview):
        return
    elif depth < DEPTH:
        for a in view_attributes(value):
            _walk(getattr(value, a), f"{path}.{a}", out, depth + 1)


@dataclass
class Hit:
    page: Page
    index: int
    field: str  # "name", or the attribute path of the text that matched
    text: str


class SearchIndex:
    """Every object of the set with its name and its view's texts, in page and name order;
    each object's texts also as one case-folded string, so that a substring is one test."""

    def __init__(self, pages: list[Page]) -> None:
        self.entries: list[tuple[Page, int]] = []
        self.classes: list[str] = []
        self.folded: list[str] = []
        self.texts: list[list[tuple[str, str]]] = []
        for page in pages:
            for i in page.order("name"):
                obj = page.objects[i]
                texts = [("name", obj.name)]
                try:
                    view = obj.view()
                    texts += texts_of(view) if view is not None else []
                except (ValueError, OSError):
                    pass  # a view that fails is found by its name alone
                self.entries.append((page, i))
                self.classes.append(obj.class_name)
                self.texts.append(texts)
                self.folded.append("\0".join(t.casefold() for _, t in texts))

    def matches(self, text: str) -> list[int]:
        """The entries with a name or text that holds `text` (or matches it as a glob when it has
        `*`, `?` or `[`), case ignored."""
        folded = text.casefold()
        if not any(c in folded for c in "*?["):
            return [k for k, blob in enumerate(self.folded) if folded in blob]
        return [
            k
            for k, blob in enumerate(self.folded)
            if any(fnmatch.fnmatchcase(part, folded) for part in blob.split("\0"))
        ]

    def search(self, text: str, classes: frozenset[str], offset: int, limit: int) -> dict[str, Any]:
        """One window of the matches of `text` in the given classes (all when empty): the hits,
        their total, and the matches per class before the class filter."""
        found = self.matches(text) if text else []
        counts = Counter(self.classes[k] for k in found)
        if classes:
            found = [k for k in found if self.classes[k] in classes]
        offset = min(offset, max(0, len(found) - 1))
        return {
            "total": len(found),
            "offset": offset,
            "counts": dict(sorted(counts.items())),
            "hits": [self.hit(k, text) for k in found[offset : offset + limit]],
        }

    def hit(self, k: int, text: str) -> Hit:
        """Entry `k` with the first of its texts that matches (its name first)."""
        page, index = self.entries[k]
        folded = text.casefold()
        glob = any(c in folded for c in "*?[")
        for field, value in self.texts[k]:
            v = value.casefold()
            if fnmatch.fnmatchcase(v, folded) if glob else folded in v:
                return Hit(page, index, field, value)
        return Hit(page, index, "name", page.objects[index].name)
