"""Physicals decoded whole when their view is made: placement, flags, and the shape's vertices and triangles."""

from __future__ import annotations

import struct
from dataclasses import dataclass

from .eager_scene import name_of
from .physics import BOUNDS, CONVEX, COOKED, GROUPS, PLAIN, TRIANGLES, cooked_hull, cooked_mesh
from .reading import Uoid, fixed, need, read_uoid, skip_bit_vector, skip_synched, u32

Triple = tuple[float, float, float]


@dataclass(slots=True, repr=False)
class PhysicalData:
    key: Uoid | None
    mass: float
    friction: float
    restitution: float
    bounds_type: str
    group: str
    flags32: int
    flags16: int
    position: list[float]
    rotation: list[float]
    radius: float | None
    extents: list[float] | None
    offset: list[float] | None
    vertices: list[Triple]
    indices: list[tuple[int, int, int]]  # one vertex triple per triangle

    @property
    def name(self) -> str:
        return name_of(self.key)

    @property
    def num_verts(self) -> int:
        return len(self.vertices)

    @property
    def num_faces(self) -> int:
        return len(self.indices)

    def __repr__(self) -> str:
        return (f"PhysicalData('{self.name}', mass={fixed(self.mass, 1)}, group={self.group}, "
                f"bounds={self.bounds_type}, {len(self.vertices)} verts)")  # fmt: skip


def vertices_at(data: bytes, p: int, count: int) -> list[Triple]:
    end = need(data, p + 12 * count)
    return list(struct.iter_unpack("<3f", memoryview(data)[p:end]))


def triangles_at(data: bytes, p: int, count: int, width: int) -> list[tuple[int, int, int]]:
    end = need(data, p + 3 * width * count)
    stored = memoryview(data)[p:end]
    if width == 1:
        it = iter(stored)
        return list(zip(it, it, it, strict=True))
    return list(struct.iter_unpack("<3H" if width == 2 else "<3I", stored))


def shape(data: bytes, p: int, hull: bool) -> tuple[list[Triple], list[tuple[int, int, int]]]:
    """A hull's or mesh's vertices and triangles at `p`; a cooked form's other tables are checked and stepped over."""
    (magic,) = u32(data, p)
    if magic == PLAIN:
        (nv,) = u32(data, p + 4)
        vertices = vertices_at(data, p + 8, nv)
        if hull:
            return vertices, []
        (nt,) = u32(data, p + 8 + 12 * nv)
        return vertices, triangles_at(data, p + 12 + 12 * nv, nt, 4)
    if magic == COOKED:
        (tag,) = u32(data, p + 4)
        if tag != (CONVEX if hull else TRIANGLES):
            raise ValueError(f"Expected {'CVXM' if hull else 'MESH'}, got {list(data[p + 4 : p + 8])}")
        if hull:
            return vertices_at(data, p + 64, cooked_hull(data, p)), []
        nv, nt = cooked_mesh(data, p)
        (flags,) = u32(data, p + 12)
        width = 1 if flags & 0x08 else 2 if flags & 0x10 else 4
        return vertices_at(data, p + 36, nv), triangles_at(data, p + 36 + 12 * nv, nt, width)
    raise ValueError(f"Unknown mesh magic: {data[p : p + 4].hex()}")


def quaternion(data: bytes, p: int) -> list[float]:
    x, y, z, w = struct.unpack_from("<4f", data, p)
    if x == 0 and y == 0 and z == 0 and w == 0:
        w = 1.0  # an all-zero rotation is the identity
    return [x, y, z, w]


def physical(data: bytes) -> PhysicalData:
    key, p = read_uoid(data, 2)
    p = skip_synched(data, p)
    mass, friction, restitution, bounds, group, flags32, flags16 = struct.unpack_from("<3fBBIH", data, p)
    group_name = "Max" if group > 7 or flags16 == 0x0080 else GROUPS[group]
    if bounds not in BOUNDS:
        raise ValueError(f"Unknown bounds type: {bounds}")
    p += 20
    for _ in range(4):
        _, p = read_uoid(data, p)
    position = list(struct.unpack_from("<3f", data, p))
    rotation = quaternion(data, p + 12)
    p = skip_bit_vector(data, need(data, p + 28))
    radius = extents = offset = None
    vertices: list[Triple] = []
    indices: list[tuple[int, int, int]] = []
    if bounds == 1:  # box: extents and offset
        values = struct.unpack_from("<6f", data, p)
        extents, offset = list(values[:3]), list(values[3:])
    elif bounds == 2:  # sphere: radius and offset
        values = struct.unpack_from("<4f", data, p)
        radius, offset = values[0], list(values[1:])
    else:
        vertices, indices = shape(data, p, bounds == 3)
    return PhysicalData(key, mass, friction, restitution, BOUNDS[bounds], group_name, flags32, flags16,
                        position, rotation, radius, extents, offset, vertices, indices)  # fmt: skip
