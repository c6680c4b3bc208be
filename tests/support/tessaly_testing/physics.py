"""Builds physicals and their collision shapes byte for byte, for tests,
samples and benchmarks: plain and cooked hulls and meshes with every table
they may carry, the physical around them, and a few realistic physicals.

Table contents in the cooked forms stand in for what the engine stores
there; only their sizes matter to the reader."""

from __future__ import annotations

import math
import struct
from dataclasses import dataclass, field

from tessaly_testing.objects import SCENE_NODE, SCENE_OBJECT, Ref, Synched, key
from tessaly_testing.packing import f32, u8, u16, u32

PHYSICAL = 0x003F
BOX, SPHERE, HULL, PROXY, EXPLICIT = 1, 2, 3, 4, 5
STATIC, AVATAR_BLOCKER, DYNAMIC_BLOCKER, AVATAR, DYNAMIC, DETECTOR, LOS_ONLY, EXCLUDE_REGION = range(8)

PLAIN_MAGIC = b"HSP\x01"
COOKED_MAGIC = b"NXS\x01"

Vec3 = tuple[float, float, float]


def filler(count: int, seed: int) -> bytes:
    return bytes((seed + i * 37) & 0xFF for i in range(count))


def width_for_max(maximum: int) -> int:
    return 1 if maximum <= 0xFF else 2 if maximum <= 0xFFFF else 4


def max_list(count: int, maximum: int, seed: int) -> bytes:
    """A list whose entry width follows from its stored maximum."""
    return u32(maximum) + filler(count * width_for_max(maximum), seed)


def vertices_bytes(vertices: list[Vec3]) -> bytes:
    return struct.pack(f"<{3 * len(vertices)}f", *(c for v in vertices for c in v))


def index_bytes(indices: list[int], width: int) -> bytes:
    code = {1: "B", 2: "H", 4: "I"}[width]
    mask = (1 << (8 * width)) - 1
    return struct.pack(f"<{len(indices)}{code}", *(i & mask for i in indices))


def plain_hull(vertices: list[Vec3]) -> bytes:
    return PLAIN_MAGIC + u32(len(vertices)) + vertices_bytes(vertices)


def plain_mesh(vertices: list[Vec3], indices: list[int]) -> bytes:
    out = PLAIN_MAGIC + u32(len(vertices)) + vertices_bytes(vertices)
    return out + u32(len(indices) // 3) + index_bytes(indices, 4)


@dataclass
class Suffix:
    """The trailer of both cooked forms; a value above -1.0 adds 48 bytes."""

    length: int = 6
    value: float = 0.5

    def encode(self) -> bytes:
        out = u32(self.length) + filler(self.length, 0x11) + filler(44, 0x22) + f32(self.value)
        return out + (filler(48, 0x33) if self.value > -1.0 else b"")


@dataclass
class CookedHull:
    vertices: list[Vec3]
    triangles: int = 4
    edges: int = 6
    polygons: int = 4
    data_bytes: int = 10
    index_max: int = 3
    list_max: int = 300
    list_count: int = 2
    block_bytes: int = 5
    extra_count: int = 7  # stored only for more than 32 vertices
    tag: bytes = b"CVXM"
    suffix: Suffix = field(default_factory=Suffix)

    def encode(self) -> bytes:
        nv, e = len(self.vertices), self.edges
        out = COOKED_MAGIC + self.tag + filler(24, 0x40) + u32(0xDEADBEEF) + u32(0)
        out += b"".join(u32(n) for n in (nv, self.triangles, e, self.polygons, self.data_bytes, 0))
        out += vertices_bytes(self.vertices) + max_list(3 * self.triangles, self.index_max, 0x50)
        out += filler(2 + 2 * nv + 12 + 36 * self.polygons + self.data_bytes, 0x60)
        out += max_list(self.data_bytes, self.list_max, 0x70) + filler(8 + 4 * e, 0x80)
        out += b"".join(max_list(e, m, 0x90) for m in (self.index_max, self.list_max, 70000))
        out += filler(2 * e + 12, 0xA0) + u32(self.list_count) + u32(self.block_bytes)
        out += max_list(self.list_count, self.list_max, 0xB0) + filler(self.block_bytes, 0xC0)
        out += self.suffix.encode()
        if nv > 32:
            out += filler(28, 0xD0) + u32(self.extra_count) + filler(2 * self.extra_count, 0xE0)
        return out


@dataclass
class CookedMesh:
    vertices: list[Vec3]
    indices: list[int]  # three per triangle
    flags: int = 0x10  # 0x08: 1-byte indices, else 0x10: 2-byte, else 4-byte
    remap_max: int = 900  # stored with flags bit 0x02
    pair_table: int = 1  # non-zero: 2 bytes per triangle follow
    table_max: int = 12  # non-zero: 1 or 2 bytes per triangle follow
    last_table: int = 1  # non-zero: 1 byte per triangle ends the blob
    tag: bytes = b"MESH"
    suffix: Suffix = field(default_factory=Suffix)

    @property
    def index_width(self) -> int:
        return 1 if self.flags & 0x08 else 2 if self.flags & 0x10 else 4

    def encode(self) -> bytes:
        nt = len(self.indices) // 3
        out = COOKED_MAGIC + self.tag + u32(1) + u32(self.flags) + filler(12, 0x40)
        out += u32(len(self.vertices)) + u32(nt) + vertices_bytes(self.vertices)
        out += index_bytes(self.indices, self.index_width)
        if self.flags & 0x01:
            out += filler(2 * nt, 0x50)
        if self.flags & 0x02:
            out += max_list(nt, self.remap_max, 0x60)
        out += u32(self.pair_table) + u32(self.table_max)
        if self.pair_table:
            out += filler(2 * nt, 0x70)
        if self.table_max:
            out += filler((1 if self.table_max <= 0xFF else 2) * nt, 0x80)
        out += self.suffix.encode() + u32(self.last_table)
        return out + (filler(nt, 0x90) if self.last_table else b"")


def box_shape(extents: Vec3, offset: Vec3 = (0.0, 0.0, 0.0)) -> bytes:
    return vertices_bytes([extents, offset])


def sphere_shape(radius: float, offset: Vec3 = (0.0, 0.0, 0.0)) -> bytes:
    return f32(radius) + vertices_bytes([offset])


@dataclass
class Physical:
    self_key: Ref | None
    shape: bytes
    bounds: int = BOX
    group: int = STATIC
    mass: float = 0.0
    friction: float = 0.5
    restitution: float = 0.0
    flags32: int = 0
    flags16: int = 0
    synched: Synched = field(default_factory=Synched)
    preamble: bytes | None = None  # raw bytes in place of `synched`
    references: tuple[Ref | None, ...] = (None, None, None, None)
    position: Vec3 = (0.0, 0.0, 0.0)
    rotation: tuple[float, float, float, float] = (0.0, 0.0, 0.0, 1.0)
    bit_vector: list[int] = field(default_factory=list)
    tail: bytes = b""
    prefix: int = PHYSICAL

    def head(self) -> bytes:
        """Everything before the shape."""
        out = u16(self.prefix) + key(self.self_key)
        out += self.synched.encode() if self.preamble is None else self.preamble
        out += f32(self.mass) + f32(self.friction) + f32(self.restitution)
        out += u8(self.bounds) + u8(self.group) + u32(self.flags32) + u16(self.flags16)
        out += b"".join(key(r) for r in self.references)
        out += vertices_bytes([self.position]) + b"".join(f32(v) for v in self.rotation)
        return out + u32(len(self.bit_vector)) + b"".join(u32(w) for w in self.bit_vector)

    def encode(self) -> bytes:
        return self.head() + self.shape + self.tail


# --- realistic shapes and physicals ---------------------------------------------------------------------


def ring(count: int, radius: float, z: float = 0.0) -> list[Vec3]:
    """Points on a circle at height z, rising a little every fourth point."""
    return [
        (radius * math.cos(2 * math.pi * i / count), radius * math.sin(2 * math.pi * i / count), z + 0.25 * (i % 4))
        for i in range(count)
    ]


def grid(columns: int, rows: int, spacing: float = 1.0) -> tuple[list[Vec3], list[int]]:
    """A terrain patch: vertices in rows, two triangles per cell."""
    vertices = [(c * spacing, r * spacing, 0.1 * ((c * 7 + r * 3) % 5)) for r in range(rows) for c in range(columns)]
    indices = []
    for r in range(rows - 1):
        for c in range(columns - 1):
            a = r * columns + c
            indices += [a, a + 1, a + columns, a + 1, a + columns + 1, a + columns]
    return vertices, indices


def owner(name: str, object_id: int) -> tuple[Ref | None, ...]:
    """The references a placed physical stores: its scene object and scene node."""
    return (Ref(name, SCENE_OBJECT, object_id), Ref("Kalamos_District_Courtyard", SCENE_NODE, 1), None, None)


def crate(**changes) -> Physical:
    """A pushable crate: dynamic, box-bounded, resting on the floor."""
    fields = dict(
        self_key=Ref("Crate_Phys", PHYSICAL, 40),
        shape=box_shape((0.5, 0.5, 0.5), (0.0, 0.0, 0.5)),
        bounds=BOX,
        group=DYNAMIC,
        mass=25.0,
        friction=0.6,
        restitution=0.1,
        flags32=0x102,
        flags16=0x0001,
        synched=Synched(0x10, ["kPosition", "kRotation"]),
        references=owner("Crate", 41),
        position=(12.5, -3.0, 0.5),
        rotation=(0.0, 0.0, 0.38268343, 0.92387953),
        bit_vector=[0x4, 0x80000000],
    )
    fields.update(changes)
    return Physical(**fields)


def ball(**changes) -> Physical:
    """A bouncing ball: a light dynamic sphere."""
    fields = dict(
        self_key=Ref("Ball_Phys", PHYSICAL, 42),
        shape=sphere_shape(0.25, (0.0, 0.0, 0.25)),
        bounds=SPHERE,
        group=DYNAMIC,
        mass=0.5,
        friction=0.3,
        restitution=0.8,
        references=owner("Ball", 43),
        position=(2.0, 4.0, 0.25),
    )
    fields.update(changes)
    return Physical(**fields)


def boulder(vertex_count: int = 48, cooked: bool = True, **changes) -> Physical:
    """A static boulder: a convex hull, cooked unless told otherwise."""
    vertices = ring(vertex_count, 1.5, 0.0)
    fields = dict(
        self_key=Ref("Boulder_Phys", PHYSICAL, 44),
        shape=CookedHull(vertices, triangles=2 * vertex_count - 4, edges=3 * vertex_count - 6,
                         polygons=2 * vertex_count - 4, data_bytes=3 * vertex_count).encode()
        if cooked else plain_hull(vertices),
        bounds=HULL,
        group=STATIC,
        friction=0.8,
        references=owner("Boulder", 45),
        position=(-6.0, 3.5, 0.0),
    )  # fmt: skip
    fields.update(changes)
    return Physical(**fields)


def terrain(columns: int = 20, rows: int = 10, flags: int = 0x10, bounds: int = EXPLICIT, **changes) -> Physical:
    """The courtyard floor: a static triangle mesh, cooked with 2-byte indices unless told otherwise."""
    vertices, indices = grid(columns, rows)
    fields = dict(
        self_key=Ref("Courtyard_Floor", PHYSICAL, 46),
        shape=CookedMesh(vertices, indices, flags=flags, remap_max=len(indices) // 3).encode(),
        bounds=bounds,
        group=STATIC,
        friction=0.5,
        references=owner("CourtyardFloor", 47),
    )
    fields.update(changes)
    return Physical(**fields)


def door_blocker(**changes) -> Physical:
    """The doorway's avatar blocker: a proxy mesh, cooked with 1-byte indices."""
    vertices = [(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (2.0, 0.2, 0.0), (0.0, 0.2, 0.0),
                (0.0, 0.0, 3.0), (2.0, 0.0, 3.0), (2.0, 0.2, 3.0), (0.0, 0.2, 3.0)]  # fmt: skip
    indices = [0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6,
               3, 0, 4, 3, 4, 7, 4, 5, 6, 4, 6, 7, 0, 3, 2, 0, 2, 1]  # fmt: skip
    fields = dict(
        self_key=Ref("Door_Blocker", PHYSICAL, 48),
        shape=CookedMesh(vertices, indices, flags=0x18, table_max=0, suffix=Suffix(0, -1.0)).encode(),
        bounds=PROXY,
        group=AVATAR_BLOCKER,
        references=owner("Door", 1),
        position=(0.0, -8.0, 0.0),
    )
    fields.update(changes)
    return Physical(**fields)
