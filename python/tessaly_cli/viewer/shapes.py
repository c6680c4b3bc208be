"""Shapes made from views: collision hulls and meshes as glTF binary, OBJ, the viewer's JSON, and the
binary form the mesh view draws (a hull as its convex surface)."""

from __future__ import annotations

import json
import math
import struct
import sys
from array import array
from dataclasses import dataclass

import tessaly

Point = tuple[float, float, float]


@dataclass
class Shape:
    """Vertices (x, y, z triples) and triangles (vertex index triples; none for a hull)."""

    vertices: list[Point]
    triangles: list[tuple[int, int, int]]


def shape_of(physical: tessaly.PhysicalData) -> Shape | None:
    """A physical's hull or mesh, or None for other shapes."""
    vertices = physical.vertices
    if len(vertices) == 0:
        return None
    points = _points(vertices)
    count = len(points)
    triangles = [t for t in _triples(array("I", physical.indices.tobytes())) if all(i < count for i in t)]
    return Shape(points, triangles)


def _triples[T: (int, float)](flat: array[T]) -> list[tuple[T, T, T]]:
    """The rows of a flat (n, 3) array."""
    return list(zip(flat[0::3], flat[1::3], flat[2::3], strict=True))


def _points(vertices: memoryview) -> list[Point]:
    """A float32 (n, 3) view's rows as points (memoryview's `tolist()` has no type for rows)."""
    return _triples(array("f", vertices.tobytes()))


def convex_hull(points: list[Point]) -> list[tuple[int, int, int]]:
    """The triangles of the convex surface of `points` (indexes into it), each wound counter-clockwise
    seen from outside; none when the points span no volume (fewer than four, or all in one plane).
    Incremental: each point outside the surface so far replaces the faces it sees by a fan from it to
    their horizon. Quadratic, for the hundreds of points a hull holds."""
    finite = [i for i, p in enumerate(points) if all(math.isfinite(c) for c in p)]
    if len(finite) < 4:
        return []
    size = max(max(points[i][k] for i in finite) - min(points[i][k] for i in finite) for k in range(3))
    eps = 1e-9 * size
    first = _simplex(points, finite, eps)
    if first is None:
        return []
    faces = {face: _plane(points, face) for face in first}
    for i in finite:
        seen = [f for f, (normal, offset) in faces.items() if _dot(normal, points[i]) - offset > eps]
        if not seen:
            continue
        edges = {(f[k], f[(k + 1) % 3]) for f in seen for k in range(3)}
        for f in seen:
            del faces[f]
        for a, b in edges:
            if (b, a) not in edges:  # an edge of the horizon: it borders a face that stays
                faces[(a, b, i)] = _plane(points, (a, b, i))
    return list(faces)


def _simplex(points: list[Point], indexes: list[int], eps: float) -> list[tuple[int, int, int]] | None:
    """Four points that span a volume, as the outward faces of their tetrahedron."""
    a = min(indexes, key=lambda i: points[i])
    b = max(indexes, key=lambda i: _length(_sub(points[i], points[a])))
    ab = _sub(points[b], points[a])
    if _length(ab) <= eps:
        return None
    c = max(indexes, key=lambda i: _length(_cross(ab, _sub(points[i], points[a]))))
    normal = _cross(ab, _sub(points[c], points[a]))
    if _length(normal) <= eps * _length(ab):
        return None
    d = max(indexes, key=lambda i: abs(_dot(normal, _sub(points[i], points[a]))))
    if abs(_dot(normal, _sub(points[d], points[a]))) <= eps * _length(normal):
        return None
    if _dot(normal, _sub(points[d], points[a])) > 0:
        b, c = c, b  # so that d lies behind the face a, b, c
    return [(a, b, c), (a, d, b), (b, d, c), (c, d, a)]


def _plane(points: list[Point], face: tuple[int, int, int]) -> tuple[Point, float]:
    p, q, r = (points[i] for i in face)
    n = _cross(_sub(q, p), _sub(r, p))
    length = _length(n) or 1.0
    normal = (n[0] / length, n[1] / length, n[2] / length)
    return normal, _dot(normal, p)


def _sub(p: Point, q: Point) -> Point:
    return (p[0] - q[0], p[1] - q[1], p[2] - q[2])


def _cross(u: Point, v: Point) -> Point:
    return (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])


def _dot(u: Point, v: Point) -> float:
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]


def _length(u: Point) -> float:
    return math.sqrt(_dot(u, u))


def drawn(physical: tessaly.PhysicalData) -> bytes | None:
    """What the mesh view draws, little-endian: the counts of vertices and triangles and whether the
    triangles are a hull's convex surface (three u32), the bounds (six f32: minimum, maximum), the
    vertices (f32 triples), the triangles (u32 triples; those that name no vertex left out)."""
    vertices = physical.vertices
    count = len(vertices)
    if count == 0:
        return None
    flat = array("f", vertices.tobytes())
    indices = array("I", physical.indices.tobytes())
    surface = 0
    if len(indices) == 0:
        indices = array("I", [i for t in convex_hull(_points(vertices)) for i in t])
        surface = 1
    elif max(indices) >= count:
        triples = [indices[k : k + 3] for k in range(0, len(indices) - 2, 3)]
        indices = array("I", [i for t in triples if max(t) < count for i in t])
    if not all(math.isfinite(c) for c in flat):
        flat = array("f", [c if math.isfinite(c) else 0.0 for c in flat])
    low, high = _bounds_of(flat)
    head = struct.pack("<3I6f", count, len(indices) // 3, surface, *low, *high)
    if sys.byteorder == "big":
        flat.byteswap()
        indices.byteswap()
    return head + flat.tobytes() + indices.tobytes()


def summary(physical: tessaly.PhysicalData) -> dict[str, int | list[float]] | None:
    """What the object screen says of a shape: its counts and bounds, without making lists of it."""
    vertices = physical.vertices
    if len(vertices) == 0:
        return None
    low, high = _bounds_of(array("f", vertices.tobytes()))
    return {"vertices": len(vertices), "triangles": len(physical.indices), "min": low, "max": high}


def _bounds_of(flat: array[float]) -> tuple[list[float], list[float]]:
    low, high = [], []
    for k in range(3):
        axis = [c for c in flat[k::3] if math.isfinite(c)] or [0.0]
        low.append(min(axis))
        high.append(max(axis))
    return low, high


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
    primitive: dict[str, object] = {"attributes": {"POSITION": 0}, "mode": 4 if shape.triangles else 0}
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
