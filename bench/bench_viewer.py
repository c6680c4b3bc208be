#!/usr/bin/env python3
"""`tessaly view` answering over the loopback, each figure beside the round trip of a small
static file in the same run (the baseline: what the server and the connection cost alone):

    the first response of the page screen of a 200,000-object page   (goal: under 1 s)
    an object's screen in that page                                  (goal: under 100 ms)
    the PNG of a 1024 x 1024 DXT5 texture, made anew each time      (goal: under 300 ms)
    32 clients at once, 50 requests each of a mix of screens         (goal: no error, p99 under 1 s)
    a small file while 20 clients read a large export slowly         (goal: under 100 ms)
    a search of a 100-page set (20,000 objects) that matches all      (goal: under 300 ms, one window sent)
    a 178,802-triangle mesh: its object screen and its arrays        (goal: under 500 ms together)

The first figure is the very first request after loading (nothing cached); the others are
the best of --repeat runs after a warm-up. The clients at once run in processes of their own
(four of eight threads each), so that their work does not share the server's interpreter.
The script exits non-zero when any answer is not a 200 or the clients see an error, because
the figures would then mean nothing.

    .venv/bin/python bench/bench_viewer.py [--quick] [--repeat N]    (after ./dev example)
"""

from __future__ import annotations

import http.client
import multiprocessing
import socket
import statistics
import sys
import tempfile
import threading
import time
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

from timing import best_of, fmt_time, parse_arguments

from tessaly_cli.viewer.pages import ViewerSet
from tessaly_cli.viewer.serve import Server
from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing.logic import door_script
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import water
from tessaly_testing.viewer_sets import big_page, raw

SEARCH_PAGES = 100  # of 200 objects each: layers, Python file modifiers and plain objects


def search_page(n: int) -> bytes:
    """A page whose every object's name holds "Kalamos", its layers naming their textures and its
    Python file modifiers their receivers, for the search to look through."""
    location = 0x00640100 + n

    def ref(name: str, class_type: int, object_id: int) -> ob.Ref:
        return ob.Ref(name, class_type, object_id, location_sequence=location)

    objects = []
    for k in range(50):
        name = f"Kalamos{n:03d}_Layer{k:03d}"
        texture = ref(f"Tex{k:03d}.dds", ob.MIPMAP, 900)
        layer = water(self_key=ref(name, ob.LAYER, k + 1), texture=texture, underlay=None)
        objects.append(Obj(name, ob.LAYER, layer.encode(), k + 1))
        name = f"Kalamos{n:03d}_Script{k:03d}"
        script = door_script(self_key=ref(name, ob.PYTHON_FILE_MOD, k + 51), receivers=[], params=[])
        objects.append(Obj(name, ob.PYTHON_FILE_MOD, script.encode(), k + 51))
    objects += [Obj(f"Kalamos{n:03d}_Thing{k:03d}", 0x0015, raw(0x0015, 24), 101 + k) for k in range(100)]
    return build_page(objects, "Kalamos", f"Page{n:03d}", sequence_number=location)


def mesh_figures(repeat: int) -> tuple[float, float, int]:
    """A dense mesh's object screen and the arrays its mesh view draws, and their size."""
    dense = pb.terrain(columns=300, rows=300, self_key=ob.Ref("Dense_Floor", pb.PHYSICAL, 1))
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "Dense.prp"
        path.write_bytes(build_page([Obj("Dense_Floor", pb.PHYSICAL, dense.encode(), 1)], "Kalamos", "Dense"))
        server = Server(ViewerSet.load(path))
        server.start()
        try:
            client = Client(server.port, f"{server.app.cookie}={server.app.session}")
            screen = best_of(lambda: client.get("/p/0/o/0"), repeat)
            arrays = best_of(lambda: client.get("/p/0/o/0/shape.bin"), repeat)
            size = len(client.get("/p/0/o/0/shape.bin"))
        finally:
            server.stop()
    return screen, arrays, size


def search_figures(repeat: int) -> tuple[float, float, float, float, int]:
    """The search index made (the first search), a broad search and a narrow one, the static
    file's round trip, and how many rows the broad search's answer holds."""
    with tempfile.TemporaryDirectory() as folder:
        for n in range(SEARCH_PAGES):
            (Path(folder) / f"Kalamos_District_Page{n:03d}.prp").write_bytes(search_page(n))
        server = Server(ViewerSet.load(folder))
        server.start()
        try:
            client = Client(server.port, f"{server.app.cookie}={server.app.session}")
            start = time.perf_counter()
            client.get("/search?q=tex001")
            first = time.perf_counter() - start
            baseline = best_of(lambda: client.get("/static/viewer.css"), repeat)
            broad = best_of(lambda: client.get("/search?q=kalamos"), repeat)
            narrow = best_of(lambda: client.get("/search?q=xdoor&class=plPythonFileMod"), repeat)
            rows = client.get("/search?q=kalamos").count(b'<td class="mono field">')
        finally:
            server.stop()
    return first, broad, narrow, baseline, rows


class Client:
    def __init__(self, port: int, cookie: str) -> None:
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        self.headers = {"Host": f"127.0.0.1:{port}", "Cookie": cookie}

    def get(self, path: str) -> bytes:
        self.connection.request("GET", path, headers=self.headers)
        response = self.connection.getresponse()
        body = response.read()
        if response.status != 200:
            raise RuntimeError(f"{path}: {response.status} {body[:200]!r}")
        return body


def clients(port: int, cookie: str, paths: list[str], threads: int, requests: int, first: int) -> list[object]:
    """`threads` clients of one process, each asking `requests` of `paths` in turn on a
    connection of its own: every answer's time in seconds, or the error's text."""
    results: list[object] = []

    def one(n: int) -> None:
        mine = Client(port, cookie)
        for k in range(requests):
            start = time.perf_counter()
            try:
                mine.get(paths[(n + k) % len(paths)])
                results.append(time.perf_counter() - start)
            except Exception as err:  # every failure counts, whatever it is
                results.append(f"{type(err).__name__}: {err}")
                mine = Client(port, cookie)

    running = [threading.Thread(target=one, args=(first + n,)) for n in range(threads)]
    for t in running:
        t.start()
    for t in running:
        t.join()
    return results


def slow_reader(port: int, cookie: str, path: str, until: float) -> None:
    with socket.socket() as sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.settimeout(0.5)
        sock.connect(("127.0.0.1", port))
        sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nCookie: {cookie}\r\n\r\n".encode())
        while time.monotonic() < until:
            try:
                if not sock.recv(4096):
                    return
            except TimeoutError:
                continue
            time.sleep(0.05)


def probe_beside_slow_readers(port: int, cookie: str, seconds: float) -> list[float]:
    until = time.monotonic() + seconds
    readers = [threading.Thread(target=slow_reader, args=(port, cookie, "/p/0/export.json", until)) for _ in range(20)]
    for r in readers:
        r.start()
    waits = []
    probe = Client(port, cookie)
    while time.monotonic() < until - 0.5:
        start = time.perf_counter()
        probe.get("/static/viewer.css")
        waits.append(time.perf_counter() - start)
        time.sleep(0.1)
    for r in readers:
        r.join()
    return waits


def main(argv: list[str] | None = None) -> int:
    args = parse_arguments("Time the viewer's answers against a static file's.", "small pages", argv, seed=None)
    count = 20_000 if args.quick else 200_000
    texture = 256 if args.quick else 1024
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "Big.prp"
        path.write_bytes(big_page(count, texture_size=texture))
        start = time.perf_counter()
        viewer_set = ViewerSet.load(path)
        loaded = time.perf_counter() - start
        server = Server(viewer_set)
        server.start()
        cookie = f"{server.app.cookie}={server.app.session}"
        try:
            client = Client(server.port, cookie)
            start = time.perf_counter()
            client.get("/p/0")
            first = time.perf_counter() - start
            baseline = best_of(lambda: client.get("/static/viewer.css"), args.repeat)
            page = best_of(lambda: client.get("/p/0?q=Object1&sort=name"), args.repeat)
            middle = count // 2
            obj = best_of(lambda: client.get(f"/p/0/o/{middle}"), args.repeat)
            texture_page = best_of(lambda: client.get("/p/0/o/0"), args.repeat)
            cache = server.app.viewer._pngs

            def png() -> bytes:
                cache.clear()
                return client.get("/p/0/o/0/level/0.png")

            picture = best_of(png, args.repeat)

            paths = [
                "/",
                "/p/0",
                "/p/0?q=Object00",
                "/p/0/rows.json?sort=name&offset=5000",
                f"/p/0/o/{middle}",
                "/p/0/o/0/level/1.png",
                "/search?q=Object0000",
                "/static/viewer.css",
            ]
            processes, threads, requests = 4, 8, 10 if args.quick else 50
            start = time.perf_counter()
            context = multiprocessing.get_context("spawn")
            with ProcessPoolExecutor(processes, mp_context=context) as pool:
                jobs = [
                    pool.submit(clients, server.port, cookie, paths, threads, requests, n * threads)
                    for n in range(processes)
                ]
                results = [r for job in jobs for r in job.result()]
            together = time.perf_counter() - start
            times = sorted(r for r in results if isinstance(r, float))
            errors = [r for r in results if not isinstance(r, float)]
            p99 = times[min(len(times) - 1, int(len(times) * 0.99))] if times else float("inf")
            waits = probe_beside_slow_readers(server.port, cookie, 3.0)
        finally:
            server.stop()

    print(f"{count:,}-object page, {texture}x{texture} DXT5 texture; loaded in {fmt_time(loaded).strip()}")
    print(f"  static file (baseline)              {fmt_time(baseline)}")
    for label, seconds, goal in [
        ("page screen, first response", first, 1.0),
        ("page screen, filtered and sorted", page, 1.0),
        ("object screen", obj, 0.1),
        ("texture screen", texture_page, 0.1),
        ("texture level PNG, made anew", picture, 0.3),
    ]:
        verdict = "ok" if seconds < goal else f"over {fmt_time(goal).strip()}"
        print(f"  {label:<35} {fmt_time(seconds)}  {seconds / baseline:8.1f}x baseline  {verdict}")
    clients_label = f"{processes * threads} clients x {requests} requests"
    print(f"  {clients_label}: {len(times)} answers in {fmt_time(together).strip()}, {len(errors)} errors")
    verdict = "ok" if p99 < 1.0 else "over 1 s"
    middle_time = fmt_time(statistics.median(times) if times else 0).strip()
    print(f"    median {middle_time}, p99 {fmt_time(p99).strip()}  {verdict}")
    median = statistics.median(waits)
    verdict = "ok" if median < 0.1 else "over 100 ms"
    print(f"  static file beside 20 slow readers of the export: median {fmt_time(median).strip()}, "
          f"worst {fmt_time(max(waits)).strip()}  {verdict}")  # fmt: skip
    for e in errors[:5]:
        print("   ", e)

    first, broad, narrow, baseline, rows = search_figures(args.repeat)
    print(f"{SEARCH_PAGES}-page set, {SEARCH_PAGES * 200:,} objects; the search's answer holds {rows} rows")
    print(f"  static file (baseline)              {fmt_time(baseline)}")
    for label, seconds, goal in [
        ("first search (index made)", first, None),
        ("search matching every object", broad, 0.3),
        ("search of one text in one class", narrow, 0.3),
    ]:
        verdict = "" if goal is None else "  ok" if seconds < goal else f"  over {fmt_time(goal).strip()}"
        print(f"  {label:<35} {fmt_time(seconds)}  {seconds / baseline:8.1f}x baseline{verdict}")
    screen, arrays, size = mesh_figures(args.repeat)
    verdict = "ok" if screen + arrays < 0.5 else "over 500 ms"
    print(f"178,802-triangle mesh: object screen {fmt_time(screen).strip()}, its arrays ({size:,} bytes) "
          f"{fmt_time(arrays).strip()}  {verdict}")  # fmt: skip
    return 1 if errors or rows > 1000 else 0


if __name__ == "__main__":
    sys.exit(main())
