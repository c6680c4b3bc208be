"""The viewer's web application: read-only screens over a loaded set of pages.

Every request passes `Guard` first: the Host header must name the address served, the run's
token must come with it (in the URL of the first visit, then as the run's session cookie),
and only GET and HEAD are served. Every response carries the security headers; a failing
handler is logged to the terminal and answered with a plain 500 page. The event loop answers
static files itself and passes everything that reads the set to a pool of threads."""

from __future__ import annotations

import asyncio
import csv
import gzip
import hashlib
import hmac
import io
import itertools
import json
import json.encoder
import logging
import os
import re
import secrets
import threading
import zlib
from collections import OrderedDict
from collections.abc import Callable, Iterable, Iterator
from concurrent.futures import ThreadPoolExecutor
from importlib import resources
from typing import Any
from urllib.parse import quote, urlencode

from jinja2 import Environment, FileSystemLoader, select_autoescape
from markupsafe import Markup
from starlette.applications import Starlette
from starlette.requests import Request
from starlette.responses import (
    HTMLResponse,
    JSONResponse,
    PlainTextResponse,
    RedirectResponse,
    Response,
    StreamingResponse,
)
from starlette.routing import Route
from starlette.types import ASGIApp, Message, Receive, Scope, Send

import tessaly
from tessaly_cli.safe_names import safe_name
from tessaly_cli.viewer import shapes
from tessaly_cli.viewer.pages import MIPMAP, PHYSICAL, Page, ViewerSet
from tessaly_cli.viewer.render import HEX_LIMIT, hex_rows, row_of, view_tree
from tessaly_display import textures
from tessaly_display.attributes import decode_view, float_text, json_document, message_of

log = logging.getLogger("tessaly_cli.view")
ROWS = 100  # objects a list screen shows at a time
GZIP_FROM = 2048  # bytes: smaller answers go as they are
MAX_ROWS = 1000
SORTS = ("class", "name", "id", "size")
CSP = (
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"
)
SECURITY_HEADERS = [
    (b"content-security-policy", CSP.encode()),
    (b"x-content-type-options", b"nosniff"),
    (b"referrer-policy", b"no-referrer"),
    (b"x-frame-options", b"DENY"),
    (b"cross-origin-resource-policy", b"same-origin"),
]
json_text = json.encoder.encode_basestring_ascii  # a str as JSON, every other character escaped
SLICE = 64 * 1024  # the most of a body sent to a client at a time
EXPORT_ROWS = 1000  # rows of an export made at a time
STATIC_TYPES = {".css": "text/css; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".svg": "image/svg+xml"}


def plain(status: int, text: str) -> Response:
    return PlainTextResponse(text + "\n", status_code=status)


def localhost_page(port: int) -> Response:
    """The answer to the right port under the name localhost: which address to open instead."""
    address = f"http://127.0.0.1:{port}/"
    body = (
        '<!doctype html>\n<html lang="en"><head><meta charset="utf-8"><title>Open 127.0.0.1</title></head>\n'
        f'<body><p>403 forbidden: this viewer answers at <a href="{address}">{address}</a> only, '
        "not under the name localhost. Open the address that tessaly view printed.</p></body></html>\n"
    )
    return HTMLResponse(body, status_code=403)


class Guard:
    """Host check, token check and the methods served, around the whole application;
    the security headers on every response; a plain 500 for a handler that fails.

    The token of the printed address is traded, once checked, for a cookie named after the
    port (browsers send a host's cookies to all its ports) whose value is a secret of this
    run made for the purpose: the token itself never reaches a cookie. Large bodies go out
    in slices, so that a client that does not read holds no more than a slice."""

    def __init__(self, app: ASGIApp, port: int, token: str, viewer: Viewer) -> None:
        self.app, self.port, self.token = app, port, token
        self.hosts = {f"127.0.0.1:{port}"}
        self.cookie = f"tessaly_session_{port}"
        self.session = secrets.token_urlsafe(32)
        self.viewer = viewer  # the screens behind `app`, which the run closes at its end

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            if scope["type"] == "lifespan":
                await self.app(scope, receive, send)
            return
        started = False

        async def send_with_headers(message: Message) -> None:
            nonlocal started
            if message["type"] == "http.response.start":
                started = True
                names = {name for name, _ in SECURITY_HEADERS}
                headers = [(n, v) for n, v in message.get("headers", []) if n not in names]
                if not any(n == b"cache-control" for n, _ in headers):
                    headers.append((b"cache-control", b"no-cache"))
                message = {**message, "headers": headers + SECURITY_HEADERS}
            elif message["type"] == "http.response.body" and len(message.get("body", b"")) > SLICE:
                await send_sliced(send, message)
                return
            await send(message)

        response = self.refusal(scope)
        if response is not None:
            await response(scope, receive, send_with_headers)
            return
        try:
            await self.app(scope, receive, send_with_headers)
        except Exception:
            log.exception("tessaly view: error answering %r", scope.get("path"))
            if not started:
                await plain(500, "500 internal server error")(scope, receive, send_with_headers)

    def refusal(self, scope: Scope) -> Response | None:
        headers = dict(scope["headers"])
        host = headers.get(b"host", b"").decode("latin-1")
        if host not in self.hosts:
            if host == f"localhost:{self.port}":
                return localhost_page(self.port)
            return plain(403, "403 forbidden: this server answers to its own address only")
        request = Request(scope)
        given = request.query_params.get("token")
        if given is not None and hmac.compare_digest(given.encode(), self.token.encode()):
            # The first visit: the token is traded for the cookie and leaves the address bar.
            # The way on is a path of this server whatever the request's path ("//host/" included).
            rest = [(k, v) for k, v in request.query_params.multi_items() if k != "token"]
            target = "/" + quote(scope["path"].lstrip("/"), safe="/") + ("?" + urlencode(rest) if rest else "")
            response: Response = RedirectResponse(target, status_code=303)
            response.set_cookie(self.cookie, self.session, httponly=True, samesite="strict", path="/")
            return response
        cookie = request.cookies.get(self.cookie, "")
        if not hmac.compare_digest(cookie.encode(), self.session.encode()):
            return plain(403, "403 forbidden: open the address that tessaly view printed")
        if scope["method"] not in ("GET", "HEAD"):
            response = plain(405, "405 method not allowed: this server only reads")
            response.headers["allow"] = "GET, HEAD"
            return response
        return None


async def send_sliced(send: Send, message: Message) -> None:
    """One body message as several of at most SLICE bytes: the server waits for the client
    to take each before the next, so a slow reader never holds a copy of the whole body."""
    body = memoryview(message["body"])
    more = message.get("more_body", False)
    for start in range(0, len(body), SLICE):
        last = start + SLICE >= len(body)
        await send(
            {"type": "http.response.body", "body": bytes(body[start : start + SLICE]), "more_body": more or not last}
        )


class Viewer:
    """The screens and downloads over one set."""

    def __init__(self, viewer_set: ViewerSet) -> None:
        self.set = viewer_set
        folder = resources.files("tessaly_cli.viewer")
        self.env = Environment(
            loader=FileSystemLoader(str(folder / "templates")),
            autoescape=select_autoescape(default=True, default_for_string=True),
            trim_blocks=True,
            lstrip_blocks=True,
        )
        self.env.globals.update(viewer=self, url=url)
        self.env.filters["short"] = float_text
        self.static = {
            f.name: f.read_bytes()
            for f in (folder / "static").iterdir()
            if f.name.rpartition(".")[2] in ("css", "js", "svg")
        }
        self.static_tags = {name: entity_tag(body) for name, body in self.static.items()}
        self._pngs: OrderedDict[tuple[int, int, int], tuple[bytes, str]] = OrderedDict()
        self._png_lock = threading.Lock()
        # The threads that decode, draw and export: the event loop only passes requests on,
        # so a heavy answer never holds up a light one.
        # A pool of the viewer's own, which `close` ends: a process that forks after a run then
        # forks as a process of one thread.
        self.pool = ThreadPoolExecutor(max(4, os.cpu_count() or 4), thread_name_prefix="tessaly-view")

    def close(self) -> None:
        """Ends the pool's threads, once the server stopped asking for work."""
        self.pool.shutdown(wait=True, cancel_futures=True)

    def threaded(self, handler: Callable[[Request], Response]) -> Callable[[Request], Any]:
        async def endpoint(request: Request) -> Response:
            return await asyncio.get_running_loop().run_in_executor(self.pool, answered, handler, request)

        return endpoint

    def routes(self) -> list[Route]:
        """The static files answered on the event loop; everything that reads the set on the pool."""
        on_pool = [
            ("/", self.home),
            ("/search", self.search),
            ("/p/{page:int}", self.page),
            ("/p/{page:int}/rows.json", self.rows),
            ("/p/{page:int}/export.csv", self.export_csv),
            ("/p/{page:int}/export.json", self.export_json),
            ("/p/{page:int}/o/{index:int}", self.object),
            ("/p/{page:int}/o/{index:int}/panel", self.panel),
            ("/p/{page:int}/o/{index:int}/view.json", self.view_json),
            ("/p/{page:int}/o/{index:int}/raw", self.raw),
            ("/p/{page:int}/o/{index:int}/texture.dds", self.dds),
            ("/p/{page:int}/o/{index:int}/texture.png", self.png),
            ("/p/{page:int}/o/{index:int}/level/{level:int}.png", self.png),
            ("/p/{page:int}/o/{index:int}/shape.json", self.shape_json),
            ("/p/{page:int}/o/{index:int}/shape.bin", self.shape_bin),
            ("/p/{page:int}/o/{index:int}/shape.glb", self.glb),
            ("/p/{page:int}/o/{index:int}/shape.obj", self.obj),
        ]
        return [
            Route("/static/{name}", self.static_file),
            Route("/favicon.ico", self.favicon),
            *(Route(path, self.threaded(handler)) for path, handler in on_pool),
        ]

    # --- helpers ---

    def html(self, template: str, status: int = 200, **values: Any) -> HTMLResponse:
        return HTMLResponse(self.env.get_template(template).render(**values), status_code=status)

    def not_found(self, what: str = "no such page or object") -> HTMLResponse:
        return self.html("error.html.j2", 404, title="Not found", message=what, offset=None)

    def located(self, request: Request) -> tuple[Page, int] | None:
        page = self.set.page(request.path_params["page"])
        index = request.path_params.get("index", 0)
        if page is None or not 0 <= index < max(1, len(page.objects)):
            return None
        return page, index

    def download(self, body: bytes, name: str, media: str) -> Response:
        return Response(body, media_type=media, headers={"content-disposition": disposition(name)})

    # --- screens ---

    def home(self, request: Request) -> Response:
        problems = self.set.checked().problems
        return self.html("set.html.j2", viewer_set=self.set, counts=self.set.counts(), problems=problems)

    async def static_file(self, request: Request) -> Response:
        name = request.path_params["name"]
        body = self.static.get(name)
        if body is None:
            return plain(404, "404 not found")
        return tagged(request, body, STATIC_TYPES["." + name.rpartition(".")[2]], self.static_tags[name])

    async def favicon(self, request: Request) -> Response:
        return tagged(request, self.static["favicon.svg"], STATIC_TYPES[".svg"], self.static_tags["favicon.svg"])

    def listing(self, request: Request, page: Page) -> dict[str, Any]:
        """The list a page screen shows, as its query asks: filter, classes, sort, window."""
        q = request.query_params
        text = q.get("q", "")
        classes = frozenset(c for c in q.getlist("class") if c)
        sort = q.get("sort", "")
        sort = sort if sort in SORTS else ""
        descending = q.get("desc", "") == "1"
        limit = min(MAX_ROWS, max(1, _number(q.get("limit"), ROWS)))
        chosen = page.select(text, classes, sort, descending)
        selected = _number(q.get("o"), -1)
        if q.get("offset") is None and selected >= 0:
            # A link to an object opens the window that holds it.
            at = next((n for n, i in enumerate(chosen) if i == selected), 0)
            offset = at - at % limit
        else:
            offset = _number(q.get("offset"), 0)
        offset = min(offset, max(0, len(chosen) - 1))
        window = chosen[offset : offset + limit]
        marks = self.set.marks(page)
        rows = [row_of(page, i) | {"fails": marks.get(i)} for i in window]
        state = {"q": text, "class": sorted(classes), "sort": sort, "desc": "1" if descending else ""}
        return {
            "text": text,
            "classes": classes,
            "sort": sort,
            "descending": descending,
            "offset": offset,
            "limit": limit,
            "total": len(chosen),
            "chosen": chosen,
            "rows": rows,
            "state": state,
        }

    def page(self, request: Request) -> Response:
        page = self.set.page(request.path_params["page"])
        if page is None:
            return self.not_found()
        listing = self.listing(request, page)
        selected = _number(request.query_params.get("o"), -1)
        detail = self.object_detail(page, selected) if 0 <= selected < len(page.objects) else None
        return self.html("page.html.j2", page=page, listing=listing, selected=selected, detail=detail)

    def rows(self, request: Request) -> Response:
        page = self.set.page(request.path_params["page"])
        if page is None:
            return JSONResponse({"error": "no such page"}, status_code=404)
        listing = self.listing(request, page)
        return JSONResponse({k: listing[k] for k in ("total", "offset", "limit", "rows")})

    def export_csv(self, request: Request) -> Response:
        page = self.set.page(request.path_params["page"])
        if page is None:
            return self.not_found()

        def lines() -> Iterator[bytes]:
            yield b"class_type,class_name,object_id,name,size\n"
            for chunk in self.exported(request, page):
                out = io.StringIO()
                writer = csv.writer(out, lineterminator="\n")
                for i in chunk:
                    obj = page.objects[i]
                    writer.writerow(
                        [
                            f"0x{obj.class_type:04X}",
                            csv_text(obj.class_name),
                            obj.object_id,
                            csv_text(obj.name),
                            obj.data_len,
                        ]
                    )
                yield out.getvalue().encode("utf-8", "surrogateescape")

        return self.stream(request, lines(), f"{page.name}.csv", "text/csv")

    def export_json(self, request: Request) -> Response:
        page = self.set.page(request.path_params["page"])
        if page is None:
            return self.not_found()

        def parts() -> Iterator[bytes]:
            # json.dumps(rows, indent=1) of the whole list, a chunk of rows at a time.
            first = True
            for chunk in self.exported(request, page):
                yield (("[\n" if first else ",\n") + json_rows(page, chunk)).encode()
                first = False
            yield b"[]" if first else b"\n]"

        return self.stream(request, parts(), f"{page.name}.json", "application/json")

    def exported(self, request: Request, page: Page) -> Iterator[list[int]]:
        """The indexes of the list the page screen shows for this query, whole, a chunk at a time."""
        q = request.query_params
        sort = q.get("sort", "")
        chosen = page.selected(
            q.get("q", ""),
            frozenset(c for c in q.getlist("class") if c),
            sort if sort in SORTS else "",
            q.get("desc", "") == "1",
        )
        while chunk := list(itertools.islice(chosen, EXPORT_ROWS)):
            yield chunk

    def stream(self, request: Request, chunks: Iterator[bytes], name: str, media: str) -> Response:
        """A download made a chunk at a time on the pool as the client takes it (gzipped there
        when the client accepts it), so that its size never sits in memory."""
        headers = {"content-disposition": disposition(name)}
        if "gzip" in request.headers.get("accept-encoding", ""):
            chunks = gzipped(chunks)
            headers.update({"content-encoding": "gzip", "vary": "Accept-Encoding"})

        async def body() -> Any:
            if request.method == "HEAD":  # the headers alone: nothing made to be dropped
                return
            loop = asyncio.get_running_loop()
            while (chunk := await loop.run_in_executor(self.pool, next, chunks, None)) is not None:
                yield chunk

        return StreamingResponse(body(), media_type=media, headers=headers)

    def search(self, request: Request) -> Response:
        q = request.query_params
        text = q.get("q", "")
        classes = frozenset(c for c in q.getlist("class") if c)
        limit = min(MAX_ROWS, max(1, _number(q.get("limit"), ROWS)))
        found = self.set.search_index().search(text, classes, _number(q.get("offset"), 0), limit)
        state = {"q": text, "class": sorted(classes)}
        return self.html("search.html.j2", text=text, classes=classes, limit=limit, state=state, **found)

    def object_detail(self, page: Page, index: int) -> dict[str, Any]:
        """Everything the object screen shows of one object."""
        obj = page.objects[index]
        view, error, offset = None, None, None
        try:
            view = obj.view()
        except (ValueError, OSError) as err:
            error = message_of(err)
            offset = getattr(err, "offset", None)
        data = obj.data or b""
        hex_markup, cut = hex_rows(data, offset, self.set.found_keys(obj))
        texture: dict[str, object] | None = None
        if isinstance(view, tessaly.Mipmap) and obj.class_type == MIPMAP:
            texture = {"format": textures.format_name(view.compression_type, view.dxt_type), "view": view}
            try:
                texture |= {"levels": textures.dds_levels(view.to_dds()), "error": None}
            except ValueError as err:
                texture |= {"levels": [], "error": message_of(err)}
        shape = None
        if isinstance(view, tessaly.PhysicalData) and obj.class_type == PHYSICAL:
            shape = shapes.summary(view)
        return {
            "page": page,
            "index": index,
            "obj": obj,
            "key": obj.key,
            "view": view,
            "tree": view_tree(self.set, view) if view is not None else [],
            "error": error,
            "offset": offset,
            "hex": Markup(hex_markup),
            "hex_cut": cut,
            "hex_limit": HEX_LIMIT,
            "size": len(data),
            "texture": texture,
            "shape": shape,
            "referrers": self.set.referrers(page, index),
        }

    def panel(self, request: Request) -> Response:
        """The object's panel alone, for the page screen to show beside its list."""
        where = self.located(request)
        if where is None or not where[0].objects:
            return self.not_found()
        return self.html("panel.html.j2", detail=self.object_detail(*where))

    def object(self, request: Request) -> Response:
        where = self.located(request)
        if where is None or not where[0].objects:
            return self.not_found()
        return self.html("object.html.j2", detail=self.object_detail(*where))

    # --- downloads ---

    def object_at(self, request: Request) -> tuple[Page, tessaly.PrpObject] | None:
        where = self.located(request)
        if where is None or not where[0].objects:
            return None
        return where[0], where[0].objects[where[1]]

    def view_json(self, request: Request) -> Response:
        found = self.object_at(request)
        if found is None:
            return self.not_found()
        obj = found[1]
        return JSONResponse(json_document(obj, *decode_view(obj)))

    def raw(self, request: Request) -> Response:
        found = self.object_at(request)
        if found is None or found[1].data is None:
            return self.not_found()
        return self.download(found[1].data, found[1].name + ".bin", "application/octet-stream")

    def mipmap(self, request: Request) -> tuple[tessaly.PrpObject, tessaly.Mipmap] | Response:
        found = self.object_at(request)
        if found is None or found[1].class_type != MIPMAP:
            return self.not_found("no such texture")
        try:
            return found[1], found[1].as_mipmap()
        except (ValueError, OSError) as err:
            return self.html("error.html.j2", 422, title="Cannot decode", message=message_of(err), offset=None)

    def dds(self, request: Request) -> Response:
        found = self.mipmap(request)
        if isinstance(found, Response):
            return found
        try:
            body = found[1].to_dds()
        except ValueError as err:
            return self.html("error.html.j2", 422, title="No DDS", message=message_of(err), offset=None)
        return self.download(body, found[0].name + ".dds", "image/vnd-ms.dds")

    def png(self, request: Request) -> Response:
        found = self.mipmap(request)
        if isinstance(found, Response):
            return found
        level = request.path_params.get("level", 0)
        key = (request.path_params["page"], request.path_params["index"], level)
        with self._png_lock:
            cached = self._pngs.get(key)
        if cached is None:
            try:
                dds = found[1].to_dds()
                levels = textures.dds_levels(dds)
                if not 0 <= level < len(levels):
                    return self.not_found("no such level")
                body = textures.png_of_dds(textures.level_dds(dds, levels[level]), compress_level=1)
            except (ValueError, OSError) as err:
                return self.html("error.html.j2", 422, title="No picture", message=message_of(err), offset=None)
            cached = body, entity_tag(body)
            with self._png_lock:
                self._pngs[key] = cached
                while len(self._pngs) > 256:
                    self._pngs.popitem(last=False)
        if "level" not in request.path_params:
            return self.download(cached[0], found[0].name + ".png", "image/png")
        return tagged(request, cached[0], "image/png", cached[1])

    def shape(self, request: Request) -> tuple[tessaly.PrpObject, shapes.Shape] | Response:
        found = self.object_at(request)
        if found is None or found[1].class_type != PHYSICAL:
            return self.not_found("no such shape")
        try:
            made = shapes.shape_of(found[1].as_physical())
        except (ValueError, OSError) as err:
            return self.html("error.html.j2", 422, title="Cannot decode", message=message_of(err), offset=None)
        if made is None:
            return self.not_found("this physical has no hull or mesh")
        return found[1], made

    def shape_json(self, request: Request) -> Response:
        found = self.shape(request)
        if isinstance(found, Response):
            return found
        return Response(shapes.shape_json(found[1]), media_type="application/json")

    def shape_bin(self, request: Request) -> Response:
        """What the mesh view draws: vertices and triangles as arrays it hands to WebGL as they come."""
        found = self.object_at(request)
        if found is None or found[1].class_type != PHYSICAL:
            return self.not_found("no such shape")
        try:
            body = shapes.drawn(found[1].as_physical())
        except (ValueError, OSError) as err:
            return self.html("error.html.j2", 422, title="Cannot decode", message=message_of(err), offset=None)
        if body is None:
            return self.not_found("this physical has no hull or mesh")
        headers = {"vary": "Accept-Encoding"}
        if "gzip" in request.headers.get("accept-encoding", ""):
            # Compressed here, as fast as zlib goes: a dense mesh's megabytes of floats take the
            # usual level most of a second for little gain.
            body = gzip.compress(body, compresslevel=1)
            headers["content-encoding"] = "gzip"
        return Response(body, media_type="application/octet-stream", headers=headers)

    def glb(self, request: Request) -> Response:
        found = self.shape(request)
        if isinstance(found, Response):
            return found
        return self.download(shapes.to_glb(found[1], found[0].name), found[0].name + ".glb", "model/gltf-binary")

    def obj(self, request: Request) -> Response:
        found = self.shape(request)
        if isinstance(found, Response):
            return found
        return self.download(shapes.to_obj(found[1], found[0].name), found[0].name + ".obj", "model/obj")


def entity_tag(body: bytes) -> str:
    """An entity tag made of the content alone: the same bytes, the same tag, from any run."""
    return '"' + hashlib.blake2b(body, digest_size=12).hexdigest() + '"'


def tagged(request: Request, body: bytes, media: str, tag: str) -> Response:
    """A body the browser keeps but asks after each time (a 304 while it is unchanged): nothing
    is taken from its cache without this run's word, as another run may serve other bytes."""
    headers = {"etag": tag, "cache-control": "private, no-cache"}
    if tag in (t.strip() for t in request.headers.get("if-none-match", "").split(",")):
        return Response(status_code=304, headers=headers)
    return Response(body, media_type=media, headers=headers)


def disposition(name: str) -> str:
    """A download's Content-Disposition, its name made safe as `extract` makes file names."""
    stem = safe_name(name)
    fallback = "".join(c if 0x20 < ord(c) < 0x7F and c not in '"\\%;' else "_" for c in stem)
    return f"attachment; filename=\"{fallback}\"; filename*=UTF-8''{quote(stem, safe='')}"


CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def csv_text(text: str) -> str:
    """A text cell that a spreadsheet shows as the text it is: control characters written as
    `\\xNN`, and an apostrophe before a first character that would start a formula."""
    text = CONTROL.sub(lambda m: f"\\x{ord(m[0]):02x}", text)
    return "'" + text if text.startswith(FORMULA_STARTS) else text


# One row of `row_of` (its index left out) as json.dumps(..., indent=1) writes it inside a list;
# made with the C string encoder, so that a chunk of rows holds the interpreter briefly.
JSON_ROW = ' {\n  "class_name": %s,\n  "class_type": %d,\n  "name": %s,\n  "object_id": %d,\n  "size": %d\n }'


def json_rows(page: Page, indexes: list[int]) -> str:
    names, classes, ids, sizes = (page.column(c) for c in ("name", "class", "id", "size"))
    objects, text = page.objects, json_text
    return ",\n".join(
        JSON_ROW % (text(classes[i]), objects[i].class_type, text(names[i]), ids[i], sizes[i]) for i in indexes
    )


def answered(handler: Callable[[Request], Response], request: Request) -> Response:
    """The handler's answer, gzipped here on the pool when the client takes gzip and it is large
    enough to gain (a compression middleware would do it on threads of its own that outlive the run)."""
    response = handler(request)
    if isinstance(response, StreamingResponse) or "content-encoding" in response.headers:
        return response
    response.headers.setdefault("vary", "Accept-Encoding")
    if len(response.body) < GZIP_FROM or "gzip" not in request.headers.get("accept-encoding", ""):
        return response
    response.body = gzip.compress(response.body, compresslevel=6, mtime=0)
    response.headers["content-encoding"] = "gzip"
    response.headers["content-length"] = str(len(response.body))
    return response


def gzipped(chunks: Iterable[bytes]) -> Iterator[bytes]:
    packer = zlib.compressobj(6, zlib.DEFLATED, 31)
    for chunk in chunks:
        if packed := packer.compress(chunk):
            yield packed
    yield packer.flush()


def _number(text: str | None, default: int) -> int:
    try:
        return max(0, int(text)) if text is not None else default
    except ValueError:
        return default


def url(path: str, state: dict[str, Any] | None = None, **changes: Any) -> str:
    """`path` with a query made from a list state and changes (empty values left out)."""
    merged = {**(state or {}), **changes}
    pairs = []
    for k, v in merged.items():
        for item in v if isinstance(v, list | tuple | set | frozenset) else [v]:
            if item not in ("", None):
                pairs.append((k, str(item)))
    return path + ("?" + urlencode(pairs) if pairs else "")


def make_app(viewer_set: ViewerSet, port: int, token: str) -> Guard:
    """The whole application: the screens behind compression, behind the guard."""
    viewer = Viewer(viewer_set)

    async def not_found(request: Request, exc: Exception) -> Response:
        return viewer.not_found()

    async def failed(request: Request, exc: Exception) -> Response:
        return plain(500, "500 internal server error")

    inner = Starlette(routes=viewer.routes(), exception_handlers={404: not_found, Exception: failed})
    return Guard(inner, port, token, viewer)
