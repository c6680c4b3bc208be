"""`tessaly extract PAGE OUTDIR`: each object's bytes as a file, in a folder per
class; with `--textures`, each mipmap as a DDS or PNG image beside them."""

from __future__ import annotations

import argparse
import io
from pathlib import Path
from typing import Any

import tessaly
from tessaly_cli.errors import InputError, error_line, message_of
from tessaly_cli.options import add_command
from tessaly_cli.output import emit, emit_json, hex_id, shown, table
from tessaly_cli.safe_names import UniqueNames, safe_name
from tessaly_cli.selection import add_filters, load_page, selection


def is_texture(obj: tessaly.PrpObject) -> bool:
    """Whether the object's view is a Mipmap, which `--textures` writes as an image."""
    return tessaly.VIEW_CLASSES.get(obj.class_type) == tessaly.Mipmap.__name__


def texture_format(text: str) -> str:
    if text not in ("dds", "png"):
        raise argparse.ArgumentTypeError(f"not an image format: {text!r} (dds or png)")
    return text


def add_parser(commands: Any) -> argparse.ArgumentParser:
    p = add_command(commands, "extract", "write objects' bytes and textures to OUTDIR")
    p.add_argument("page", metavar="PAGE", help="a .prp file")
    p.add_argument("outdir", metavar="OUTDIR", help="the folder to write into (made if missing)")
    add_filters(p)
    p.add_argument("--textures", type=texture_format, metavar="dds|png", help="also write each mipmap as an image")
    return p


def inside(root: Path, path: Path) -> bool:
    """Whether `path`, its links followed, lies within `root`."""
    return path.resolve().is_relative_to(root.resolve())


def load_pillow():
    try:
        from PIL import Image
    except ImportError:
        raise InputError("PNG output needs Pillow: pip install 'tessaly[images]'") from None
    return Image


def to_png(image, dds: bytes) -> bytes:
    out = io.BytesIO()
    with image.open(io.BytesIO(dds)) as picture:
        picture.save(out, "PNG")
    return out.getvalue()


def run(args: argparse.Namespace) -> int:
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
        class_name = obj.class_name if obj.class_type in tessaly.CLASS_NAMES else hex_id(obj.class_type)
        folder = safe_name(class_name)
        stem = directories.setdefault(folder, UniqueNames()).take(obj.name)
        try:
            if obj.data is None:
                raise InputError("the object's bytes lie outside the page")
            write(obj, folder, stem, ".bin", obj.data)
            if args.textures and is_texture(obj):
                dds = obj.view().to_dds()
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
