"""Checks the internal links of a built HTML site: every relative href or src of every page names a file
of the site, and its #fragment an id or name of that file. External links are counted, not followed.

usage: check_doc_links.py SITE_DIR    (exit status 1 with one line per broken link)
"""

from __future__ import annotations

import sys
from html.parser import HTMLParser
from pathlib import Path
from urllib.parse import unquote, urlsplit


class Page(HTMLParser):
    def __init__(self) -> None:
        super().__init__(convert_charrefs=True)
        self.ids: set[str] = set()
        self.links: list[str] = []

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        for name, value in attrs:
            if value is None:
                continue
            if name in ("id", "name"):
                self.ids.add(value)
            elif name in ("href", "src") and not (tag == "link" and ("rel", "preconnect") in attrs):
                self.links.append(value)


def read(path: Path) -> Page:
    page = Page()
    page.feed(path.read_text(encoding="utf-8"))
    return page


def broken_links(site: Path) -> tuple[list[str], int, int]:
    """The broken links as lines "page: link (why)", the number of internal and of external links."""
    pages = {p.resolve(): read(p) for p in sorted(site.rglob("*.html"))}
    broken: list[str] = []
    internal = external = 0
    for path, page in pages.items():
        for link in page.links:
            parts = urlsplit(link)
            if parts.scheme or link.startswith("//"):
                external += 1
                continue
            internal += 1
            target = (path.parent / unquote(parts.path)).resolve() if parts.path else path
            where = f"{path.relative_to(site.resolve())}: {link}"
            if not target.is_file():
                broken.append(f"{where} (no such file)")
                continue
            if parts.fragment and target.suffix == ".html":
                ids = pages[target].ids if target in pages else read(target).ids
                if unquote(parts.fragment) not in ids:
                    broken.append(f"{where} (no such anchor)")
    return broken, internal, external


def main() -> int:
    site = Path(sys.argv[1])
    if not (site / "index.html").is_file():
        print(f"no site in {site}: no index.html")
        return 1
    broken, internal, external = broken_links(site)
    for line in broken:
        print(line)
    print(f"{internal} internal links, {len(broken)} broken; {external} external links not followed")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
