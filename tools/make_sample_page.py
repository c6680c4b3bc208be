"""Writes the sample page that the example script reads: a small age page with
objects of several classes, built byte for byte."""

from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "python"))

from prp_builder import Obj, build_page, u16  # noqa: E402

SCENE_OBJECT, COORDINATE, DRAW, SPANS, MATERIAL, LAYER, MIPMAP = 0x01, 0x15, 0x16, 0x4C, 0x07, 0x06, 0x04


def raw(class_type: int, size: int) -> bytes:
    """Object bytes: the class prefix, then filler standing in for the fields."""
    return u16(class_type) + bytes((i * 7 + class_type) & 0xFF for i in range(size))


def sample_objects() -> list[Obj]:
    objects = []
    for name in ("Door", "Lamp", "Bookshelf", "Fountain"):
        objects.append(Obj(name, SCENE_OBJECT, raw(SCENE_OBJECT, 40)))
        objects.append(Obj(name, COORDINATE, raw(COORDINATE, 140)))
        objects.append(Obj(name, DRAW, raw(DRAW, 30)))
    objects.append(Obj("Courtyard_Spans", SPANS, raw(SPANS, 2048)))
    for name in ("Stone", "Water", "Brass"):
        objects.append(Obj(name, MATERIAL, raw(MATERIAL, 60)))
        objects.append(Obj(name + "_Layer", LAYER, raw(LAYER, 90)))
        objects.append(Obj(name + ".dds", MIPMAP, raw(MIPMAP, 4096)))
    return objects


def main() -> None:
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "sample/sample.prp")
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(build_page(sample_objects(), "Kalamos", "Courtyard", checksum=0x5EED1234))
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
