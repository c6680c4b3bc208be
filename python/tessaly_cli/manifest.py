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
    return utf8(plain_csv(rows) or csv_text(rows))


def plain_csv(rows: list[Row]) -> str | None:
    """The manifest's text joined as it stands, where no field needs quotes: then its only commas
    are the separators and its only line ends those of its rows, and it is what the csv module
    writes. None where some field holds a comma, a quote or a line end (csv_text writes those)."""
    lines = [f"{p},{a},{g},{c},{i},{n},{k},{s},{h}\n" for p, a, g, c, i, n, k, s, h in rows]
    text = "".join([",".join(COLUMNS), "\n", *lines])
    count = len(rows) + 1
    if '"' in text or "\r" in text or text.count(",") != 8 * count or text.count("\n") != count:
        return None
    return text


def csv_text(rows: list[Row]) -> str:
    text = io.StringIO(newline="")
    out = csv.writer(text, lineterminator="\n")
    out.writerow(COLUMNS)
    out.writerows(rows)
    return text.getvalue()


def utf8(text: str) -> bytes:
    """`text` as UTF-8; a name that was not valid UTF-8 gets back the bytes the module read it from
    (undecodable bytes as their surrogate escapes, lone surrogates in their three-byte forms)."""
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogatepass")


def write_manifest(root: str | os.PathLike[str], rows: list[Row]) -> None:
    replace_with(os.path.join(root, NAME), manifest_bytes(rows))
