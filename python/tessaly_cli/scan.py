"""A summary of every page below a directory: per page its age, page name,
object count and count per class; per page that cannot be read its path and
the module's message. The pages are read by a `map` the caller chooses, so the
same scan runs in one thread, on a thread or process pool, or on a Dask cluster:

    scan(root)                                     # here, one page after another
    with ProcessPoolExecutor() as pool:
        scan(root, map=pool.map)                   # on every core
    with Client(scheduler_address) as client:
        scan(root, map=dask_map(client))           # on the cluster's workers

Summaries hold plain values only (text, numbers, dicts), so they cross process
and machine boundaries by pickle as they are."""

from __future__ import annotations

import builtins
from collections.abc import Callable, Iterable
from pathlib import Path
from typing import Any

import tessaly
from tessaly_display.attributes import message_of

Summary = dict[str, Any]
Map = Callable[[Callable[[str], Summary], list[str]], Iterable[Summary]]


def page_paths(root: str | Path) -> list[str]:
    """Every file below `root` whose name ends in ".prp" (in any case), sorted by path."""
    return [str(p) for p in sorted(p for p in Path(root).rglob("*") if p.suffix.lower() == ".prp" and p.is_file())]


def summarise_page(path: str) -> Summary:
    """{"path", "age", "page", "objects", "classes"} of the page at `path`, the
    classes by name in name order; {"path", "error"} when it cannot be read."""
    try:
        page = tessaly.PrpFile.load(path)
    except (OSError, ValueError) as err:
        return {"path": path, "error": message_of(err)}
    return {
        "path": path,
        "age": page.age_name,
        "page": page.page_name,
        "objects": len(page),
        "classes": dict(sorted(page.count_by_type().items())),
    }


def scan(root: str | Path, map: Map = builtins.map) -> list[Summary]:
    """summarise_page of every page below `root` (see page_paths), in path order,
    each read through `map(summarise_page, paths)`."""
    return list(map(summarise_page, page_paths(root)))


def dask_map(client: Any) -> Map:
    """A `map` for scan that runs each page on the workers of a
    `dask.distributed.Client`, the summaries in the order of the paths."""

    def mapped(function: Callable[[str], Summary], paths: list[str]) -> list[Summary]:
        summaries: list[Summary] = client.gather(client.map(function, list(paths)))
        return summaries

    return mapped
