"""manifest.csv's text: joined as it stands where no field needs quotes, and in every case what the
csv module writes."""

import csv
import io

import pytest

from tessaly_cli.manifest import COLUMNS, Row, manifest_bytes, plain_csv, utf8


def csv_written(rows: list[Row]) -> bytes:
    text = io.StringIO(newline="")
    out = csv.writer(text, lineterminator="\n")
    out.writerow(COLUMNS)
    out.writerows(rows)
    return utf8(text.getvalue())


def row(name: str, age: str = "Kalamos", page: str = "Courtyard") -> Row:
    return Row(f"{age}/{page}/plSceneObject/{name}.bin", age, page, "plSceneObject", 7, name, "raw", 12, "ab" * 32)


@pytest.mark.parametrize(
    ("names", "plain"),
    [([], True), (["Lamp", " spaced ", "", "caf\u00e9", "a;b|c", "it's"], True), (["bad\udcff"], True),
     (["a,b"], False), (['say "hi"'], False), (["two\nlines"], False), (["carriage\rreturn"], False),
     (["Lamp", "x,", "Door"], False)],
)  # fmt: skip
def test_the_manifest_is_what_the_csv_module_writes(names, plain):
    rows = [row(name) for name in names]
    assert manifest_bytes(rows) == csv_written(rows)
    assert (plain_csv(rows) is not None) == plain


@pytest.mark.parametrize("field", ["age", "page"])
def test_a_comma_in_any_text_field_is_quoted(field):
    rows = [row("Lamp", **{field: "New, Old"})]
    assert manifest_bytes(rows) == csv_written(rows)
    assert b'"New, Old"' in manifest_bytes(rows)
