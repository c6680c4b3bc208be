"""Builds object bytes byte for byte, for tests, samples and benchmarks: key
references, the synched-object preamble, and the stored layout of scene
objects, mipmaps, materials, layers and sounds.

Each builder is a dataclass whose `encode()` gives the object's bytes (class
prefix included); the defaults describe a plausible object, and every field
the decoders skip can still be set, so tests can show that it is skipped."""

from __future__ import annotations

from dataclasses import dataclass, field

from tessaly_testing.packing import f32, i32, safe_string, u8, u16, u32

SCENE_NODE, SCENE_OBJECT, MIPMAP, LAYER, MATERIAL = 0x0000, 0x0001, 0x0004, 0x0006, 0x0007
AUDIO_INTERFACE, COORDINATE_INTERFACE, DRAW_INTERFACE, SIMULATION_INTERFACE = 0x0011, 0x0015, 0x0016, 0x001C
SOUND_BUFFER, OMNI_LIGHT, RESPONDER, SOFT_VOLUME, STATIC_SOUND, PYTHON_FILE_MOD = (
    0x0029, 0x0056, 0x007C, 0x0088, 0x0096, 0x00A2,
)  # fmt: skip

LOCATION = 0x10021


@dataclass
class Ref:
    """One non-null key reference. The contents flags follow from the fields
    unless `contents` is given."""

    name: str
    class_type: int = 0
    object_id: int = 0
    location_sequence: int = LOCATION
    location_flags: int = 0
    load_mask: int | None = None  # the stored byte; None: no load mask
    clone: tuple[int, int] | None = None  # (clone id, clone player id); None: no clone ids
    non_null: int = 1
    contents: int | None = None
    reserved: int = 0

    def encode(self) -> bytes:
        contents = self.contents
        if contents is None:
            contents = (0x02 if self.load_mask is not None else 0) | (0x01 if self.clone is not None else 0)
        out = u8(self.non_null) + u8(contents) + u32(self.location_sequence) + u16(self.location_flags)
        if contents & 0x02:
            out += u8(self.load_mask or 0)
        out += u16(self.class_type) + u32(self.object_id) + safe_string(self.name)
        if contents & 0x01:
            clone_id, player = self.clone or (0, 0)
            out += u16(clone_id) + u16(self.reserved) + u32(player)
        return out


def key(ref: Ref | None) -> bytes:
    """A key reference; None is the null reference."""
    return b"\x00" if ref is None else ref.encode()


def string_list(texts: list[str]) -> bytes:
    return u16(len(texts)) + b"".join(safe_string(t) for t in texts)


@dataclass
class Synched:
    """The synched-object preamble; each list is stored only when its bit
    (0x10 for the first, 0x40 for the second) is set in `flags`."""

    flags: int = 0
    first: list[str] = field(default_factory=list)
    second: list[str] = field(default_factory=list)

    def encode(self) -> bytes:
        out = u32(self.flags)
        if self.flags & 0x10:
            out += string_list(self.first)
        if self.flags & 0x40:
            out += string_list(self.second)
        return out


@dataclass
class SceneObject:
    self_key: Ref | None
    synched: Synched = field(default_factory=Synched)
    draw: Ref | None = None
    simulation: Ref | None = None
    coordinate: Ref | None = None
    audio: Ref | None = None
    generic: list[Ref | None] = field(default_factory=list)
    modifiers: list[Ref | None] = field(default_factory=list)
    scene_node: Ref | None = None
    prefix: int = SCENE_OBJECT
    tail: bytes = b""

    def encode(self) -> bytes:
        out = u16(self.prefix) + key(self.self_key) + self.synched.encode()
        out += b"".join(key(r) for r in (self.draw, self.simulation, self.coordinate, self.audio))
        for refs in (self.generic, self.modifiers):
            out += u32(len(refs)) + b"".join(key(r) for r in refs)
        return out + key(self.scene_node) + self.tail


@dataclass
class Mipmap:
    """A texture. Compression 1 (block compressed) stores `block_size` before
    its format byte; 0, 2 and 3 store the format byte alone."""

    self_key: Ref | None
    width: int = 0
    height: int = 0
    levels: int = 1
    pixels: bytes = b""
    compression: int = 1
    format: int = 5
    block_size: int = 16
    total_size: int | None = None  # None: the length of `pixels`
    version: int = 2
    pixel_size: int = 32
    space: int = 0
    flags: int = 0x0001
    modified: tuple[int, int] = (0x5F3A1C00, 0x01D9B2E4)
    row_bytes: int | None = None  # None: four bytes per pixel of a row

    def header(self) -> bytes:
        """Everything up to the image bytes."""
        out = u16(MIPMAP) + key(self.self_key)
        out += u8(self.version) + u8(self.pixel_size) + u8(self.space) + u16(self.flags) + u8(self.compression)
        if self.compression == 1:
            out += u8(self.block_size)
        out += u8(self.format) + u32(self.modified[0]) + u32(self.modified[1])
        row_bytes = self.width * 4 if self.row_bytes is None else self.row_bytes
        total = len(self.pixels) if self.total_size is None else self.total_size
        return out + u32(self.width) + u32(self.height) + u32(row_bytes & 0xFFFFFFFF) + u32(total) + u8(self.levels)

    def encode(self) -> bytes:
        return self.header() + self.pixels


def dxt_level_sizes(width: int, height: int, levels: int, block_bytes: int) -> list[int]:
    """Bytes of each level of a block-compressed texture (4x4 pixel blocks)."""
    sizes = []
    for _ in range(levels):
        sizes.append(max(1, (width + 3) // 4) * max(1, (height + 3) // 4) * block_bytes)
        width, height = max(1, width // 2), max(1, height // 2)
    return sizes


@dataclass
class Material:
    self_key: Ref | None
    layers: list[Ref | None] = field(default_factory=list)
    piggybacks: list[Ref | None] = field(default_factory=list)
    synched: Synched = field(default_factory=Synched)
    preamble: bytes | None = None  # raw bytes in place of `synched`
    flag_words: tuple[int, int] = (0, 0x10)
    layer_count: int | None = None  # None: the number of layers
    piggyback_count: int | None = None
    prefix: int = MATERIAL

    def encode(self) -> bytes:
        out = u16(self.prefix) + key(self.self_key)
        out += self.synched.encode() if self.preamble is None else self.preamble
        out += u32(self.flag_words[0]) + u32(self.flag_words[1])
        out += u32(len(self.layers) if self.layer_count is None else self.layer_count)
        out += u32(len(self.piggybacks) if self.piggyback_count is None else self.piggyback_count)
        return out + b"".join(key(r) for r in self.layers) + b"".join(key(r) for r in self.piggybacks)


Color = tuple[float, float, float, float]


@dataclass
class Layer:
    self_key: Ref | None
    texture: Ref | None = None
    synched: Synched = field(default_factory=Synched)
    underlay: Ref | None = None
    blend_flags: int = 0
    clamp_flags: int = 0
    shade_flags: int = 0
    z_flags: int = 0
    misc_flags: int = 0
    matrix: list[float] | None = None  # stored after a flag byte of 1; None: flag byte 0
    matrix_flag: int | None = None  # None: 1 with a matrix, 0 without
    preshade: Color = (0.5, 0.5, 0.5, 1.0)
    runtime: Color = (0.5, 0.5, 0.5, 1.0)
    ambient: Color = (0.0, 0.0, 0.0, 1.0)
    specular: Color = (0.0, 0.0, 0.0, 1.0)
    uv_source: int = 0
    opacity: float = 1.0
    lod_bias: float = -1.0
    specular_power: float = 1.0
    prefix: int = LAYER

    def encode(self) -> bytes:
        out = u16(self.prefix) + key(self.self_key) + self.synched.encode() + key(self.underlay)
        for word in (self.blend_flags, self.clamp_flags, self.shade_flags, self.z_flags, self.misc_flags):
            out += u32(word)
        flag = (1 if self.matrix is not None else 0) if self.matrix_flag is None else self.matrix_flag
        out += u8(flag)
        if flag:
            out += b"".join(f32(v) for v in (self.matrix or [0.0] * 16))
        for color in (self.preshade, self.runtime, self.ambient, self.specular):
            out += b"".join(f32(v) for v in color)
        out += u32(self.uv_source) + f32(self.opacity) + f32(self.lod_bias) + f32(self.specular_power)
        return out + key(self.texture)


@dataclass
class Sound:
    """A sound emitter; `first` is the reference stored before the sound
    buffer reference."""

    self_key: Ref | None
    buffer: Ref | None = None
    first: Ref | None = None
    synched: Synched = field(default_factory=Synched)
    preamble: bytes | None = None  # raw bytes in place of `synched`
    max_distance: int = 0
    min_distance: int = 0
    volume: float = 1.0
    properties: int = 0
    kind: int = 0
    priority: int = 0
    fade_in: bytes = bytes(25)
    fade_out: bytes = bytes(25)
    skipped: bytes = bytes(9)
    outer_volume: int = 0
    middle: bytes = bytes(16)
    tail: bytes = b""
    prefix: int = STATIC_SOUND

    def encode(self) -> bytes:
        out = u16(self.prefix) + key(self.self_key)
        out += self.synched.encode() if self.preamble is None else self.preamble
        out += self.skipped + i32(self.max_distance) + i32(self.min_distance) + i32(self.outer_volume)
        out += f32(self.volume) + self.middle + u32(self.properties) + u8(self.kind) + u8(self.priority)
        out += self.fade_in + self.fade_out
        return out + key(self.first) + key(self.buffer) + self.tail


def fade(length: float, start: float, end: float, kind: int = 0, stop_when_done: int = 0) -> bytes:
    """One stored 25-byte fade description."""
    return f32(length) + f32(start) + f32(end) + u8(kind) + f32(0.0) + u32(stop_when_done) + u32(0)
