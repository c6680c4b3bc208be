"""The command line: argument parsing, the commands, and their text and JSON output.

Exit status 0 on success, 1 when any input failed (after reporting all of them),
2 on wrong usage. Errors are single lines on stderr: `tessaly: error: <message>`."""

from __future__ import annotations

import argparse
import fnmatch
import importlib.metadata
import json
import math
import os
import sys
from collections import Counter
from collections.abc import Callable, Iterator
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import tessaly
from tessaly_cli import view
from tessaly_cli.safe_names import UniqueNames, safe_name
from tessaly_cli.scan import message_of, scan

PROG = "tessaly"

# The typed view of each class that has one: the PrpObject method that makes it.
VIEW_METHODS = {
    0x0001: "as_scene_object",
    0x0004: "as_mipmap",
    0x0006: "as_layer",
    0x0007: "as_material",
    0x003F: "as_physical",
    0x007C: "as_responder",
    0x0084: "as_sound",
    0x008D: "as_sound",
    0x0096: "as_sound",
    0x00A2: "as_python_file_mod",
    0x00FD: "as_sound",
}
MIPMAP = 0x0004
HEX_PREVIEW = 16


class UsageError(Exception):
    """Wrong usage: exit status 2."""


class InputError(Exception):
    """An input that cannot be read: exit status 1."""


def error_line(message: str) -> None:
    print(f"{PROG}: error: {message}", file=sys.stderr, flush=True)


def file_message(path: str, err: BaseException) -> str:
    """The module's message, with the path in front when it does not name it."""
    message = message_of(err)
    return message if path in message else f"{path}: {message}"


def shown(text: str) -> str:
    """Text for a terminal line: control characters and the like escaped."""
    return text if text.isprintable() else repr(text)[1:-1]


def table(rows: list[list[str]], header: list[str] | None = None, right: set[int] = frozenset()) -> list[str]:
    """Aligned columns, two spaces apart; columns in `right` are right-aligned;
    no trailing spaces."""
    all_rows = ([header] if header else []) + rows
    if not all_rows:
        return []
    widths = [max(len(r[i]) for r in all_rows) for i in range(len(all_rows[0]))]
    lines = []
    for row in all_rows:
        cells = [c.rjust(w) if i in right else c.ljust(w) for i, (c, w) in enumerate(zip(row, widths, strict=True))]
        lines.append("  ".join(cells).rstrip())
    return lines


def emit(lines: list[str]) -> None:
    if lines:
        sys.stdout.write("\n".join(lines) + "\n")


def emit_json(document: Any) -> None:
    sys.stdout.write(json.dumps(document, indent=2, ensure_ascii=False) + "\n")


def hex_id(class_type: int) -> str:
    return f"0x{class_type:04X}"


# --- class filters ---

_class_ids: dict[str, int] | None = None


def class_ids() -> dict[str, int]:
    """Every named class, name to id."""
    global _class_ids
    if _class_ids is None:
        names = ((tessaly.class_name(i), i) for i in range(0x10000))
        _class_ids = {name: i for name, i in names if name != "Unknown"}
    return _class_ids


def parse_class(text: str) -> int:
    """A class name (plMipmap) or an id (0x0004, 4)."""
    try:
        value = int(text, 0)
    except ValueError:
        value = None
    if value is not None:
        if not 0 <= value <= 0xFFFF:
            raise UsageError(f"class id out of range: {text} (0 to 0xFFFF)")
        return value
    if text in class_ids():
        return class_ids()[text]
    raise UsageError(f"unknown class: {text!r} (give a class name such as plMipmap or an id such as 0x0004)")


@dataclass
class Selection:
    classes: set[int] = field(default_factory=set)
    name: str | None = None

    def __call__(self, obj: tessaly.PrpObject) -> bool:
        if self.classes and obj.class_type not in self.classes:
            return False
        return self.name is None or fnmatch.fnmatchcase(obj.name, self.name)


def selection(args: argparse.Namespace) -> Selection:
    return Selection({parse_class(c) for c in args.class_filter or []}, args.name)


def load_page(path: str) -> tessaly.PrpFile:
    try:
        return tessaly.PrpFile.load(path)
    except (OSError, ValueError) as err:
        raise InputError(file_message(path, err)) from None


# --- info ---


def cmd_info(args: argparse.Namespace) -> int:
    page = load_page(args.page)
    h = page.header
    counts = dict(sorted(page.count_by_type().items()))
    if args.json:
        emit_json(
            {
                "age": h.age_name,
                "page": h.page_name,
                "version": h.version,
                "sequence_number": h.sequence_number,
                "flags": h.flags,
                "objects": len(page),
                "classes": counts,
            }
        )
        return 0
    lines = table(
        [
            ["age", shown(h.age_name)],
            ["page", shown(h.page_name)],
            ["version", str(h.version)],
            ["sequence number", f"0x{h.sequence_number:08X}"],
            ["flags", f"0x{h.flags:04X}"],
            ["objects", str(len(page))],
        ]
    )
    if counts:
        lines.append("")
        lines += table([[n, str(c)] for n, c in counts.items()], ["class", "count"], right={1})
    emit(lines)
    return 0


# --- ls ---


def cmd_ls(args: argparse.Namespace) -> int:
    select = selection(args)
    page = load_page(args.page)
    objects = [o for o in page.objects() if select(o)]
    if args.json:
        emit_json(
            [
                {
                    "class_type": o.class_type,
                    "class_name": o.class_name,
                    "object_id": o.object_id,
                    "name": o.name,
                    "size": o.data_len,
                }
                for o in objects
            ]
        )
        return 0
    rows = [[hex_id(o.class_type), o.class_name, str(o.object_id), str(o.data_len), shown(o.name)] for o in objects]
    emit(table(rows, ["class", "", "id", "size", "name"], right={2, 3}))
    return 0


# --- show ---


def view_attributes(view: object) -> list[str]:
    """A view's attributes, as its type declares them."""
    return [k for k, v in vars(type(view)).items() if type(v).__name__ == "getset_descriptor"]


def json_value(value: Any) -> Any:
    if value is None or isinstance(value, bool | int | str):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else repr(value)
    if isinstance(value, bytes):
        return len(value)
    if isinstance(value, list | tuple):
        return [json_value(v) for v in value]
    return {a: json_value(getattr(value, a)) for a in view_attributes(value)}


def text_value(value: Any) -> str:
    if isinstance(value, str):
        return shown(value)
    if isinstance(value, bytes):
        return f"<{len(value)} bytes>"
    return shown(repr(value))


def decode_view(obj: tessaly.PrpObject) -> tuple[object | None, str | None]:
    method = VIEW_METHODS.get(obj.class_type)
    if method is None:
        return None, None
    try:
        return getattr(obj, method)(), None
    except (ValueError, OSError) as err:
        return None, message_of(err)


def cmd_show(args: argparse.Namespace) -> int:
    select = selection(args)
    page = load_page(args.page)
    documents, lines = [], []
    for obj in page.objects():
        if not select(obj):
            continue
        view, error = decode_view(obj)
        if args.json:
            document = {"class_name": obj.class_name, "name": obj.name, "object_id": obj.object_id}
            document["view"] = (
                None if view is None else {a: json_value(getattr(view, a)) for a in view_attributes(view)}
            )
            if error is not None:
                document["error"] = error
            documents.append(document)
            continue
        if lines:
            lines.append("")
        lines.append(f"{hex_id(obj.class_type)} {obj.class_name} {obj.name!r} id {obj.object_id}")
        if view is not None:
            rows = [[a, text_value(getattr(view, a))] for a in view_attributes(view)]
        else:
            data = obj.data or b""
            preview = data[:HEX_PREVIEW].hex(" ") + (" ..." if len(data) > HEX_PREVIEW else "")
            rows = [["size", str(obj.data_len)], ["data", preview]]
            if error is not None:
                rows.append(["error", shown(error)])
        lines += ["  " + line for line in table(rows)]
    if args.json:
        emit_json(documents)
    else:
        emit(lines)
    return 0


# --- extract ---


def inside(root: Path, path: Path) -> bool:
    """Whether `path`, its links followed, lies within `root`."""
    return path.resolve().is_relative_to(root.resolve())


def load_pillow():
    try:
        from PIL import Image
    except ImportError:
        raise InputError("PNG output needs Pillow: pip install 'tessaly[images]'") from None
    return Image


def cmd_extract(args: argparse.Namespace) -> int:
    select = selection(args)
    image = load_pillow() if args.textures == "png" else None
    page = load_page(args.page)
    root = Path(args.outdir)
    written, failures = [], []
    directories: dict[str, UniqueNames] = {}

    def write(obj: tessaly.PrpObject, folder: str, stem: str, suffix: str, data: bytes) -> None:
        path = root / folder / (stem + suffix)
        if not inside(root, path.parent) or not inside(root, path):
            raise InputError(f"{path} would lie outside {root}")
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        written.append(
            {
                "class_name": obj.class_name,
                "name": obj.name,
                "object_id": obj.object_id,
                "path": f"{folder}/{stem}{suffix}",
                "size": len(data),
            }
        )

    try:
        root.mkdir(parents=True, exist_ok=True)
    except OSError as err:
        raise InputError(f"{root}: {err.strerror or err}") from None
    for obj in page.objects():
        if not select(obj):
            continue
        class_name = obj.class_name if obj.class_name != "Unknown" else hex_id(obj.class_type)
        folder = safe_name(class_name)
        stem = directories.setdefault(folder, UniqueNames()).take(obj.name)
        try:
            if obj.data is None:
                raise InputError("the object's bytes lie outside the page")
            write(obj, folder, stem, ".bin", obj.data)
            if args.textures and obj.class_type == MIPMAP:
                dds = obj.as_mipmap().to_dds()
                if image is None:
                    write(obj, folder, stem, ".dds", dds)
                else:
                    write(obj, folder, stem, ".png", to_png(image, dds))
        except (InputError, ValueError, OSError) as err:
            failures.append({"class_name": obj.class_name, "name": obj.name, "error": message_of(err)})
    if args.json:
        emit_json({"written": written, "failures": failures})
    else:
        rows = [[w["path"], str(w["size"])] for w in written]
        emit(table([[shown(p), s] for p, s in rows], ["path", "bytes"], right={1}))
    for f in failures:
        error_line(f"{f['class_name']} {f['name']!r}: {f['error']}")
    return 1 if failures else 0


def to_png(image, dds: bytes) -> bytes:
    import io

    out = io.BytesIO()
    with image.open(io.BytesIO(dds)) as picture:
        picture.save(out, "PNG")
    return out.getvalue()


# --- age ---


def cmd_age(args: argparse.Namespace) -> int:
    try:
        age = tessaly.AgeFile.load(args.agefile)
    except (OSError, ValueError) as err:
        raise InputError(file_message(args.agefile, err)) from None
    pages, failures = [], []
    for entry in age.pages:
        file = age.prp_filename(entry.name)
        page = {"name": entry.name, "seq_suffix": entry.seq_suffix, "auto_load": entry.auto_load, "file": file}
        if args.dat is not None:
            path = os.path.join(args.dat, file)
            page["present"] = os.path.isfile(path)
            page["objects"] = None
            if page["present"]:
                try:
                    page["objects"] = len(tessaly.PrpFile.load(path))
                except (OSError, ValueError) as err:
                    failures.append(file_message(path, err))
        pages.append(page)
    if args.json:
        emit_json(
            {
                "name": age.age_name,
                "sequence_prefix": age.sequence_prefix,
                "max_capacity": age.max_capacity,
                "day_length": age.day_length,
                "pages": pages,
            }
        )
    else:
        lines = table(
            [
                ["name", shown(age.age_name)],
                ["sequence prefix", str(age.sequence_prefix)],
                ["max capacity", str(age.max_capacity)],
                ["day length", repr(age.day_length)],
            ]
        )
        header = ["page", "seq", "auto load", "file"]
        if args.dat is not None:
            header += ["present", "objects"]
        rows = []
        for p in pages:
            row = [shown(p["name"]), str(p["seq_suffix"]), "yes" if p["auto_load"] else "no", shown(p["file"])]
            if args.dat is not None:
                row += ["yes" if p["present"] else "no", "-" if p["objects"] is None else str(p["objects"])]
            rows.append(row)
        if rows:
            lines += [""] + table(rows, header, right={1, 5})
        emit(lines)
    for message in failures:
        error_line(message)
    return 1 if failures else 0


# --- sdl ---


def descriptor_document(d: tessaly.SdlDescriptor) -> dict:
    return {
        "name": d.name,
        "version": d.version,
        "variables": [
            {"name": v.name, "var_type": v.var_type, "count": v.count, "default_value": v.default_value}
            for v in d.variables
        ],
    }


def cmd_sdl(args: argparse.Namespace) -> int:
    if args.version_number is not None and args.descriptor is None:
        raise UsageError("a VERSION needs a NAME")
    version = 0
    if args.version_number is not None:
        try:
            version = int(args.version_number, 0)
        except ValueError:
            raise UsageError(f"not a version number: {args.version_number!r}") from None
        if not 1 <= version <= 0xFFFFFFFF:
            raise UsageError(f"version out of range: {args.version_number} (1 to 4294967295)")
    sdl = tessaly.SdlFile()
    failures = []
    if os.path.isdir(args.path):
        # File by file in name order, so that the listing is the same on every file system.
        try:
            entries = os.listdir(args.path)
        except OSError as err:
            raise InputError(f"{args.path}: {err.strerror}") from None
        names = sorted(n for n in entries if n.rpartition(".")[0] and n.rpartition(".")[2] == "sdl")
        paths = [os.path.join(args.path, n) for n in names]
    else:
        paths = [args.path]
    for path in paths:
        try:
            sdl.load_file(path)
        except (OSError, ValueError) as err:
            if len(paths) == 1 and path == args.path:
                raise InputError(file_message(path, err)) from None
            failures.append(file_message(path, err))
    if args.descriptor is None:
        chosen = sdl.descriptors()
    else:
        found = sdl.find(args.descriptor, version)
        if found is None:
            known = sdl.versions(args.descriptor)
            if not known:
                raise InputError(f"no descriptor named {args.descriptor!r} in {args.path}")
            raise InputError(
                f"no version {version} of {args.descriptor!r} in {args.path} (versions: {', '.join(map(str, known))})"
            )
        chosen = [found]
    if args.json:
        emit_json([descriptor_document(d) for d in chosen])
    elif args.descriptor is None:
        rows = [[shown(d.name), str(d.version), str(len(d.variables))] for d in chosen]
        emit(table(rows, ["name", "version", "variables"], right={1, 2}))
    else:
        d = chosen[0]
        lines = [f"{shown(d.name)} version {d.version}, {len(d.variables)} variables"]
        rows = [
            [shown(v.name), v.var_type, str(v.count), "-" if v.default_value is None else shown(v.default_value)]
            for v in d.variables
        ]
        if rows:
            lines += [""] + table(rows, ["variable", "type", "count", "default"], right={2})
        emit(lines)
    for message in failures:
        error_line(message)
    return 1 if failures else 0


# --- scan ---


@dataclass
class Scanned:
    path: str
    age: str = ""
    page: str = ""
    objects: int = 0
    classes: dict[str, int] = field(default_factory=dict)
    error: str | None = None


def scanned(root: Path, summary: dict[str, Any]) -> Scanned:
    """A summary of tessaly_cli.scan, its path relative to the scanned directory."""
    shown_path = Path(summary["path"]).relative_to(root).as_posix()
    if "error" in summary:
        return Scanned(shown_path, error=summary["error"])
    return Scanned(shown_path, summary["age"], summary["page"], summary["objects"], summary["classes"])


class Progress:
    """A one-line progress bar on stderr, only when stderr is a terminal."""

    def __init__(self, total: int) -> None:
        self.total, self.done = total, 0
        self.active = total > 0 and sys.stderr.isatty()

    def step(self) -> None:
        self.done += 1
        if self.active:
            width = 30
            filled = width * self.done // self.total
            sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} pages")
            sys.stderr.flush()

    def close(self) -> None:
        if self.active:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


def cmd_scan(args: argparse.Namespace) -> int:
    root = Path(args.dir)
    if not root.is_dir():
        raise InputError(f"{args.dir}: not a directory")
    results: list[Scanned] = []
    progress = Progress(0)

    def on_threads(function: Callable[[str], dict[str, Any]], paths: list[str]) -> Iterator[dict[str, Any]]:
        nonlocal progress
        progress = Progress(len(paths))
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for summary in pool.map(function, paths):
                progress.step()
                yield summary

    try:
        results = [scanned(root, s) for s in scan(root, map=on_threads)]
    finally:
        progress.close()
    pages = [r for r in results if r.error is None]
    failures = [r for r in results if r.error is not None]
    totals: Counter[str] = Counter()
    for r in pages:
        totals.update(r.classes)
    totals_sorted = dict(sorted(totals.items()))
    if args.json:
        emit_json(
            {
                "pages": [
                    {"path": r.path, "age": r.age, "page": r.page, "objects": r.objects, "classes": r.classes}
                    for r in pages
                ],
                "totals": totals_sorted,
                "failures": [{"path": r.path, "error": r.error} for r in failures],
            }
        )
    else:
        lines = table(
            [[shown(r.path), shown(r.age), shown(r.page), str(r.objects)] for r in pages],
            ["path", "age", "page", "objects"],
            right={3},
        )
        for r in pages:
            if r.classes:
                lines += ["", shown(r.path)] + [
                    "  " + line for line in table([[n, str(c)] for n, c in r.classes.items()], right={1})
                ]
        lines += ["", f"totals: {len(pages)} pages, {sum(r.objects for r in pages)} objects"]
        lines += ["  " + line for line in table([[n, str(c)] for n, c in totals_sorted.items()], right={1})]
        if failures:
            lines += ["", f"failures: {len(failures)}"]
            lines += ["  " + line for line in table([[shown(r.path), shown(r.error)] for r in failures])]
        emit(lines)
    for r in failures:
        error_line(r.error)
    return 1 if failures else 0


# --- the parser ---


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # one line, no usage block
        error_line(message)
        sys.exit(2)


def jobs(text: str) -> int:
    try:
        n = int(text)
    except ValueError:
        n = 0
    if n < 1:
        raise argparse.ArgumentTypeError(f"not a positive number of jobs: {text!r}")
    return n


def texture_format(text: str) -> str:
    if text not in ("dds", "png"):
        raise argparse.ArgumentTypeError(f"not an image format: {text!r} (dds or png)")
    return text


def version_text() -> str:
    version = getattr(tessaly, "__version__", None)
    if version is None:
        try:
            version = importlib.metadata.version("tessaly")
        except importlib.metadata.PackageNotFoundError:
            version = "unknown"
    return f"{PROG} {version}"


def build_parser() -> argparse.ArgumentParser:
    parser = Parser(prog=PROG, description="Inspect, search, extract and export Plasma data files.")
    parser.add_argument("--version", action="version", version=version_text())
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=Parser, required=True)
    common = Parser(add_help=False)
    common.add_argument("--json", action="store_true", help="one JSON document on stdout")

    def filters(p: argparse.ArgumentParser) -> None:
        p.add_argument("--class", dest="class_filter", action="append", metavar="C", help="class name or id")
        p.add_argument("--name", metavar="GLOB", help="object names matching GLOB")

    p = commands.add_parser("info", parents=[common], help="a page's header and object count per class")
    p.add_argument("page", metavar="PAGE")
    p.set_defaults(run=cmd_info)

    p = commands.add_parser("ls", parents=[common], help="a page's objects, one a line")
    p.add_argument("page", metavar="PAGE")
    filters(p)
    p.set_defaults(run=cmd_ls)

    p = commands.add_parser("show", parents=[common], help="the typed views of a page's objects")
    p.add_argument("page", metavar="PAGE")
    filters(p)
    p.set_defaults(run=cmd_show)

    p = commands.add_parser("extract", parents=[common], help="write objects' bytes and textures to OUTDIR")
    p.add_argument("page", metavar="PAGE")
    p.add_argument("outdir", metavar="OUTDIR")
    filters(p)
    p.add_argument("--textures", type=texture_format, metavar="dds|png", help="also write each mipmap as an image")
    p.set_defaults(run=cmd_extract)

    p = commands.add_parser("age", parents=[common], help="an age's settings and pages")
    p.add_argument("agefile", metavar="AGEFILE")
    p.add_argument("--dat", metavar="DIR", help="look for the page files in DIR")
    p.set_defaults(run=cmd_age)

    p = commands.add_parser("sdl", parents=[common], help="state descriptors of a .sdl file or a directory")
    p.add_argument("path", metavar="PATH")
    p.add_argument("descriptor", metavar="NAME", nargs="?")
    p.add_argument("version_number", metavar="VERSION", nargs="?")
    p.set_defaults(run=cmd_sdl)

    p = commands.add_parser("scan", parents=[common], help="every .prp below DIR, read in parallel")
    p.add_argument("dir", metavar="DIR")
    p.add_argument("--jobs", type=jobs, default=os.cpu_count() or 1, metavar="N", help="threads (default: cores)")
    p.set_defaults(run=cmd_scan)

    view.add_parser(commands, sys.modules[__name__])
    return parser


def main(argv: list[str] | None = None) -> int:
    try:
        args = build_parser().parse_args(argv)
        return args.run(args)
    except UsageError as err:
        error_line(str(err))
        return 2
    except InputError as err:
        error_line(str(err))
        return 1
    except BrokenPipeError:
        # The reader went away (`tessaly ls PAGE | head`): say nothing more.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    except KeyboardInterrupt:
        return 130
    except (Exception, tessaly.InternalError) as err:
        error_line(f"internal error: {message_of(err)}")
        return 1
