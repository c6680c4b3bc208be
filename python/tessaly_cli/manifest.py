"""The manifest of an extraction: `manifest.csv` in the output folder, one row per file of the
run (written or kept as it was), with where its object comes from and what the file holds."""

from __future__ import annotations

import csv
import io
import os
from typing import NamedTuple

from tessaly_cli.atomic_files import replace_with

NAME = "manifest.csv"


class Row(NamedTuple):
    path: str  # relative to the output folder, "/"-separated
    age: str  # the age and page names of the object's page header
    page: str
    class_name: str
    object_id: int
    name: str
    kind: str  # raw, dds, png, glb, obj or view
    size: int
    sha256: str


COLUMNS = list(Row._fields)


def manifest_bytes(rows: list[Row]) -> bytes:
    text = io.StringIO(newline="")
    out = csv.writer(text, lineterminator="\n")
    out.writerow(COLUMNS)
    out.writerows(rows)
    return utf8(text.getvalue())


def utf8(text: str) -> bytes:
    """`text` as UTF-8; a name that was not valid UTF-8 gets back the bytes the module read it from
    (undecodable bytes as their surrogate escapes, lone surrogates in their three-byte forms)."""
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogatepass")


def write_manifest(root: str | os.PathLike[str], rows: list[Row]) -> None:
    replace_with(os.path.join(root, NAME), manifest_bytes(rows))
