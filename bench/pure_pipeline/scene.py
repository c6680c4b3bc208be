"""Scene objects, textures, materials, layers and sounds, decoded into what their views show."""

from __future__ import annotations

import struct
from dataclasses import dataclass

from .reading import as_f32, fixed, i16, key_name, quoted, skip_key, skip_synched, u32


@dataclass(slots=True, repr=False)
class SceneObject:
    name: str
    draw_interface_names: list[str]
    coord_interface_name: str | None
    modifier_names: list[str]

    def __repr__(self) -> str:
        return (f"SceneObject('{self.name}', {len(self.draw_interface_names)} drawables, "
                f"{len(self.modifier_names)} modifiers)")  # fmt: skip


def scene_object(data: bytes) -> SceneObject:
    name, p = key_name(data, 2)
    p = skip_synched(data, p)
    draw, p = key_name(data, p)
    p = skip_key(data, p)  # simulation interface
    coordinate, p = key_name(data, p)
    p = skip_key(data, p)  # audio interface
    (count,) = u32(data, p)
    p += 4
    for _ in range(count):  # generic interfaces
        p = skip_key(data, p)
    (count,) = u32(data, p)
    p += 4
    modifiers = []
    for _ in range(count):
        modifier, p = key_name(data, p)
        if modifier is not None:
            modifiers.append(modifier)
    skip_key(data, p)  # scene node
    return SceneObject(name or "", [] if draw is None else [draw], coordinate, modifiers)


@dataclass(slots=True, repr=False)
class Mipmap:
    name: str
    width: int
    height: int
    num_levels: int
    compression_type: int
    dxt_type: int
    total_size: int
    pixel_data: bytes

    def __repr__(self) -> str:
        return (f"Mipmap('{self.name}', {self.width}x{self.height}, {self.num_levels} levels, "
                f"{self.total_size} bytes)")  # fmt: skip


def mipmap(data: bytes) -> Mipmap:
    name, p = key_name(data, 2)
    compression, dxt, width, height, levels, total, pixels = mipmap_fields(data, p)
    return Mipmap(name or "", width, height, levels, compression, dxt, total, pixels)


def mipmap_fields(data: bytes, p: int) -> tuple[int, int, int, int, int, int, bytes]:
    """A texture's fields after its key: compression, DXT type, size, levels, image size and image."""
    version = data[p]
    if version != 2:
        raise ValueError(f"Unsupported bitmap version: {version}")
    compression = data[p + 5]
    if compression == 1:
        dxt, q = data[p + 7], p + 8
    elif compression in (0, 2, 3):
        dxt, q = data[p + 6], p + 7
    else:
        raise ValueError(f"Unknown compression: {compression}")
    width, height, _, total, levels = struct.unpack_from("<IIIIB", data, q + 8)
    pixels = data[q + 25 : q + 25 + total]
    return compression, dxt, width, height, levels, total, pixels


def check_prefix(data: bytes) -> None:
    if i16(data, 0)[0] < 0:
        raise ValueError("Null creatable")


@dataclass(slots=True, repr=False)
class Material:
    layer_names: list[str]

    def __repr__(self) -> str:
        names = ", ".join(quoted(n) for n in self.layer_names)
        return f"Material({len(self.layer_names)} layers: [{names}])"


def material(data: bytes) -> Material:
    check_prefix(data)
    p = skip_synched(data, skip_key(data, 2))
    _, _, count, _ = struct.unpack_from("<4I", data, p)  # two words, the layer count, a count not read
    p += 16
    layers = []
    for _ in range(count):
        layer, p = key_name(data, p)
        if layer is not None:
            layers.append(layer)
    return Material(layers)


@dataclass(slots=True, repr=False)
class Layer:
    name: str
    texture_name: str | None
    blend_flags: int
    shade_flags: int
    misc_flags: int
    z_flags: int
    uv_channel: int
    opacity: float
    preshade_color: list[float]
    runtime_color: list[float]
    ambient_color: list[float]
    specular_color: list[float]

    def __repr__(self) -> str:
        texture = "None" if self.texture_name is None else f"Some({quoted(self.texture_name)})"
        return f"Layer('{self.name}', texture={texture}, opacity={fixed(self.opacity, 2)})"


def layer(data: bytes) -> Layer:
    check_prefix(data)
    name, p = key_name(data, 2)
    p = skip_key(data, skip_synched(data, p))
    blend, _, shade, z, misc, matrix = struct.unpack_from("<5IB", data, p)
    p += 21 + (64 if matrix else 0)
    colours = struct.unpack_from("<16f", data, p)
    uv_source, opacity = struct.unpack_from("<If", data, p + 64)
    texture, _ = key_name(data, p + 64 + 8 + 8)
    return Layer(name or "", texture, blend, shade, misc, z, uv_source & 0xFF, opacity,
                 list(colours[0:4]), list(colours[4:8]), list(colours[8:12]), list(colours[12:16]))  # fmt: skip


@dataclass(slots=True, repr=False)
class SoundInfo:
    name: str
    sound_file: str
    volume: float
    is_3d: bool
    auto_start: bool
    looping: bool
    min_distance: float
    max_distance: float

    def __repr__(self) -> str:
        return (f"SoundInfo('{self.name}', file='{self.sound_file}', vol={fixed(self.volume, 2)}, "
                f"3d={'true' if self.is_3d else 'false'})")  # fmt: skip


def sound(data: bytes) -> SoundInfo:
    name, p = key_name(data, 2)
    p = skip_synched(data, p)
    max_distance, min_distance, _, volume = struct.unpack_from("<iiIf", data, p + 9)
    (properties,) = u32(data, p + 41)
    p = skip_key(data, p + 97)  # the first reference after the fixed fields
    sound_file, _ = key_name(data, p)
    return SoundInfo(name or "", sound_file or "", volume, bool(properties & 0x01), bool(properties & 0x08),
                     bool(properties & 0x04), as_f32(min_distance), as_f32(max_distance))  # fmt: skip
