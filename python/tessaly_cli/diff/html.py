"""A diff as one self-contained HTML file for a reviewer: the summary, then each change with its
fields, and a changed texture's two top levels beside their difference. Pictures are data URIs, the
style sheet is inline, every text is escaped by Jinja2's autoescape, and the page's
Content-Security-Policy lets no script run. Needs Jinja2 (the `viewer` extra)."""

from __future__ import annotations

import base64
from typing import Any

from tessaly_cli.diff.changes import Change, summary
from tessaly_cli.diff.report import detail, value_text


def _data_uri(png: bytes | None) -> str | None:
    return None if png is None else "data:image/png;base64," + base64.b64encode(png).decode("ascii")


def _row(change: Change) -> dict[str, Any]:
    pictures = change.pictures
    images = None
    if pictures is not None:
        images = [(label, _data_uri(png)) for label, png in
                  (("old", pictures.old), ("new", pictures.new), ("difference", pictures.difference))]  # fmt: skip
    return {
        "change": change,
        "place": f"{change.age}/{change.page}" if change.age else change.page,
        "detail": detail(change, fields=False),
        "fields": [(f.field, value_text(f.old), value_text(f.new)) for f in change.fields],
        "images": images,
    }


def html_report(old: str, new: str, changes: list[Change], note: str | None = None) -> str:
    """The report as HTML text; `note` says how the changes were compared (labels of an index)."""
    from jinja2 import Environment, PackageLoader, select_autoescape

    environment = Environment(
        loader=PackageLoader("tessaly_cli.diff", "templates"),
        autoescape=select_autoescape(default=True, default_for_string=True),
        keep_trailing_newline=True,
    )
    template = environment.get_template("diff.html.j2")
    return template.render(old=old, new=new, summary=summary(changes), rows=[_row(c) for c in changes],
                           note=note)  # fmt: skip
