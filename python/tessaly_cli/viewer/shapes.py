"""Shapes made from views: collision hulls and meshes as glTF binary, OBJ and the viewer's JSON."""

from __future__ import annotations

import json
import math
import struct
from dataclasses import dataclass

import tessaly


@dataclass
class Shape:
    """Vertices (x, y, z triples) and triangles (vertex index triples; none for a hull)."""

    vertices: list[tuple[float, float, float]]
    triangles: list[tuple[int, int, int]]


def shape_of(physical: tessaly.PhysicalData) -> Shape | None:
    """A physical's hull or mesh, or None for other shapes."""
    vertices = physical.vertices
    if len(vertices) == 0:
        return None
    points = [tuple(v) for v in vertices.tolist()]
    count = len(points)
    triangles = [tuple(t) for t in physical.indices.tolist() if all(i < count for i in t)]
    return Shape(points, triangles)


def bounds(shape: Shape) -> tuple[list[float], list[float]]:
    finite = [v for v in shape.vertices if all(math.isfinite(c) for c in v)] or [(0.0, 0.0, 0.0)]
    return [min(v[i] for v in finite) for i in range(3)], [max(v[i] for v in finite) for i in range(3)]


def shape_json(shape: Shape) -> bytes:
    low, high = bounds(shape)
    clean = [[c if math.isfinite(c) else 0.0 for c in v] for v in shape.vertices]
    document = {"vertices": clean, "triangles": shape.triangles, "min": low, "max": high}
    return json.dumps(document, separators=(",", ":")).encode()


def to_obj(shape: Shape, name: str) -> bytes:
    """Wavefront OBJ: `v` lines, then `f` lines (1-based) for a mesh or one `p` line for a hull."""
    safe = "".join(c if c.isprintable() and not c.isspace() else "_" for c in name) or "shape"
    lines = [f"o {safe}"]
    lines += [f"v {x!r} {y!r} {z!r}" for x, y, z in shape.vertices]
    if shape.triangles:
        lines += [f"f {a + 1} {b + 1} {c + 1}" for a, b, c in shape.triangles]
    else:
        lines.append("p " + " ".join(str(i + 1) for i in range(len(shape.vertices))))
    return ("\n".join(lines) + "\n").encode()


def to_glb(shape: Shape, name: str) -> bytes:
    """glTF 2.0 binary: one mesh of triangles (mode 4), or of points (mode 0) for a hull."""
    low, high = bounds(shape)
    positions = b"".join(struct.pack("<3f", *v) for v in shape.vertices)
    indices = b"".join(struct.pack("<3I", *t) for t in shape.triangles)
    buffer = positions + indices
    views = [{"buffer": 0, "byteOffset": 0, "byteLength": len(positions), "target": 34962}]
    accessors = [
        {"bufferView": 0, "componentType": 5126, "count": len(shape.vertices), "type": "VEC3", "min": low, "max": high}
    ]
    primitive: dict = {"attributes": {"POSITION": 0}, "mode": 4 if shape.triangles else 0}
    if shape.triangles:
        views.append({"buffer": 0, "byteOffset": len(positions), "byteLength": len(indices), "target": 34963})
        accessors.append({"bufferView": 1, "componentType": 5125, "count": 3 * len(shape.triangles), "type": "SCALAR"})
        primitive["indices"] = 1
    document = {
        "asset": {"version": "2.0", "generator": "tessaly"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": name}],
        "meshes": [{"name": name, "primitives": [primitive]}],
        "buffers": [{"byteLength": len(buffer)}],
        "bufferViews": views,
        "accessors": accessors,
    }
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    buffer += b"\0" * (-len(buffer) % 4)
    chunks = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(buffer), b"BIN\0") + buffer
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks
