"""Physicals, with the vertex and face counts of their shapes."""

from __future__ import annotations

import struct
from dataclasses import dataclass

from .reading import fixed, key_name, need, skip_bit_vector, skip_key, skip_synched, u32

GROUPS = ["Static", "AvatarBlocker", "DynamicBlocker", "Avatar", "Dynamic", "Detector", "LOSOnly", "ExcludeRegion"]
BOUNDS = {1: "Box", 2: "Sphere", 3: "Hull", 4: "Proxy", 5: "Explicit"}
PLAIN, COOKED, CONVEX, TRIANGLES = 0x01505348, 0x0153584E, 0x4D585643, 0x4853454D


@dataclass(slots=True, repr=False)
class PhysicalData:
    name: str
    mass: float
    friction: float
    restitution: float
    group: str
    bounds_type: str
    num_verts: int
    num_faces: int

    def __repr__(self) -> str:
        return (f"PhysicalData('{self.name}', mass={fixed(self.mass, 1)}, group={self.group}, "
                f"bounds={self.bounds_type}, {self.num_verts} verts)")  # fmt: skip


def width(maximum: int) -> int:
    return 1 if maximum <= 0xFF else 2 if maximum <= 0xFFFF else 4


def max_dependent_list(data: bytes, p: int, count: int) -> int:
    (maximum,) = u32(data, p)
    return p + 4 + count * width(maximum)


def cooked_suffix(data: bytes, p: int) -> int:
    (length,) = u32(data, p)
    p += 4 + length + 44
    (value,) = struct.unpack_from("<f", data, p)
    return p + 4 + (48 if value > -1.0 else 0)


def cooked_hull(data: bytes, m: int) -> int:
    """The vertex count of a cooked hull whose magic starts at `m`, once every table is stepped over."""
    nv, nt, e, planes, d = struct.unpack_from("<5I", data, m + 40)
    p = need(data, m + 64 + 12 * nv)  # the vertices
    p = max_dependent_list(data, p, 3 * nt)
    p = max_dependent_list(data, p + 2 + 2 * nv + 12 + 36 * planes + d, d)
    p += 8 + 4 * e
    for _ in range(3):
        p = max_dependent_list(data, p, e)
    p += 2 * e
    a, b = struct.unpack_from("<II", data, p + 12)
    p = cooked_suffix(data, max_dependent_list(data, p + 20, a) + b)
    if nv > 32:
        (c,) = u32(data, p + 28)
        p += 32 + 2 * c
    return nv


def cooked_mesh(data: bytes, m: int) -> tuple[int, int]:
    """The vertex and triangle counts of a cooked mesh whose magic starts at `m`."""
    (flags,) = u32(data, m + 12)
    nv, nt = struct.unpack_from("<II", data, m + 28)
    index = 1 if flags & 0x08 else 2 if flags & 0x10 else 4
    p = need(data, m + 36 + 12 * nv + 3 * nt * index)  # vertices and indices
    if flags & 0x01:
        p += 2 * nt
    if flags & 0x02:
        p = max_dependent_list(data, p, nt)
    g, h = struct.unpack_from("<II", data, p)
    p += 8 + (2 * nt if g else 0) + ((nt if h <= 0xFF else 2 * nt) if h else 0)
    p = cooked_suffix(data, p)
    u32(data, p)
    return nv, nt


def shape_counts(data: bytes, p: int, hull: bool) -> tuple[int, int]:
    """The vertex and face counts of a hull's or mesh's shape at `p`, its lists checked and stepped over."""
    (magic,) = u32(data, p)
    if magic == PLAIN:
        (nv,) = u32(data, p + 4)
        p = p + 8 + 12 * nv
        if hull:
            need(data, p)
            return nv, 0
        (nt,) = u32(data, p)
        need(data, p + 4 + 12 * nt)
        return nv, nt
    if magic == COOKED:
        (tag,) = u32(data, p + 4)
        if tag != (CONVEX if hull else TRIANGLES):
            raise ValueError(f"Expected {'CVXM' if hull else 'MESH'}, got {list(data[p + 4 : p + 8])}")
        return (cooked_hull(data, p), 0) if hull else cooked_mesh(data, p)
    raise ValueError(f"Unknown mesh magic: {data[p : p + 4].hex()}")


def physical(data: bytes) -> PhysicalData:
    name, p = key_name(data, 2)
    p = skip_synched(data, p)
    mass, friction, restitution, bounds, group, _, flags16 = struct.unpack_from("<3fBBIH", data, p)
    group_name = "Max" if group > 7 or flags16 == 0x0080 else GROUPS[group]
    if bounds not in BOUNDS:
        raise ValueError(f"Unknown bounds type: {bounds}")
    p += 20
    for _ in range(4):
        p = skip_key(data, p)
    p = skip_bit_vector(data, need(data, p + 12 + 16))  # position and rotation
    if bounds == 1:  # box: extents and offset
        need(data, p + 24)
        counts = (0, 0)
    elif bounds == 2:  # sphere: radius and offset
        need(data, p + 16)
        counts = (0, 0)
    else:
        counts = shape_counts(data, p, bounds == 3)
    return PhysicalData(name or "", mass, friction, restitution, group_name, BOUNDS[bounds], *counts)
