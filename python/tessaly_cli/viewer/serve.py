"""Runs the viewer: the set loaded, a socket bound on the loopback address, the URL with
the run's token printed as the first line of standard output, then served until Ctrl-C.

The browser is opened on a private file that sends it on to the URL, not on the URL itself:
the command line of the browser, which every user of the machine can read, carries no token."""

from __future__ import annotations

import html
import logging
import os
import secrets
import socket
import sys
import tempfile
import threading
import webbrowser
from pathlib import Path

import uvicorn

from tessaly_cli.viewer.app import make_app
from tessaly_cli.viewer.pages import ViewerSet

HOST = "127.0.0.1"


def bind(port: int) -> socket.socket:
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # A restart on the same port binds at once, while the last run's connections still wait out
    # their close (a port that another server listens on stays refused).
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # Answers go out at once, headers and body alike (no wait for the client's acknowledgement).
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        sock.bind((HOST, port))
        sock.listen(128)
    except OSError as err:
        sock.close()
        raise OSError(f"cannot listen on {HOST}:{port}: {err.strerror or err}") from None
    sock.set_inheritable(True)
    return sock


class _UvicornServer(uvicorn.Server):
    """uvicorn's server, which also says when it has started to answer."""

    def __init__(self, config: uvicorn.Config) -> None:
        super().__init__(config)
        self.answering = threading.Event()

    async def startup(self, sockets: list[socket.socket] | None = None) -> None:
        await super().startup(sockets)
        self.answering.set()


class Server:
    """One run: the set, the socket, the token and the application answering on them."""

    def __init__(self, viewer_set: ViewerSet, port: int = 0) -> None:
        self.socket = bind(port)
        self.port = self.socket.getsockname()[1]
        self.token = secrets.token_urlsafe(24)
        self.url = f"http://{HOST}:{self.port}/?token={self.token}"
        self.app = make_app(viewer_set, self.port, self.token)
        self.indexing = viewer_set.prepare()
        self.thread: threading.Thread | None = None  # serving, when started by `start`
        config = uvicorn.Config(self.app, log_level="warning", access_log=False, lifespan="off")
        self.server = _UvicornServer(config)

    def run(self) -> None:
        """Serves until Ctrl-C (or `stop`)."""
        self.server.run(sockets=[self.socket])

    def start(self) -> threading.Thread:
        """Serves on a thread (tests and benchmarks); returns once it answers."""
        thread = threading.Thread(target=self.run, daemon=True)
        thread.start()
        self.server.answering.wait(30)
        self.thread = thread
        return thread

    def stop(self) -> None:
        """Has the server exit, and waits for the threads of the run to end (a process that
        forks afterwards forks as a process of one thread)."""
        self.server.should_exit = True
        for thread in (self.thread, self.indexing):
            if thread is not None:
                thread.join(30)
        self.app.viewer.close()


def redirect_file(url: str, port: int) -> Path:
    """A file only its owner can read (mode 0600) that sends a browser on to `url`."""
    handle, name = tempfile.mkstemp(prefix=f"tessaly-view-{port}-", suffix=".html")
    shown = html.escape(url)
    with os.fdopen(handle, "w", encoding="utf-8") as out:
        out.write(
            '<!doctype html>\n<html lang="en"><head><meta charset="utf-8">\n'
            f'<meta http-equiv="refresh" content="0;url={shown}">\n<title>tessaly view</title></head>\n'
            f'<body><p>Opening <a href="{shown}">the viewer</a>.</p></body></html>\n'
        )
    return Path(name)


def view(path: str, port: int, browser: bool) -> int:
    viewer_set = ViewerSet.load(path)
    logging.getLogger("uvicorn.error").setLevel(logging.WARNING)
    server = Server(viewer_set, port)
    sys.stdout.write(server.url + "\n")
    sys.stdout.flush()
    opener = redirect_file(server.url, server.port) if browser else None
    try:
        if opener is not None:
            threading.Thread(target=webbrowser.open, args=(opener.as_uri(),), daemon=True).start()
        server.run()
    finally:
        server.app.viewer.close()
        if opener is not None:
            opener.unlink(missing_ok=True)
    return 0
