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
import subprocess
import sys
import time
from html import unescape
from pathlib import Path

import pytest

pytest.importorskip("starlette")
pytest.importorskip("uvicorn")
pytest.importorskip("jinja2")
Image = pytest.importorskip("PIL.Image")

import tessaly  # noqa: E402
from tessaly_cli.viewer.pages import ViewerSet  # noqa: E402
from tessaly_cli.viewer.serve import Server  # noqa: E402
from tessaly_testing.viewer_sets import SCRIPT_NAMES, big_page, write_age  # noqa: E402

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
        self.cookie = f"tessaly_token={server.token}"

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


def test_the_first_visit_trades_the_token_for_a_strict_http_only_cookie(client):
    status, headers, _ = client.get(f"/p/0?q=Crate&token={client.server.token}", cookie=False)
    assert status == 303
    assert headers["location"] == "/p/0?q=Crate"
    cookie = headers["set-cookie"]
    assert cookie.startswith(f"tessaly_token={client.server.token};")
    assert "HttpOnly" in cookie and "SameSite=strict" in cookie and "Path=/" in cookie


@pytest.mark.parametrize(
    "path, kind",
    [
        ("/", "no cookie"),
        ("/static/viewer.js", "no cookie"),
        ("/p/0/o/0/raw", "no cookie"),
        ("/p/0/o/0/raw?token=wrong", "wrong token"),
        ("/p/0/o/0/raw", "wrong cookie"),
        ("/p/0/o/0/raw", "foreign host"),
        ("/", "localhost"),
        (None, "foreign host with token"),
    ],
)
def test_requests_without_the_token_or_from_a_foreign_host_get_403(client, path, kind):
    cookie = kind not in ("no cookie", "wrong token", "wrong cookie")
    headers = {"Cookie": "tessaly_token=" + "x" * 32} if kind == "wrong cookie" else None
    host = {
        "foreign host": "evil.example:80",
        "localhost": f"localhost:{client.server.port}",
        "foreign host with token": f"rebound.example:{client.server.port}",
    }.get(kind)
    if path is None:
        path = f"/?token={client.server.token}"
    status, got, body = client.get(path, cookie=cookie, host=host, headers=headers)
    assert status == 403
    assert body.startswith(b"403 forbidden")
    assert got["content-security-policy"] == CSP
    assert "set-cookie" not in got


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
