"""`tessaly view` over HTTP: the guard (token, Host, methods, headers), paths that lead
nowhere, the screens on a generated age (lists, filters, references, failing views, markup
names), the texture and shape downloads, and the command itself."""

import csv
import gzip
import http.client
import io
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time
from html import escape, unescape
from pathlib import Path

import pytest

pytest.importorskip("starlette")
pytest.importorskip("uvicorn")
pytest.importorskip("jinja2")
Image = pytest.importorskip("PIL.Image")

import tessaly  # noqa: E402
import tessaly_cli.viewer as tessaly_cli_viewer  # noqa: E402
from tessaly_cli.viewer.pages import ViewerSet  # noqa: E402
from tessaly_cli.viewer.serve import Server  # noqa: E402
from tessaly_testing.drawables import drawables_page  # noqa: E402
from tessaly_testing.pages import Obj, build_page  # noqa: E402
from tessaly_testing.sample_page import sample_page  # noqa: E402
from tessaly_testing.viewer_sets import SCRIPT_NAMES, big_page, damaged_page, raw, write_age  # noqa: E402

COMMAND = str(Path(sys.executable).parent / "tessaly")
CSP = (
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"
)


class Client:
    """Raw HTTP to the server: paths sent exactly as given, the cookie only when asked."""

    def __init__(self, server: Server) -> None:
        self.server = server
        self.host = f"127.0.0.1:{server.port}"
        self.cookie = f"{server.app.cookie}={server.app.session}"

    def get(self, path: str, *, method: str = "GET", cookie: bool = True, host: str | None = None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        connection.putheader("Host", host or self.host)
        if cookie:
            connection.putheader("Cookie", self.cookie)
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, body

    def ok(self, path: str) -> bytes:
        status, _, body = self.get(path)
        assert status == 200, (path, status, body[:300])
        return body

    def text(self, path: str) -> str:
        return self.ok(path).decode()


@pytest.fixture(scope="module")
def age_path(tmp_path_factory):
    return write_age(tmp_path_factory.mktemp("age"))


@pytest.fixture(scope="module")
def client(age_path):
    server = Server(ViewerSet.load(age_path))
    server.start()
    yield Client(server)
    server.stop()


def index_of(name: str, page: int = 0, *, age_path) -> int:
    viewer_set = ViewerSet.load(age_path)
    return [o.name for o in viewer_set.pages[page].objects].index(name)


@pytest.fixture(scope="module")
def where(age_path):
    """Page number and object index of each named object of the age."""
    viewer_set = ViewerSet.load(age_path)
    return {o.name: (p.number, i) for p in viewer_set.pages for i, o in enumerate(p.objects)}


# --- the guard ---


def first_visit(server: Server, path: str = "/") -> tuple[int, dict[str, str]]:
    """The answer to the printed address's token on `path`: its status and headers."""
    sep = "&" if "?" in path else "?"
    status, headers, _ = Client(server).get(f"{path}{sep}token={server.token}", cookie=False)
    return status, headers


def test_the_first_visit_trades_the_token_for_a_strict_http_only_cookie_of_the_port(client):
    status, headers = first_visit(client.server, "/p/0?q=Crate")
    assert (status, headers["location"]) == (303, "/p/0?q=Crate")
    cookie = headers["set-cookie"]
    name, _, value = cookie.partition(";")[0].partition("=")
    assert (name, value) == (f"tessaly_session_{client.server.port}", client.server.app.session)
    assert client.server.token not in cookie and len(value) >= 32
    assert "HttpOnly" in cookie and "SameSite=strict" in cookie and "Path=/" in cookie
    assert client.get("/", headers={"Cookie": f"{name}={value}"}, cookie=False)[0] == 200
    assert client.get("/", headers={"Cookie": f"{name}={client.server.token}"}, cookie=False)[0] == 403


def test_viewers_side_by_side_in_one_browser_each_keep_their_cookie(age_path):
    """Browsers keep a host's cookies by name, whatever the port, and send them to every port."""
    servers = [Server(ViewerSet.load(age_path)) for _ in range(2)]
    jar = {}
    try:
        for server in servers:
            server.start()
            status, headers = first_visit(server)
            assert status == 303
            name, _, value = headers["set-cookie"].partition(";")[0].partition("=")
            jar[name] = value
        sent = "; ".join(f"{k}={v}" for k, v in jar.items())
        for server in servers:
            assert Client(server).get("/", cookie=False, headers={"Cookie": sent})[0] == 200
    finally:
        for server in servers:
            server.stop()


@pytest.mark.parametrize(
    "path, location",
    [
        ("//evil.example/", "/evil.example/"),
        ("///evil.example/?q=x", "/evil.example/?q=x"),
        ("/%2F%2Fevil.example/", "/evil.example/"),
        ("/%5Cevil.example/", "/%5Cevil.example/"),
        ("/p/0?q=a%20b&class=plMipmap", "/p/0?q=a+b&class=plMipmap"),
    ],
)
def test_the_way_on_from_the_first_visit_is_a_path_of_this_server(client, path, location):
    status, headers = first_visit(client.server, path)
    assert (status, headers["location"]) == (303, location)


@pytest.mark.parametrize(
    "path, kind",
    [
        ("/", "no cookie"),
        ("/static/viewer.js", "no cookie"),
        ("/p/0/o/0/raw", "no cookie"),
        ("/p/0/o/0/raw?token=wrong", "wrong token"),
        ("/p/0/o/0/raw", "wrong cookie"),
        ("/p/0/o/0/raw", "foreign host"),
        ("/", "token as cookie"),
        ("/", "cookie of another port"),
        ("/", "localhost on another port"),
        (None, "foreign host with token"),
    ],
)
def test_requests_without_the_token_or_from_a_foreign_host_get_403(client, path, kind):
    port, session = client.server.port, client.server.app.session
    headers = {
        "wrong cookie": {"Cookie": f"tessaly_session_{port}=" + "x" * 43},
        "token as cookie": {"Cookie": f"tessaly_session_{port}={client.server.token}"},
        "cookie of another port": {"Cookie": f"tessaly_session_{port + 1}={session}"},
    }.get(kind)
    cookie = kind not in ("no cookie", "wrong token") and headers is None
    host = {
        "foreign host": "evil.example:80",
        "localhost on another port": f"localhost:{port + 1}",
        "foreign host with token": f"rebound.example:{client.server.port}",
    }.get(kind)
    if path is None:
        path = f"/?token={client.server.token}"
    status, got, body = client.get(path, cookie=cookie, host=host, headers=headers)
    assert status == 403
    assert body.startswith(b"403 forbidden")
    assert got["content-security-policy"] == CSP
    assert "set-cookie" not in got


def test_localhost_is_told_the_address_to_open(client):
    port = client.server.port
    status, headers, body = client.get("/p/0", host=f"localhost:{port}")
    assert (status, headers["content-type"]) == (403, "text/html; charset=utf-8")
    assert (
        f'<p>403 forbidden: this viewer answers at <a href="http://127.0.0.1:{port}/">http://127.0.0.1:{port}/</a>'
        " only, not under the name localhost. Open the address that tessaly view printed.</p>"
    ) in body.decode()
    assert headers["content-security-policy"] == CSP and "set-cookie" not in headers
    assert client.server.token.encode() not in body and client.server.app.session.encode() not in body


@pytest.mark.parametrize("method", ["POST", "PUT", "DELETE", "PATCH", "OPTIONS"])
def test_only_get_and_head_are_served(client, method):
    status, headers, _ = client.get("/p/0/o/0/raw", method=method)
    assert (status, headers["allow"]) == (405, "GET, HEAD")
    status, headers, body = client.get("/p/0/o/0/raw", method="HEAD")
    assert (status, body) == (200, b"")


@pytest.mark.parametrize("path", ["/", "/p/0", "/p/0/o/0", "/static/viewer.css", "/p/0/o/0/raw", "/nowhere"])
def test_every_response_carries_the_security_headers(client, path):
    _, headers, _ = client.get(path)
    assert headers["content-security-policy"] == CSP
    assert headers["x-content-type-options"] == "nosniff"
    assert headers["x-frame-options"] == "DENY"


@pytest.mark.parametrize(
    "path",
    [
        "/static/../app.py",
        "/static/..%2fapp.py",
        "/static/%2e%2e%2fapp.py",
        "/static/..%5capp.py",
        "/static//etc/passwd",
        "/static/%2Fetc%2Fpasswd",
        "/static/viewer.js%00.py",
        "/../../../../etc/passwd",
        "/p/0/../../../etc/passwd",
        "/p/..%2f..%2fetc%2fpasswd",
        "//etc/passwd",
        "/etc/passwd",
        "/p/0/o/%2e%2e/raw",
        "/p/-1",
        "/p/9",
        "/p/0/o/4000/raw",
        "/p/0/o/0/level/99.png",
        "/Kalamos_District_Courtyard.prp",
        "/p/0/Kalamos_District_Courtyard.prp",
    ],
)
def test_paths_outside_the_screens_are_404_and_carry_nothing_of_the_files(client, age_path, path):
    status, _, body = client.get(path)
    assert status == 404
    page_bytes = (age_path.parent / "Kalamos_District_Courtyard.prp").read_bytes()
    assert page_bytes[:64] not in body and b"root:" not in body and b"import" not in body


def test_a_failing_handler_is_a_plain_500_and_logged(client, monkeypatch, caplog):
    from tessaly_cli.viewer import app

    def broken(*args, **kwargs):
        raise RuntimeError("deliberately broken")

    monkeypatch.setattr(app, "row_of", broken)
    status, headers, body = client.get("/p/0/rows.json")
    assert (status, body) == (500, b"500 internal server error\n")
    assert headers["content-security-policy"] == CSP
    # The answer goes out before the server's thread logs the failure.
    for _ in range(200):
        if caplog.records:
            break
        time.sleep(0.01)
    (record,) = caplog.records
    assert (record.name, record.getMessage()) == ("tessaly_cli.view", "tessaly view: error answering '/p/0/rows.json'")
    assert repr(record.exc_info[1]) == "RuntimeError('deliberately broken')"


# --- the screens ---


def test_the_set_screen_shows_the_age_its_pages_and_the_page_that_failed(client):
    html = client.text("/")
    assert 'Age <span class="mono">Kalamos</span>' in html
    assert re.search(r"<dt>sequence prefix</dt><dd class=\"mono\">100</dd>", html)
    assert '<a class="mono" href="/p/0">Courtyard</a>' in html and '<a class="mono" href="/p/1">Tower</a>' in html
    assert (
        '<td class="mono path">Kalamos_District_Cellar.prp</td>'
        '<td class="failure">Failed to read &#34;Kalamos_District_Cellar.prp&#34; (no such file)</td>'
    ) in html
    assert '<tr><td class="mono">plCoordinateInterface</td><td class="num">31</td></tr>' in html


@pytest.mark.parametrize(
    "query, total, first",
    [
        ("", 40, "Door"),
        ("q=crate", 30, "Crate000"),
        ("q=Crate00%3F", 10, "Crate000"),
        ("q=*door", 2, "Door"),
        ("class=plMipmap&class=plPXPhysical", 3, "Stone.dds"),
        ("class=plPXPhysical&sort=name", 2, "Boulder_Phys"),
        ("q=crate&sort=size&desc=1", 30, "Crate006"),
        ("q=crate&sort=name&offset=25", 30, "Crate025"),
        ("q=nothing-like-this", 0, None),
    ],
)
def test_the_object_list_filters_sorts_and_pages(client, query, total, first):
    data = json.loads(client.ok(f"/p/0/rows.json?{query}"))
    assert data["total"] == total
    assert (data["rows"][0]["name"] if data["rows"] else None) == first


def test_the_page_screen_sends_one_window_of_a_large_list(tmp_path):
    path = tmp_path / "big.prp"
    path.write_bytes(big_page(5000))
    server = Server(ViewerSet.load(path))
    server.start()
    try:
        html = Client(server).text("/p/0?sort=name&desc=1")
        rows = re.findall(r'<tr data-index="(\d+)"', html)
        assert len(rows) == 100
        assert "Object004999" in html and "Object004899" not in html
        assert '<span id="total">5000</span> of 5000 objects' in html
        assert '<a data-keep href="/p/0?class=plCoordinateInterface&amp;sort=name&amp;desc=1">' in html
    finally:
        server.stop()


def test_exports_hold_the_whole_filtered_list(client, where):
    status, headers, body = client.get("/p/0/export.csv?q=crate01&sort=id")
    assert status == 200
    assert headers["content-disposition"] == "attachment; filename=\"Courtyard.csv\"; filename*=UTF-8''Courtyard.csv"
    rows = list(csv.reader(io.StringIO(body.decode())))
    assert rows[0] == ["class_type", "class_name", "object_id", "name", "size"]
    assert rows[1] == ["0x0015", "plCoordinateInterface", "21", "Crate010", "25"]
    assert [r[3] for r in rows[1:]] == [f"Crate01{n}" for n in range(10)]
    data = json.loads(client.ok("/p/0/export.json?class=plMipmap"))
    size = len(client.ok(f"/p/0/o/{where['Stone.dds'][1]}/raw"))
    assert data == [{"class_name": "plMipmap", "class_type": 4, "name": "Stone.dds", "object_id": 5, "size": size}]


def hits_of(html: str) -> list[tuple[str, str, str, str]]:
    """The search screen's hits: page, object name, where the text is, the text."""
    rows = re.findall(
        r'<tr><td><a class="mono" href="[^"]*">([^<]*)</a></td><td class="mono">[^<]*</td>'
        r'<td class="name"><a class="mono" href="[^"]*">([^<]*)</a></td>'
        r'<td class="mono field">([^<]*)</td><td class="mono text">([^<]*)</td></tr>',
        html,
    )
    return [tuple(unescape(c) for c in row) for row in rows]


@pytest.mark.parametrize(
    "query, total, hits",
    [
        # names, and the names of the objects a view refers to
        ("door", 4, [("Courtyard", "cPythDoor", "name", "cPythDoor"), ("Courtyard", "Door", "name", "Door"),
                     ("Tower", "RespDoorOpen", "name", "RespDoorOpen"),
                     ("Tower", "Tower", "modifier_names[0]", "cPythDoor")]),
        # a texture's name as a layer holds it; a Python file's name
        ("stone.DDS", 2, [("Courtyard", "Stone.dds", "name", "Stone.dds"),
                          ("Courtyard", "Stone_Layer", "texture_name", "Stone.dds")]),
        ("xdoor", 1, [("Courtyard", "cPythDoor", "python_file", "xDoor")]),
        ("x*r", 1, [("Courtyard", "cPythDoor", "python_file", "xDoor")]),
        ("door&class=plSceneObject", 2, [("Courtyard", "Door", "name", "Door"),
                                         ("Tower", "Tower", "modifier_names[0]", "cPythDoor")]),
        ("crate&offset=28", 30, [("Courtyard", "Crate028", "name", "Crate028"),
                                 ("Courtyard", "Crate029", "name", "Crate029")]),
        ("nothing-like-this", 0, []),
    ],
)  # fmt: skip
def test_search_finds_names_and_the_texts_of_views(client, query, total, hits):
    html = client.text(f"/search?q={query}")
    assert re.search(r'<span id="search-total">(\d+)</span> found', html)[1] == str(total)
    assert hits_of(html) == hits


def test_search_finds_parameter_values_and_sound_files(tmp_path):
    from tessaly_testing.packing import u16
    from tessaly_testing.pages import Obj, build_page
    from tessaly_testing.views import VIEWS

    samples = {row.view_type.__name__: row.sample for row in VIEWS}
    objects = [Obj(f"{name}_{t:04X}", t, u16(t) + samples[name][2:]) for t, name in tessaly.VIEW_CLASSES.items()]
    path = tmp_path / "views.prp"
    path.write_bytes(build_page(objects, "Kalamos", "Views"))
    server = Server(ViewerSet.load(path))
    server.start()
    try:
        client = Client(server)
        assert hits_of(client.text("/search?q=door%20is%20locked")) == [
            ("Views", "PythonFileMod_00A2", "params[3].param_type", 'String("Door is locked")')
        ]
        assert hits_of(client.text("/search?q=FOUNTAIN_loop.ogg&class=plWin32StaticSound")) == [
            ("Views", "SoundInfo_0096", "sound_file", "fountain_loop.ogg")
        ]
    finally:
        server.stop()


def test_search_counts_matches_per_class_and_sends_a_window_at_a_time(client):
    html = client.text("/search?q=door&class=plSceneObject")
    counts = re.findall(r'<span class="mono">(\w+)</span> <span class="count">(\d+)</span>', html)
    assert counts == [("plPythonFileMod", "1"), ("plResponderModifier", "1"), ("plSceneObject", "2")]
    assert '<li class="chosen"><a href="/search?q=door">' in html
    html = client.text("/search?q=crate")
    assert len(hits_of(html)) == 30 and "1–30 shown" in html and 'id="next"' not in html


def test_a_broad_search_of_a_large_set_is_sent_a_window_at_a_time(tmp_path):
    path = tmp_path / "big.prp"
    path.write_bytes(big_page(2500))
    server = Server(ViewerSet.load(path))
    server.start()
    try:
        html = Client(server).text("/search?q=object&offset=200")
        assert '<span id="search-total">2500</span> found, 201–300 shown' in html
        assert [h[1] for h in hits_of(html)] == [f"Object{n:06d}" for n in range(200, 300)]
        assert '<a id="next" href="/search?q=object&amp;offset=300">' in html
        assert '<a id="prev" href="/search?q=object&amp;offset=100">' in html
    finally:
        server.stop()


def test_keys_lead_to_their_objects_in_any_page_or_are_marked(client, where):
    page, door = where["Door"]
    html = client.text(f"/p/{page}/o/{door}")
    p, script = where["cPythDoor"]
    assert f'<a class="mono" href="/p/{p}/o/{script}">plPythonFileMod cPythDoor</a>' in html
    p, responder = where["RespDoorOpen"]
    assert (
        f'<a class="mono" href="/p/{p}/o/{responder}">plResponderModifier RespDoorOpen</a>'
        ' <span class="where">in Tower</span>' in html
    )
    assert (
        '<span class="mono">plPythonFileMod FarAway</span> <span class="badge external">external 0x00990021</span>'
        in html
    )
    assert '<span class="mono">plResponderModifier Vanished</span> <span class="badge missing">missing</span>' in html


def test_used_by_lists_every_referrer_with_its_field(client, where):
    p, responder = where["RespDoorOpen"]
    html = client.text(f"/p/{p}/o/{responder}")
    used_by = html.split("<h2>Used by</h2>")[1].split("<h2>")[0]
    found = re.findall(r'href="/p/(\d+)/o/(\d+)">([^<]*)</a> <span class="mono field">([^<]*)</span>', used_by)
    assert found == [
        ("0", str(where["Door"][1]), "plSceneObject Door", "modifiers[1]"),
        ("0", str(where["cPythDoor"][1]), "plPythonFileMod cPythDoor", "receivers[0]"),
    ]


@pytest.fixture(scope="module")
def drawables(tmp_path_factory):
    """A viewer of the sample page and the drawables that name its materials, and where each object is."""
    folder = tmp_path_factory.mktemp("drawables")
    (folder / "Kalamos_District_Courtyard.prp").write_bytes(sample_page())
    (folder / "Kalamos_District_Drawables.prp").write_bytes(drawables_page())
    viewer_set = ViewerSet.load(str(folder))
    where = {(o.name, o.class_name): (p.number, i) for p in viewer_set.pages for i, o in enumerate(p.objects)}
    server = Server(viewer_set)
    server.start()
    yield Client(server), where
    server.stop()


def test_used_by_lists_the_keys_found_in_objects_without_a_view(drawables):
    client, where = drawables
    p, stone = where["Stone", "hsGMaterial"]
    used_by = client.text(f"/p/{p}/o/{stone}").split("<h2>Used by</h2>")[1].split("<h2>")[0]
    spans = where["Stone_Spans", "plDrawableSpans"]
    assert (
        f'<a class="mono" href="/p/{spans[0]}/o/{spans[1]}">plDrawableSpans Stone_Spans</a> '
        '<span class="mono field">data[0x39]</span> <span class="badge found" title="a key found in the bytes of an '
        'object without a view">found</span> <span class="where">in Drawables</span>' in used_by
    )
    p, layer = where["Stone_Layer", "plLayer"]
    used_by = client.text(f"/p/{p}/o/{layer}").split("<h2>Used by</h2>")[1].split("<h2>")[0]
    assert "layers[0]</span>" in used_by and "badge found" not in used_by


def test_the_bytes_of_each_found_key_are_a_link_to_its_target(drawables):
    client, where = drawables
    page, spans = where["Stone_Spans", "plDrawableSpans"]
    html = client.text(f"/p/{page}/o/{spans}")
    data = client.ok(f"/p/{page}/o/{spans}/raw")
    hex_text = html.split('<pre class="hex">')[1].split("</pre>")[0]
    links = re.findall(r'<a class="key-bytes" href="([^"]*)" title="([^"]*)">([^<]*)</a>', hex_text)
    stone, brass = (where[n, "hsGMaterial"] for n in ("Stone", "Brass"))
    # Stone takes 0x39 to 0x4e, across two rows; Brass follows at once, to 0x63: a link per row.
    spans_of = [(stone, "Stone", 0x39, 0x40), (stone, "Stone", 0x40, 0x4E), (brass, "Brass", 0x4E, 0x50),
                (brass, "Brass", 0x50, 0x60), (brass, "Brass", 0x60, 0x63)]  # fmt: skip
    assert links == [(f"/p/{t[0]}/o/{t[1]}", f"hsGMaterial {n}", data[a:b].hex(" ")) for t, n, a, b in spans_of]
    # Outside the links the bytes are as they are.
    assert re.sub(r"<[^>]*>", "", hex_text).split("\n")[3].split("  ")[1] == data[0x30:0x40].hex(" ")
    # An object with a view has no such links.
    page, layer = where["Stone_Layer", "plLayer"]
    assert "key-bytes" not in client.text(f"/p/{page}/o/{layer}")


def test_a_failing_view_shows_the_message_and_marks_its_offset(client, where):
    page, index = where["Broken_Material"]
    html = client.text(f"/p/{page}/o/{index}")
    assert '<p class="message">failed to fill whole buffer</p>' in html
    assert '<a class="mono" href="#failing-byte">39 (0x27)</a>' in html
    assert '<span class="failing-row">00000020  93 40 00 00 00 01 00 <mark id="failing-byte">06</mark>' in html


def test_markup_in_names_is_shown_as_text(client, where):
    for html in (client.text("/p/0"), client.text("/search?q=%3C"), client.text(f"/p/0/o/{where[SCRIPT_NAMES[0]][1]}")):
        assert "<script>document" not in html and "<img src=x" not in html
        assert "&lt;script&gt;document.title=&#39;pwned&#39;&lt;/script&gt;" in html or "pwned" not in html
    html = client.text("/p/0?q=%3E")
    assert "&#34;&gt;&lt;img src=x onerror=alert(1)&gt;" in html
    assert re.findall(r"<script[^>]*>", html) == ['<script src="/static/viewer.js" defer>']


def test_the_view_json_is_what_show_json_gives(client, where, age_path):
    page, index = where["Stone_Layer"]
    document = json.loads(client.ok(f"/p/{page}/o/{index}/view.json"))
    done = subprocess.run(
        [COMMAND, "show", "--json", "--name", "Stone_Layer", age_path.parent / "Kalamos_District_Courtyard.prp"],
        capture_output=True,
        text=True,
    )
    assert [document] == json.loads(done.stdout)


def test_hex_view_shows_the_first_64_kib_and_offers_the_rest(tmp_path):
    path = tmp_path / "big.prp"
    path.write_bytes(big_page(2, texture_size=256))
    server = Server(ViewerSet.load(path))
    server.start()
    try:
        client = Client(server)
        html = client.text("/p/0/o/0")
        data = client.ok("/p/0/o/0/raw")
        assert f"The first 65536 of {len(data)} bytes" in html
        hex_text = html.split('<pre class="hex">')[1].split("</pre>")[0]
        lines = hex_text.split("\n")
        assert len(lines) == 4096 and lines[-1].startswith("0000fff0  ")
        assert lines[1].split("  ")[1] == data[16:32].hex(" ")
    finally:
        server.stop()


@pytest.fixture(scope="module")
def damaged(tmp_path_factory):
    path = tmp_path_factory.mktemp("damaged") / "Damaged.prp"
    path.write_bytes(damaged_page())
    server = Server(ViewerSet.load(path))
    server.start()
    yield Client(server)
    server.stop()


OBJECT_ROUTES = ("", "/view.json", "/raw", "/texture.dds", "/texture.png", "/level/0.png", "/level/1.png",
                 "/shape.json", "/shape.glb", "/shape.obj")  # fmt: skip


def test_no_route_of_a_damaged_object_answers_500(damaged):
    viewer_set = damaged.server.app.viewer.set
    (page,) = viewer_set.pages
    answers = {}
    for index, obj in enumerate(page.objects):
        base = f"/p/0/o/{index}"
        levels = re.findall(rf'src="{base}/level/(\d+)\.png"', damaged.text(base))
        paths = [base + r for r in OBJECT_ROUTES] + [f"{base}/level/{n}.png" for n in levels] + [f"/p/0?o={index}"]
        for path in paths:
            status, _, body = damaged.get(path)
            answers[path] = status
            assert status in (200, 404, 422), (obj.name, path, status, body[:200])
    for path in ("/", "/p/0", "/p/0/rows.json", "/p/0/export.csv", "/p/0/export.json", "/search?q=as_"):
        assert damaged.get(path)[0] == 200, path
    assert sorted(set(answers.values())) == [200, 404, 422]


def test_a_view_that_fails_at_the_end_of_its_bytes_marks_the_end(damaged):
    page = damaged.server.app.viewer.set.pages[0]
    index = [o.name for o in page.objects].index("as_responder/cut 1547")
    html = damaged.text(f"/p/0/o/{index}")
    assert '<a class="mono" href="#failing-byte">1547 (0x60B)</a>' in html
    hex_text = html.split('<pre class="hex has-failure">')[1].split("</pre>")[0]
    assert hex_text.endswith(
        '\n<span class="failing-row" id="failing-byte">0000060b  ends here: 1547 bytes, the reader wanted more</span>'
    )
    assert (hex_text.count("failing-byte"), hex_text.count("<mark")) == (1, 0)


# --- textures and shapes ---


def test_every_texture_level_is_drawn_and_the_downloads_are_the_texture(client, where, age_path):
    page, index = where["Stone.dds"]
    html = client.text(f"/p/{page}/o/{index}")
    sizes = [(64 >> n or 1, 32 >> n or 1) for n in range(7)]
    # the largest level at 1:1 beside the attributes, every level in the strip to choose from
    assert f'<img class="texture" src="/p/{page}/o/{index}/level/0.png" width="64" height="32"' in html
    assert html.index('class="texture-box"') < html.index('<div class="attributes"><h2>Attributes</h2>')
    assert '<dt>format</dt><dd class="mono">DXT5</dd>' in html
    for n, (w, h) in enumerate(sizes):
        assert f'data-src="/p/{page}/o/{index}/level/{n}.png" data-width="{w}" data-height="{h}"' in html
        with Image.open(io.BytesIO(client.ok(f"/p/{page}/o/{index}/level/{n}.png"))) as picture:
            assert (picture.format, picture.size, picture.mode) == ("PNG", (w, h), "RGBA")
    mipmap = tessaly.PrpFile.load(str(age_path.parent / "Kalamos_District_Courtyard.prp")).find("Stone.dds")[0]
    status, headers, body = client.get(f"/p/{page}/o/{index}/texture.dds")
    assert body == mipmap.as_mipmap().to_dds()
    assert headers["content-disposition"].startswith('attachment; filename="Stone.dds.dds"')
    with (
        Image.open(io.BytesIO(client.ok(f"/p/{page}/o/{index}/texture.png"))) as png,
        Image.open(io.BytesIO(body)) as dds,
    ):
        assert png.tobytes() == dds.convert("RGBA").tobytes()


@pytest.mark.parametrize("name, vertices, faces", [("Courtyard_Floor", 24, 30), ("Boulder_Phys", 12, 0)])
def test_shapes_download_as_glb_and_obj_that_trimesh_reads(client, where, age_path, name, vertices, faces):
    trimesh = pytest.importorskip("trimesh")
    page, index = where[name]
    obj = tessaly.PrpFile.load(str(age_path.parent / "Kalamos_District_Courtyard.prp")).find(name)[0]
    physical = obj.as_physical()
    expected = [list(v) for v in physical.vertices.tolist()]
    html = client.text(f"/p/{page}/o/{index}")
    assert f'<canvas class="mesh" width="480" height="360" data-src="/p/{page}/o/{index}/shape.bin">' in html
    for suffix in ("glb", "obj"):
        loaded = trimesh.load(
            io.BytesIO(client.ok(f"/p/{page}/o/{index}/shape.{suffix}")), file_type=suffix, process=False
        )
        if isinstance(loaded, trimesh.Scene):
            (loaded,) = loaded.geometry.values()
        assert len(loaded.vertices) == vertices
        assert loaded.vertices.tolist() == expected
        if faces:
            assert isinstance(loaded, trimesh.Trimesh)
            assert loaded.faces.tolist() == physical.indices.tolist()
            assert len(loaded.faces) == faces


# --- the command ---


def test_view_without_the_extra_names_it_and_exits_2(age_path):
    hide = "import sys; sys.modules['starlette'] = None; from tessaly_cli import main; sys.exit(main(sys.argv[1:]))"
    done = subprocess.run([sys.executable, "-c", hide, "view", str(age_path)], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == "tessaly: error: tessaly view needs the viewer extra: pip install 'tessaly[viewer]'\n"


@pytest.mark.parametrize(
    "args, message",
    [
        (["view", "/no/such/place"], 'tessaly: error: Failed to read "/no/such/place" (no such file)\n'),
        (
            ["view", ".", "--port", "70000"],
            "tessaly: error: argument --port: not a port number: '70000' (0 to 65535; 0 picks a free one)\n",
        ),
    ],
)
def test_view_reports_bad_input_in_one_line(args, message):
    done = subprocess.run([COMMAND, *args], capture_output=True, text=True, timeout=60)
    assert (done.stdout, done.stderr) == ("", message)
    assert done.returncode in (1, 2)


def test_view_on_a_port_in_use_says_so_in_one_line(age_path):
    import socket

    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        done = subprocess.run([COMMAND, "view", str(age_path), "--port", str(port), "--no-browser"],
                              capture_output=True, text=True, timeout=60)  # fmt: skip
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == f"tessaly: error: cannot listen on 127.0.0.1:{port}: Address already in use\n"


def test_view_prints_the_url_first_serves_it_and_ends_on_ctrl_c(age_path):
    process = subprocess.Popen(
        [COMMAND, "view", str(age_path), "--no-browser"],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env={**os.environ, "BROWSER": "false"},
    )
    try:
        line = process.stdout.readline()
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]{32})\n", line)
        assert match, line
        connection = http.client.HTTPConnection("127.0.0.1", int(match[1]), timeout=30)
        connection.request("GET", f"/?token={match[2]}")
        response = connection.getresponse()
        assert response.status == 303
        cookie = response.getheader("set-cookie").split(";")[0]
        response.read()
        connection.request("GET", "/", headers={"Cookie": cookie})
        response = connection.getresponse()
        assert response.status == 200 and b"Kalamos" in response.read()
        connection.close()
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
    assert (out, err) == ("", "")
    assert process.returncode in (0, 130)


def test_templates_hold_no_inline_script_style_or_event_handlers():
    """The CSP allows no inline script: every template loads its script from /static and
    sets no handler or style in markup."""
    root = Path(__file__).resolve().parents[2] / "python"
    templates = [p for p in root.rglob("*") if p.suffix in (".html", ".j2", ".jinja")]
    assert len(templates) >= 7
    for path in templates:
        text = path.read_text()
        for tag in re.findall(r"<script\b[^>]*>(.*?)</script>", text, flags=re.S | re.I):
            assert tag == "", path
        assert re.findall(r"<script\b(?![^>]*\bsrc=)", text, flags=re.I) == [], path
        assert re.findall(r"\son[a-z]+\s*=", text, flags=re.I) == [], path
        assert re.findall(r"\sstyle\s*=|<style\b", text, flags=re.I) == [], path
        assert "javascript:" not in text.lower(), path


def test_a_set_is_a_page_a_folder_or_an_age(age_path, tmp_path):
    folder = age_path.parent
    one = ViewerSet.load(folder / "Kalamos_District_Tower.prp")
    assert [(p.name, p.path) for p in one.pages] == [("Tower", "Kalamos_District_Tower.prp")]
    assert (one.age, one.failures) == (None, [])
    mixed = tmp_path / "mixed"
    mixed.mkdir()
    (mixed / "B.PRP").write_bytes((folder / "Kalamos_District_Tower.prp").read_bytes())
    (mixed / "a.prp").write_bytes((folder / "Kalamos_District_Courtyard.prp").read_bytes())
    (mixed / "c.prp").write_bytes(b"not a page")
    (mixed / "notes.txt").write_text("not a page either")
    many = ViewerSet.load(mixed)
    assert [(p.name, p.path, p.size) for p in many.pages] == [
        ("Tower", "B.PRP", (mixed / "B.PRP").stat().st_size),
        ("Courtyard", "a.prp", (mixed / "a.prp").stat().st_size),
    ]
    assert many.failures == [("c.prp", 'Failed to parse header of "c.prp" (' + note_of_load(mixed / "c.prp") + ")")]
    with pytest.raises(OSError) as missing:
        ViewerSet.load(tmp_path / "nothing.prp")
    assert missing.value.args == (f'Failed to read "{tmp_path / "nothing.prp"}" (no such file)',)


def note_of_load(path) -> str:
    try:
        tessaly.PrpFile.load(str(path))
    except tessaly.PageError as err:
        (note,) = err.__notes__
        return note
    raise AssertionError(f"{path} loads")


def test_the_viewer_shows_the_files_the_module_loads(age_path, tmp_path):
    """An .age listing Stra\u00dfe beside a file ..._STRASSE.prp: the module, the viewer and the
    command agree that the page is missing, and the pages that load keep their names and sizes."""
    folder = tmp_path / "age"
    folder.mkdir()
    tower = age_path.parent / "Kalamos_District_Tower.prp"
    (folder / "Kalamos_District_STRASSE.prp").write_bytes(tower.read_bytes())
    (folder / "Kalamos_District_\u00c4RGER.prp").write_bytes(tower.read_bytes())
    age_file = folder / "Kalamos.age"
    age_file.write_text("Page=Stra\u00dfe,1\nPage=\u00e4rger,2\n", encoding="utf-8")
    strasse = str(folder / "Kalamos_District_Stra\u00dfe.prp")
    pages = tessaly.PageSet.load_age(age_file)
    assert [p.path for p in pages] == [str(folder / "Kalamos_District_\u00c4RGER.prp")]
    assert [path for path, _ in pages.failures] == [strasse]
    viewer = ViewerSet.load(age_file)
    size = tower.stat().st_size
    assert [(p.name, p.path, p.size) for p in viewer.pages] == [("Tower", "Kalamos_District_\u00c4RGER.prp", size)]
    assert viewer.failures == [
        ("Kalamos_District_Stra\u00dfe.prp", 'Failed to read "Kalamos_District_Stra\u00dfe.prp" (no such file)')
    ]
    done = subprocess.run([COMMAND, "check", str(age_file), "--json"], capture_output=True, text=True, timeout=60)
    problems = [(p["kind"], p["path"]) for p in json.loads(done.stdout)["problems"] if p["kind"].endswith("-page")]
    assert problems == [("missing-page", strasse), ("unlisted-page", str(folder / "Kalamos_District_STRASSE.prp"))]


@pytest.mark.parametrize("name", ["/../../Other_District_Tower", "Tow\0er", "C:Tower", "..\\Tower"])
def test_a_listed_name_that_is_no_file_name_is_a_failure_not_a_page_from_elsewhere(age_path, tmp_path, name):
    folder = tmp_path / "age"
    (folder / "Kalamos_District_").mkdir(parents=True)
    tower = age_path.parent / "Kalamos_District_Tower.prp"
    (tmp_path.parent / "Other_District_Tower.prp").write_bytes(tower.read_bytes())
    age_file = folder / "Kalamos.age"
    age_file.write_text(f"Page={name},7\n", encoding="utf-8")
    viewer = ViewerSet.load(age_file)
    assert viewer.pages == []
    ((path, reason),) = viewer.failures
    assert path == f"Kalamos_District_{name}.prp" and reason.endswith(" is not a file name")
    server = Server(viewer)
    server.start()
    try:
        html = Client(server).text("/")
        assert "is not a file name" in html
        assert Client(server).get("/p/0")[0] == 404
    finally:
        server.stop()


def test_view_of_a_folder_without_pages_is_a_wrong_path(tmp_path):
    done = subprocess.run([COMMAND, "view", str(tmp_path), "--no-browser"], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (
        2,
        "",
        f"tessaly: error: no .prp or .age file in {tmp_path}\n",
    )


# --- exports ---

FORMULA_NAMES = [
    ("=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"),
    ("@SUM(1+1)", "'@SUM(1+1)"),
    ("+1", "'+1"),
    ("-2+3", "'-2+3"),
    ("a\0b", "a\\x00b"),
    ("\x1b[31mred", "\\x1b[31mred"),
    ("\tTab", "\\x09Tab"),
    ("\r=1", "\\x0d=1"),
    ("x=1-2", "x=1-2"),
    ('plain, "quoted"', 'plain, "quoted"'),
]


def test_csv_cells_are_text_to_a_spreadsheet_and_json_keeps_the_names(tmp_path):
    path = tmp_path / "Formulas.prp"
    names = [name for name, _ in FORMULA_NAMES]
    path.write_bytes(build_page([Obj(name, 0x0015, raw(0x0015, 4), n + 1) for n, name in enumerate(names)]))
    server = Server(ViewerSet.load(path))
    server.start()
    try:
        client = Client(server)
        rows = list(csv.reader(io.StringIO(client.text("/p/0/export.csv"), newline="")))
        assert [r[3] for r in rows[1:]] == [cell for _, cell in FORMULA_NAMES]
        assert [r["name"] for r in json.loads(client.ok("/p/0/export.json"))] == names
    finally:
        server.stop()


@pytest.mark.parametrize("query", ["", "q=nothing-like-this", "class=plMipmap", "q=crate&sort=size&desc=1", "desc=1"])
def test_exports_are_the_whole_list_as_one_document_gzipped_or_not(client, query):
    from tessaly_cli.viewer.render import row_of

    page = client.server.app.viewer.set.pages[0]
    request_query = dict(p.split("=") for p in query.split("&") if p)
    chosen = page.select(
        request_query.get("q", ""),
        frozenset([request_query["class"]]) if "class" in request_query else frozenset(),
        request_query.get("sort", ""),
        request_query.get("desc") == "1",
    )
    rows = [{k: v for k, v in row_of(page, i).items() if k != "index"} for i in chosen]
    expected = json.dumps(rows, indent=1, ensure_ascii=True).encode()
    assert client.ok(f"/p/0/export.json?{query}") == expected
    status, headers, body = client.get(f"/p/0/export.json?{query}", headers={"Accept-Encoding": "gzip"})
    assert (status, headers["content-encoding"], gzip.decompress(body)) == (200, "gzip", expected)
    plain_csv = client.ok(f"/p/0/export.csv?{query}")
    assert plain_csv.count(b"\n") == len(rows) + 1
    _, _, body = client.get(f"/p/0/export.csv?{query}", headers={"Accept-Encoding": "gzip"})
    assert gzip.decompress(body) == plain_csv
    status, headers, body = client.get(f"/p/0/export.csv?{query}", method="HEAD")
    assert (status, headers["content-disposition"][:11], body) == (200, "attachment;", b"")


# --- runs one after another ---


def restarted(viewer_set: ViewerSet, port: int) -> Server:
    server = Server(viewer_set, port)
    server.thread = server.start()
    return server


def stopped(server: Server) -> None:
    server.stop()
    server.thread.join(30)
    assert not server.thread.is_alive()


def test_a_restart_on_the_same_port_binds_while_the_last_runs_connections_close(age_path):
    server = restarted(ViewerSet.load(age_path), 0)
    port = server.port
    try:
        # The server closes these connections first, so their ends on its side wait out the close.
        for _ in range(3):
            assert Client(server).get("/", headers={"Connection": "close"})[0] == 200
    finally:
        stopped(server)
    again = restarted(ViewerSet.load(age_path), port)
    try:
        assert (again.port, Client(again).get("/")[0]) == (port, 200)
    finally:
        stopped(again)


def test_a_texture_level_is_tagged_by_its_bytes_so_a_new_run_never_shows_the_old_one(tmp_path):
    first, second = tmp_path / "first.prp", tmp_path / "second.prp"
    first.write_bytes(big_page(1, texture_size=16))
    second.write_bytes(big_page(1, texture_size=32))
    server = restarted(ViewerSet.load(first), 0)
    try:
        client = Client(server)
        status, headers, old = client.get("/p/0/o/0/level/0.png")
        tag = headers["etag"]
        assert (status, headers["cache-control"]) == (200, "private, no-cache")
        status, again, body = client.get("/p/0/o/0/level/0.png", headers={"If-None-Match": tag})
        assert (status, again["etag"], again["cache-control"], body) == (304, tag, "private, no-cache", b"")
    finally:
        stopped(server)
    server = restarted(ViewerSet.load(second), server.port)
    try:
        status, headers, new = Client(server).get("/p/0/o/0/level/0.png", headers={"If-None-Match": tag})
        assert (status, headers["cache-control"]) == (200, "private, no-cache")
        assert headers["etag"] != tag
        with Image.open(io.BytesIO(old)) as before, Image.open(io.BytesIO(new)) as after:
            assert (before.size, after.size) == ((16, 16), (32, 32))
    finally:
        stopped(server)


def test_the_browser_is_opened_on_a_private_file_and_the_token_is_on_no_command_line(age_path, tmp_path):
    record = tmp_path / "browser.json"
    browser = tmp_path / "browser"
    browser.write_text(
        f"#!{sys.executable}\n"
        "import json, os, stat, sys, urllib.parse\n"
        "path = urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path)\n"
        "info = {'argv': sys.argv[1:], 'path': path, 'mode': stat.S_IMODE(os.stat(path).st_mode),\n"
        "        'text': open(path, encoding='utf-8').read()}\n"
        f"open({str(record)!r} + '.part', 'w').write(json.dumps(info))\n"
        f"os.replace({str(record)!r} + '.part', {str(record)!r})\n"
    )
    browser.chmod(0o700)
    process = subprocess.Popen(
        [COMMAND, "view", str(age_path)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env={**os.environ, "BROWSER": str(browser)},
    )
    try:
        url = process.stdout.readline().rstrip("\n")
        token = url.partition("?token=")[2]
        for _ in range(600):
            if record.exists() or process.poll() is not None:
                break
            time.sleep(0.05)
        info = json.loads(record.read_text())
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
    assert len(token) == 32 and token not in " ".join(info["argv"])
    assert info["argv"] == [Path(info["path"]).as_uri()] and info["mode"] == 0o600
    assert f'<meta http-equiv="refresh" content="0;url={url}">' in info["text"]
    assert not Path(info["path"]).exists()
    assert (out, err) == ("", "")


@pytest.mark.parametrize("name", ["Tow\0er", "../Tower", "/Tower"])
def test_a_page_name_that_is_no_file_name_fails_alone_and_the_viewer_goes_on(age_path, tmp_path, name):
    folder = tmp_path / "age"
    folder.mkdir()
    tower = age_path.parent / "Kalamos_District_Tower.prp"
    (folder / "Kalamos_District_Tower.prp").write_bytes(tower.read_bytes())
    (tmp_path / "Tower.prp").write_bytes(tower.read_bytes())
    (folder / "Kalamos.age").write_text(f"Page={name},7\nPage=Tower,1\n", encoding="utf-8")
    server = restarted(ViewerSet.load(folder / "Kalamos.age"), 0)
    try:
        client = Client(server)
        html = client.text("/")
        assert f'<td class="failure">&#34;{escape(name.replace(chr(0), "\\0"))}&#34; is not a file name</td>' in html
        assert '<a class="mono" href="/p/0">Tower</a>' in html
        assert "RespDoorOpen" in client.text("/p/0")
        assert client.get("/p/1")[0] == 404
    finally:
        stopped(server)


# --- heavy requests beside light ones ---


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def slow_reader(port: int, head: bytes, until: float, got: list[int]) -> None:
    """Asks for the export, then takes 4 KiB of it every 50 ms until `until`, and hangs up."""
    with socket.socket() as sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.settimeout(0.5)
        sock.connect(("127.0.0.1", port))
        sock.sendall(head)
        taken = 0
        while time.monotonic() < until:
            try:
                chunk = sock.recv(4096)
            except TimeoutError:
                continue
            if not chunk:
                break
            taken += len(chunk)
            time.sleep(0.05)
        got.append(taken)


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="reads the resident size from /proc")
def test_slow_readers_of_a_large_export_hold_up_no_one_and_little_memory(tmp_path):
    """20 clients ask for an export of 60,000 rows (7 MB) and read it slowly for 3 s; a small
    file asked for meanwhile comes within 100 ms (the median of the probes; none as late as
    a second) and the process grows by less than 100 MB (the whole exports would take 150)."""
    path = tmp_path / "Big.prp"
    path.write_bytes(big_page(60_000))
    server = restarted(ViewerSet.load(path), 0)
    try:
        client = Client(server)
        assert len(client.ok("/p/0/export.json")) > 7_000_000  # the columns made, the size known
        head = f"GET /p/0/export.json HTTP/1.1\r\nHost: {client.host}\r\nCookie: {client.cookie}\r\n\r\n".encode()
        start = resident_bytes()
        until = time.monotonic() + 3
        got: list[int] = []
        readers = [threading.Thread(target=slow_reader, args=(server.port, head, until, got)) for _ in range(20)]
        for reader in readers:
            reader.start()
        waits, peak = [], start
        while time.monotonic() < until - 0.5:
            asked = time.monotonic()
            client.ok("/static/viewer.css")
            waits.append(time.monotonic() - asked)
            peak = max(peak, resident_bytes())
            time.sleep(0.1)
        for reader in readers:
            reader.join(10)
        assert len(got) == 20 and min(got) > 0
        assert sorted(waits)[len(waits) // 2] < 0.1 and max(waits) < 1, waits
        assert peak - start < 100_000_000, (start, peak)
    finally:
        stopped(server)


def test_the_favicon_is_a_static_file_of_the_package(client):
    svg = (Path(tessaly_cli_viewer.__file__).parent / "static" / "favicon.svg").read_bytes()
    for path in ("/favicon.ico", "/static/favicon.svg"):
        status, headers, body = client.get(path)
        assert (status, headers["content-type"], body) == (200, "image/svg+xml", svg)
        assert client.get(path, headers={"If-None-Match": headers["etag"]})[0] == 304
    assert '<link rel="icon" href="/static/favicon.svg" type="image/svg+xml">' in client.text("/")


@pytest.mark.parametrize(
    "size, mark, last",
    [
        (
            20,
            20,
            '<span class="failing-row" id="failing-byte">00000014  ends here: 20 bytes, the reader wanted more</span>',
        ),
        (
            32,
            40,
            '<span class="failing-row" id="failing-byte">00000020  ends here: 32 bytes, the reader wanted more</span>',
        ),
        (
            65546,
            65540,
            '<span class="failing-row" id="failing-byte">00010004  the failing byte is past the first 65536 bytes shown'
            "</span>",
        ),
        (
            65546,
            65546,
            '<span class="failing-row" id="failing-byte">0001000a  ends here: 65546 bytes, the reader wanted more'
            "</span>",
        ),
        (20, 19, '<span class="failing-row">00000010  10 11 12 <mark id="failing-byte">13</mark>'),
    ],
)
def test_a_failing_offset_that_is_no_byte_shown_is_marked_after_the_rows(size, mark, last):
    from tessaly_cli.viewer.render import hex_rows

    markup, cut = hex_rows(bytes(range(256)) * (size // 256) + bytes(range(size % 256)), mark)
    assert markup.split("\n")[-1].startswith(last)
    assert (markup.count('id="failing-byte"'), cut) == (1, size > 65536)


# --- marks and problems ---


def test_the_list_marks_the_objects_whose_view_fails(client, where):
    page, index = where["Broken_Material"]
    data = json.loads(client.ok(f"/p/{page}/rows.json?limit=1000"))
    marked = {row["name"]: row["fails"] for row in data["rows"] if row["fails"]}
    assert marked == {"Broken_Material": "failed to fill whole buffer (offset 39)"}
    html = client.text(f"/p/{page}?q=broken")
    assert '<span class="badge fails" title="failed to fill whole buffer (offset 39)">fails</span>' in html


def test_the_set_screen_shows_each_pages_problems_with_a_link(age_path, tmp_path):
    """A folder with the age's pages, a page of the age that its .age file does not list at the
    location of another, and a page whose key index is cut short."""
    folder = tmp_path / "set"
    folder.mkdir()
    for name in ("Kalamos.age", "Kalamos_District_Courtyard.prp", "Kalamos_District_Tower.prp"):
        (folder / name).write_bytes((age_path.parent / name).read_bytes())
    tower = (age_path.parent / "Kalamos_District_Tower.prp").read_bytes()
    (folder / "Kalamos_District_Annex.prp").write_bytes(tower)
    (folder / "Kalamos_District_Vault.prp").write_bytes(big_page(3)[:-5])
    viewer = ViewerSet.load(folder)
    numbers = {p.path: p.number for p in viewer.pages}
    server = Server(viewer)
    server.start()
    try:
        html = Client(server).text("/")
    finally:
        server.stop()
    table = html.split('<table class="grid problems">')[1].split("</table>")[0]
    rows = re.findall(r"<tr><td class=\"mono\">([^<]*)</td><td>(.*?)</td><td class=\"mono path\">([^<]*)</td>", table)
    annex, vault = numbers["Kalamos_District_Annex.prp"], numbers["Kalamos_District_Vault.prp"]
    assert rows == [
        ("missing-page", "", "Kalamos_District_Cellar.prp"),
        ("unlisted-page", f'<a class="mono" href="/p/{annex}">Tower</a>', "Kalamos_District_Annex.prp"),
        ("unlisted-page", f'<a class="mono" href="/p/{vault}">Big</a>', "Kalamos_District_Vault.prp"),
        ("duplicate-location", f'<a class="mono" href="/p/{numbers["Kalamos_District_Tower.prp"]}">Tower</a>',
         "Kalamos_District_Tower.prp"),
        ("cut-index", f'<a class="mono" href="/p/{vault}">Big</a>', "Kalamos_District_Vault.prp"),
    ]  # fmt: skip
    assert "location 0x00640022 is also that of Kalamos_District_Annex.prp" in table
    assert (
        "Key index of page &#39;Kalamos&#39; / &#39;Big&#39; in &#34;Kalamos_District_Vault.prp&#34; "
        "cut short in group 3" in table
    )


# --- the mesh view's shapes ---


def hull_faults(points, faces) -> list[str]:
    """What makes `faces` no convex surface of `points`: a point outside a face, an edge not
    shared by exactly two faces wound against each other, a face of no area."""
    import math

    faults = []
    size = max(max(p[k] for p in points) - min(p[k] for p in points) for k in range(3))
    directed = [(f[k], f[(k + 1) % 3]) for f in faces for k in range(3)]
    if len(set(directed)) != len(directed) or any((b, a) not in set(directed) for a, b in directed):
        faults.append("not a closed surface")
    for a, b, c in faces:
        p, q, r = points[a], points[b], points[c]
        u = [q[i] - p[i] for i in range(3)]
        v = [r[i] - p[i] for i in range(3)]
        n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        length = math.sqrt(sum(x * x for x in n))
        if length <= 1e-12 * size * size:
            faults.append(f"face {a, b, c} of no area")
            continue
        outside = [x for x in points if sum(n[i] * (x[i] - p[i]) for i in range(3)) / length > 1e-9 * size]
        if outside:
            faults.append(f"face {a, b, c} has {len(outside)} points outside")
    return faults


def sphere_points(count: int, seed: int) -> list[tuple[float, float, float]]:
    import random

    rng = random.Random(seed)
    out = []
    while len(out) < count:
        p = [rng.uniform(-1, 1) for _ in range(3)]
        if sum(x * x for x in p) <= 1:
            out.append(tuple(p))
    return out


CUBE = [(x, y, z) for x in (0.0, 2.0) for y in (0.0, 1.0) for z in (0.0, 3.0)]


@pytest.mark.parametrize(
    "points, faces",
    [
        (CUBE, 12),
        (CUBE + [(1.0, 0.5, 1.5), (0.5, 0.5, 0.5), (2.0, 0.5, 1.5)], 12),  # inside, and on a face
        (CUBE + CUBE, 12),  # every point twice
        ([(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)], 4),
        (sphere_points(200, 1), None),
        (sphere_points(60, 2) + [(0.0, 0.0, 5.0)], None),
    ],
)
def test_a_hull_is_drawn_as_the_convex_surface_of_its_points(points, faces):
    from tessaly_cli.viewer.shapes import convex_hull

    found = convex_hull(points)
    assert hull_faults(points, found) == []
    if faces is not None:
        assert len(found) == faces
    on_surface = {i for f in found for i in f}
    assert len(found) == 2 * len(on_surface) - 4  # every face a triangle: Euler's formula


@pytest.mark.parametrize(
    "points",
    [
        [],
        [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)],
        [(float(x), float(y), 2.0) for x in range(4) for y in range(3)],  # all in one plane
        [(float(x), 2.0 * x, -x) for x in range(6)],  # on one line
        [(1.0, 1.0, 1.0)] * 5,
        [(float("nan"), 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)],
    ],
)
def test_points_that_span_no_volume_have_no_surface(points):
    from tessaly_cli.viewer.shapes import convex_hull

    assert convex_hull(points) == []


@pytest.mark.parametrize("name, triangles, hull", [("Courtyard_Floor", 30, 0), ("Boulder_Phys", 20, 1)])
def test_the_mesh_view_gets_its_arrays_and_a_hull_its_surface(client, where, age_path, name, triangles, hull):
    import struct

    page, index = where[name]
    body = client.ok(f"/p/{page}/o/{index}/shape.bin")
    count, faces, surface = struct.unpack_from("<3I", body)
    physical = tessaly.PrpFile.load(str(age_path.parent / "Kalamos_District_Courtyard.prp")).find(name)[0].as_physical()
    vertices = physical.vertices.tolist()
    low = [min(v[k] for v in vertices) for k in range(3)]
    high = [max(v[k] for v in vertices) for k in range(3)]
    assert (count, faces, surface) == (len(vertices), triangles, hull)
    assert list(struct.unpack_from("<6f", body, 12)) == low + high
    assert len(body) == 36 + 12 * count + 12 * faces
    assert [list(v) for v in struct.iter_unpack("<3f", body[36 : 36 + 12 * count])] == vertices
    drawn = [tuple(t) for t in struct.iter_unpack("<3I", body[36 + 12 * count :])]
    # compressed once, quickly, for a browser that takes gzip
    status, headers, packed = client.get(f"/p/{page}/o/{index}/shape.bin", headers={"Accept-Encoding": "gzip"})
    assert (status, headers["content-encoding"], gzip.decompress(packed)) == (200, "gzip", body)
    if hull:
        assert hull_faults([tuple(v) for v in vertices], drawn) == []
    else:
        assert drawn == [tuple(t) for t in physical.indices.tolist()]


def test_the_viewer_shows_what_check_finds_of_pages_and_marks_what_it_finds_of_objects(tmp_path):
    from tessaly_testing.ages import write_age as write_checked_age

    age_file = write_checked_age(tmp_path / "bad", problems=True).age_file
    done = subprocess.run([COMMAND, "check", str(age_file), "--json"], capture_output=True, text=True, timeout=60)
    found = json.loads(done.stdout)["problems"]
    viewer = ViewerSet.load(age_file)
    failed = {path for path, _ in viewer.page_set.failures}
    of_pages = [
        (p["kind"], os.path.basename(p["path"]), p["message"])
        for p in found
        if p["object"] is None and p["kind"] != "unreadable-page" and p["path"] not in failed
    ]
    assert {kind for kind, _, _ in of_pages} >= {"unlisted-page", "duplicate-location", "cut-index"}
    shown = [(p.kind, p.path, p.message.replace(p.path, os.path.join(str(age_file.parent), p.path))) for p in
             viewer.checked().problems]  # fmt: skip
    assert [(k, os.path.basename(path), m) for k, path, m in shown] == of_pages
    assert all(p.page is not None for p in viewer.checked().problems if p.kind != "unlisted-page")
    marked = {(page.name, page.objects[i].name): why for page in viewer.pages for i, why in viewer.marks(page).items()}
    expected = {
        (p["page"], p["object"]): ("the texture: " if p["kind"] == "bad-texture" else "") + p["message"]
        for p in found
        if p["kind"] in ("undecodable-object", "bad-texture")
    }
    assert marked == expected and len(expected) == 2
