"""`tessaly view PATH [--port N] [--no-browser]`: the page browser in the web browser.

Needs the viewer extra; without it, one line names the extra and the exit status is 2.
The first line on standard output is the address to open; Ctrl-C ends the server."""

from __future__ import annotations

import argparse

from tessaly_cli.errors import InputError, UsageError, message_of
from tessaly_cli.options import Commands

VIEWER_EXTRA = "tessaly view needs the viewer extra: pip install 'tessaly[viewer]'"


def port_number(text: str) -> int:
    try:
        port = int(text)
    except ValueError:
        port = -1
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError(f"not a port number: {text!r} (0 to 65535; 0 picks a free one)")
    return port


def add_parser(commands: Commands) -> argparse.ArgumentParser:
    # No --json: the command serves pages, it prints no report.
    p = commands.add_parser("view", help="browse pages in the web browser (needs the viewer extra)")
    p.add_argument("path", metavar="PATH", help="a page, a folder of pages, an .age file or an install")
    p.add_argument("--port", type=port_number, default=0, metavar="N", help="port on 127.0.0.1 (default: a free one)")
    p.add_argument("--no-browser", action="store_true", help="print the address only, open no browser")
    return p


def run(args: argparse.Namespace) -> int:
    from tessaly_cli.viewer import missing

    if missing():
        raise UsageError(VIEWER_EXTRA)
    from tessaly_cli.viewer.serve import view

    try:
        return view(args.path, args.port, not args.no_browser)
    except OSError as err:
        raise InputError(message_of(err)) from None
