"""Scene objects, textures, materials, layers and sounds, each decoded whole into a record of plain values
when its view is made, as a Python library offering every attribute of the module's views would."""

from __future__ import annotations

import struct
from dataclasses import dataclass

from .reading import Uoid, as_f32, fixed, i16, quoted, read_string, read_uoid, u16, u32
from .scene import mipmap_fields


@dataclass(slots=True)
class Synched:
    flags: int
    first: list[str]
    second: list[str]


def read_strings(data: bytes, p: int) -> tuple[list[str], int]:
    (count,) = u16(data, p)
    p += 2
    out = []
    for _ in range(count):
        text, p = read_string(data, p)
        out.append(text)
    return out, p


def read_synched(data: bytes, p: int) -> tuple[Synched, int]:
    """The synched preamble whole: its flags, and the string lists its bits 0x10 and 0x40 announce."""
    (flags,) = u32(data, p)
    p += 4
    first: list[str] = []
    second: list[str] = []
    if flags & 0x10:
        first, p = read_strings(data, p)
    if flags & 0x40:
        second, p = read_strings(data, p)
    return Synched(flags, first, second), p


def read_uoids(data: bytes, p: int) -> tuple[list[Uoid | None], int]:
    """A counted list of key references, null ones kept as None."""
    (count,) = u32(data, p)
    p += 4
    out = []
    for _ in range(count):
        key, p = read_uoid(data, p)
        out.append(key)
    return out, p


def name_of(key: Uoid | None) -> str:
    return "" if key is None else key.name


@dataclass(slots=True, repr=False)
class SceneObject:
    key: Uoid | None
    synched: Synched
    draw_interface: Uoid | None
    sim_interface: Uoid | None
    coord_interface: Uoid | None
    audio_interface: Uoid | None
    generic_interfaces: list[Uoid | None]
    modifiers: list[Uoid | None]
    scene_node: Uoid | None

    @property
    def name(self) -> str:
        return name_of(self.key)

    @property
    def draw_interface_names(self) -> list[str]:
        return [] if self.draw_interface is None else [self.draw_interface.name]

    @property
    def coord_interface_name(self) -> str | None:
        return None if self.coord_interface is None else self.coord_interface.name

    @property
    def modifier_names(self) -> list[str]:
        return [m.name for m in self.modifiers if m is not None]

    def __repr__(self) -> str:
        return (f"SceneObject('{self.name}', {len(self.draw_interface_names)} drawables, "
                f"{len(self.modifier_names)} modifiers)")  # fmt: skip


def scene_object(data: bytes) -> SceneObject:
    key, p = read_uoid(data, 2)
    synched, p = read_synched(data, p)
    interfaces = []
    for _ in range(4):  # draw, simulation, coordinate, audio
        interface, p = read_uoid(data, p)
        interfaces.append(interface)
    generic, p = read_uoids(data, p)
    modifiers, p = read_uoids(data, p)
    node, _ = read_uoid(data, p)
    return SceneObject(key, synched, *interfaces, generic, modifiers, node)


@dataclass(slots=True, repr=False)
class Mipmap:
    key: Uoid | None
    width: int
    height: int
    num_levels: int
    compression_type: int
    dxt_type: int
    total_size: int
    pixel_data: bytes
    levels: list[bytes]  # the image bytes of each level, when they add up to what is stored

    @property
    def name(self) -> str:
        return name_of(self.key)

    def __repr__(self) -> str:
        return (f"Mipmap('{self.name}', {self.width}x{self.height}, {self.num_levels} levels, "
                f"{self.total_size} bytes)")  # fmt: skip


def level_sizes(compression: int, dxt: int, width: int, height: int, levels: int) -> list[int] | None:
    """Each level's byte count for DXT1, DXT5 and 32-bit ARGB textures; None for other formats."""
    if compression == 1 and dxt in (1, 5):
        block = 8 if dxt == 1 else 16
        sizes = [max(1, ((width >> i) + 3) // 4) * max(1, ((height >> i) + 3) // 4) * block for i in range(levels)]
    elif compression == 0 and dxt == 0:
        sizes = [max(1, width >> i) * max(1, height >> i) * 4 for i in range(levels)]
    else:
        return None
    return sizes


def split_levels(pixels: bytes, sizes: list[int] | None) -> list[bytes]:
    if sizes is None or sum(sizes) != len(pixels):
        return []
    view = memoryview(pixels)
    out, p = [], 0
    for size in sizes:
        out.append(bytes(view[p : p + size]))
        p += size
    return out


def mipmap(data: bytes) -> Mipmap:
    key, p = read_uoid(data, 2)
    compression, dxt, width, height, levels, total, pixels = mipmap_fields(data, p)
    return Mipmap(key, width, height, levels, compression, dxt, total, pixels,
                  split_levels(pixels, level_sizes(compression, dxt, width, height, levels)))  # fmt: skip


def check_prefix(data: bytes) -> None:
    if i16(data, 0)[0] < 0:
        raise ValueError("Null creatable")


@dataclass(slots=True, repr=False)
class Material:
    key: Uoid | None
    synched: Synched
    flags: tuple[int, int]
    layers: list[Uoid | None]

    @property
    def layer_names(self) -> list[str]:
        return [k.name for k in self.layers if k is not None]

    def __repr__(self) -> str:
        names = self.layer_names
        return f"Material({len(names)} layers: [{', '.join(quoted(n) for n in names)}])"


def material(data: bytes) -> Material:
    check_prefix(data)
    key, p = read_uoid(data, 2)
    synched, p = read_synched(data, p)
    first, second, count, _ = struct.unpack_from("<4I", data, p)  # two words, the layer count, a count not read
    p += 16
    layers = []
    for _ in range(count):
        layer, p = read_uoid(data, p)
        layers.append(layer)
    return Material(key, synched, (first, second), layers)


@dataclass(slots=True, repr=False)
class Layer:
    key: Uoid | None
    underlay: Uoid | None
    blend_flags: int
    clamp_flags: int
    shade_flags: int
    z_flags: int
    misc_flags: int
    matrix: list[float] | None
    preshade_color: list[float]
    runtime_color: list[float]
    ambient_color: list[float]
    specular_color: list[float]
    uv_source: int
    opacity: float
    lod_bias: float
    specular_power: float
    texture: Uoid | None

    @property
    def name(self) -> str:
        return name_of(self.key)

    @property
    def texture_name(self) -> str | None:
        return None if self.texture is None else self.texture.name

    @property
    def uv_channel(self) -> int:
        return self.uv_source & 0xFF

    def __repr__(self) -> str:
        texture = self.texture_name
        shown = "None" if texture is None else f"Some({quoted(texture)})"
        return f"Layer('{self.name}', texture={shown}, opacity={fixed(self.opacity, 2)})"


def layer(data: bytes) -> Layer:
    check_prefix(data)
    key, p = read_uoid(data, 2)
    _, p = read_synched(data, p)
    underlay, p = read_uoid(data, p)
    words = struct.unpack_from("<5I", data, p)
    p += 20
    matrix = None
    if data[p]:
        matrix = list(struct.unpack_from("<16f", data, p + 1))
        p += 64
    p += 1
    values = struct.unpack_from("<16f", data, p)
    colours = [list(values[i : i + 4]) for i in range(0, 16, 4)]
    uv_source, opacity, lod_bias, specular_power = struct.unpack_from("<I3f", data, p + 64)
    texture, _ = read_uoid(data, p + 80)
    return Layer(key, underlay, *words, matrix, *colours, uv_source, opacity, lod_bias, specular_power, texture)


@dataclass(slots=True, repr=False)
class SoundInfo:
    key: Uoid | None
    max_distance: float
    min_distance: float
    volume: float
    properties: int
    first_reference: Uoid | None
    buffer: Uoid | None

    @property
    def name(self) -> str:
        return name_of(self.key)

    @property
    def sound_file(self) -> str:
        return name_of(self.buffer)

    @property
    def is_3d(self) -> bool:
        return bool(self.properties & 0x01)

    @property
    def looping(self) -> bool:
        return bool(self.properties & 0x04)

    @property
    def auto_start(self) -> bool:
        return bool(self.properties & 0x08)

    def __repr__(self) -> str:
        return (f"SoundInfo('{self.name}', file='{self.sound_file}', vol={fixed(self.volume, 2)}, "
                f"3d={'true' if self.is_3d else 'false'})")  # fmt: skip


def sound(data: bytes) -> SoundInfo:
    key, p = read_uoid(data, 2)
    _, p = read_synched(data, p)
    max_distance, min_distance, _, volume = struct.unpack_from("<iiIf", data, p + 9)
    (properties,) = u32(data, p + 41)
    first, p = read_uoid(data, p + 97)
    buffer, _ = read_uoid(data, p)
    return SoundInfo(key, as_f32(max_distance), as_f32(min_distance), volume, properties, first, buffer)
