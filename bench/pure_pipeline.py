"""The page pipeline of bench_mix.py written in plain Python, as its baseline:
load a page, list its objects, decode every object of a viewed class into what
its view shows and take the view's repr, and write the page back, the same
bytes as `PrpFile.to_bytes()`.

It is the reader a Python developer would write for the job: struct over the
page's bytes, one function per class, no C extension. Each decoder reads and
checks every byte the module's view reads, keeps what the view shows (the
lists of names, the parameters' values, a shape's counts), and steps over the
rest, as the module does. Failures raise ValueError (a decoding) or OSError (an
object outside the page) with the module's messages; only what the benchmark's
pages hold is meant to be complete. `differences` holds it to the module.
"""

from __future__ import annotations

import logging
import struct
import unicodedata
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path

END_OF_DATA = "failed to fill whole buffer"
INVERT = bytes(range(255, -1, -1))
log = logging.getLogger("tessaly.resource.prp")

u16 = struct.Struct("<H").unpack_from
i16 = struct.Struct("<h").unpack_from
u32 = struct.Struct("<I").unpack_from


class EndOfData(ValueError):
    def __init__(self) -> None:
        super().__init__(END_OF_DATA)


def need(data: bytes, end: int) -> int:
    """`end`, once sure that the bytes up to it are there."""
    if end > len(data):
        raise EndOfData
    return end


# --- texts


def read_string(data: bytes, p: int) -> tuple[str, int]:
    (word,) = u16(data, p)
    p += 2
    n = word & 0x0FFF
    if n == 0:
        return "", p
    end = need(data, p + n)
    body = data[p:end]
    if word >= 0xF000:
        body = body.translate(INVERT)
    if body[-1] == 0:
        body = body[:-1]
    return body.decode("utf-8", "replace"), end


def skip_string(data: bytes, p: int) -> int:
    (word,) = u16(data, p)
    return need(data, p + 2 + (word & 0x0FFF))


def encode_string(text: str) -> bytes:
    body = text.encode("utf-8")
    return struct.pack("<H", 0xF000 | (len(body) & 0x0FFF)) + body.translate(INVERT)


ESCAPES = {"\\": "\\\\", '"': '\\"', "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}
# Combining marks stand in for all the extending characters: the bench pages' names are ASCII.
HIDDEN = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs", "Mn", "Me"}


def quoted(text: str) -> str:
    """A name as a view's repr quotes it."""
    if text.isascii() and text.isprintable() and "\\" not in text and '"' not in text:
        return f'"{text}"'
    out = []
    for ch in text:
        if ch in ESCAPES:
            out.append(ESCAPES[ch])
        elif ch != " " and unicodedata.category(ch) in HIDDEN:
            out.append(f"\\u{{{ord(ch):x}}}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def fixed(value: float, digits: int) -> str:
    return "NaN" if value != value else f"{value:.{digits}f}"


def as_f32(value: float) -> float:
    return struct.unpack("<f", struct.pack("<f", value))[0]


# --- key references and the synched preamble


@dataclass(slots=True)
class Uoid:
    location_sequence: int
    location_flags: int
    load_mask: tuple[int, int]
    class_type: int
    object_id: int
    name: str
    clone_id: int
    clone_player_id: int


def key_name(data: bytes, p: int) -> tuple[str | None, int]:
    """The name of a key reference (None for a null one) and where it ends."""
    if data[p] == 0:
        return None, p + 1
    contents = data[p + 1]
    # non-null flag, contents, location (6), load mask if any, class type and object id (6)
    name, p = read_string(data, p + (15 if contents & 0x02 else 14))
    return name, need(data, p + 8) if contents & 0x01 else p


def skip_key(data: bytes, p: int) -> int:
    if data[p] == 0:
        return p + 1
    contents = data[p + 1]
    p = skip_string(data, p + (15 if contents & 0x02 else 14))
    return need(data, p + 8) if contents & 0x01 else p


def read_uoid(data: bytes, p: int) -> tuple[Uoid | None, int]:
    if data[p] == 0:
        return None, p + 1
    contents = data[p + 1]
    sequence, flags = struct.unpack_from("<IH", data, p + 2)
    p += 8
    quality = (0xFF, 0xFF)
    if contents & 0x02:
        mask = data[p]
        quality = ((mask >> 4) | 0xF0, (mask & 0x0F) | 0xF0)
        p += 1
    class_type, object_id = struct.unpack_from("<HI", data, p)
    name, p = read_string(data, p + 6)
    clone_id = clone_player_id = 0
    if contents & 0x01:
        clone_id, _, clone_player_id = struct.unpack_from("<HHI", data, p)
        p += 8
    return Uoid(sequence, flags, quality, class_type, object_id, name, clone_id, clone_player_id), p


def skip_synched(data: bytes, p: int) -> int:
    """Steps over the synched preamble: its flags, and the string lists its bits 0x10 and 0x40 announce."""
    (flags,) = u32(data, p)
    p += 4
    for bit in (0x10, 0x40):
        if flags & bit:
            (count,) = u16(data, p)
            p += 2
            for _ in range(count):
                p = skip_string(data, p)
    return p


def skip_bit_vector(data: bytes, p: int) -> int:
    (words,) = u32(data, p)
    return need(data, p + 4 + 4 * words)


# --- the views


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
    return Mipmap(name or "", width, height, levels, compression, dxt, total, pixels)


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


# --- responders: every command's message stepped over to reach the last bytes


def msg_base(data: bytes, p: int) -> int:
    p = skip_key(data, p)  # sender
    (count,) = u32(data, p)
    p += 4
    for _ in range(count):
        p = skip_key(data, p)
    return need(data, p + 12)


def msg_with_callbacks(data: bytes, p: int) -> int:
    p = msg_base(data, p)
    (count,) = u32(data, p)
    p += 4
    for _ in range(count):
        (index,) = i16(data, p)
        p += 2
        if index >= 0:
            p = need(data, msg_base(data, p) + 12)
    return p


def anim_cmd(data: bytes, p: int) -> int:
    p = need(data, skip_bit_vector(data, msg_with_callbacks(data, p)) + 28)
    return skip_string(data, skip_string(data, p))


def camera(data: bytes, p: int) -> int:
    p = need(data, skip_bit_vector(data, msg_base(data, p)) + 9)
    return need(data, skip_key(data, skip_key(data, p)) + 45)


def enable(data: bytes, p: int) -> int:
    return skip_bit_vector(data, skip_bit_vector(data, msg_base(data, p)))


def sound_msg(data: bytes, p: int) -> int:
    return need(data, skip_bit_vector(data, msg_with_callbacks(data, p)) + 30 + 4 + 13)


EVENT_BODY = {1: 2, 2: 13, 3: 5, 7: 2, 8: 4, 9: 4}


def notify(data: bytes, p: int) -> int:
    p = need(data, msg_base(data, p) + 12)
    (count,) = u32(data, p)
    p += 4
    for _ in range(count):
        (event,) = struct.unpack_from("<i", data, p)
        p += 4
        if event not in EVENT_BODY:
            break
        p = need(data, p + EVENT_BODY[event])
    return p


def one_shot(data: bytes, p: int) -> int:
    p = msg_base(data, p)
    (count,) = u32(data, p)
    p += 4
    for _ in range(count):
        p = need(data, skip_key(data, skip_string(data, p)) + 2)
    return p


def ag_cmd(data: bytes, p: int) -> int:
    return skip_string(data, need(data, skip_bit_vector(data, msg_base(data, p)) + 16))


def then_skip(n: int) -> Callable[[bytes, int], int]:
    return lambda data, p: need(data, msg_base(data, p) + n)


COMMANDS: dict[int, Callable[[bytes, int], int]] = {
    0x0206: anim_cmd,
    0x020A: camera,
    0x024F: then_skip(8),  # timer callback: a count and a time
    0x0254: enable,
    0x025A: sound_msg,
    0x02ED: notify,
    0x0302: then_skip(1),
    0x0306: then_skip(0),
    0x0307: one_shot,
    0x0332: ag_cmd,
    0x0335: then_skip(5),
    0x0393: then_skip(2),
    0x03BF: lambda data, p: skip_key(data, msg_base(data, p)),
    0x0453: then_skip(1),
}


def command(data: bytes, p: int) -> int | None:
    """Where a command's message ends, or None when it cannot be read (which ends the states)."""
    try:
        (class_id,) = u16(data, p)
    except struct.error:
        log.debug("Responder cmd parse error: %s", END_OF_DATA)
        return None
    read = COMMANDS.get(class_id)
    if read is None:
        log.debug("Unknown responder command class 0x%04X", class_id)
        return None
    try:
        return read(data, p + 2)
    except (struct.error, IndexError, ValueError):
        log.debug("Responder cmd parse error: %s", END_OF_DATA)
        return None


@dataclass(slots=True, repr=False)
class ResponderMod:
    name: str
    num_states: int
    cur_state: int
    enabled: bool

    def __repr__(self) -> str:
        return f"ResponderMod('{self.name}', {self.num_states} states, enabled={'true' if self.enabled else 'false'})"


def responder(data: bytes) -> ResponderMod:
    name, p = key_name(data, 2)
    p = skip_bit_vector(data, skip_synched(data, p))
    count = data[p]
    p += 1
    for state in range(count):
        commands = data[p + 2]  # after two bytes of the state's own
        p += 3
        for _ in range(commands):
            end = command(data, p)
            if end is None:
                return ResponderMod(name or "", state + 1, 0, True)
            data[end]  # the byte after the message must be there
            p = end + 1
        p = need(data, p + 1 + 2 * data[p])  # pairs of bytes
    cur_state, enabled, _ = data[p], data[p + 1], data[p + 2]
    return ResponderMod(name or "", count, cur_state, enabled != 0)


# --- Python file modifiers


@dataclass(slots=True)
class PythonParam:
    id: int
    kind: str  # Int, Float, Bool, String, Key or None
    value: int | float | bool | str | Uoid | None


@dataclass(slots=True, repr=False)
class PythonFileMod:
    name: str
    python_file: str
    receiver_names: list[str]
    params: list[PythonParam]

    def __repr__(self) -> str:
        return f"PythonFileMod('{self.name}', file='{self.python_file}', {len(self.params)} params)"


def python_param(data: bytes, p: int) -> tuple[PythonParam, int]:
    param_id, code = struct.unpack_from("<Ii", data, p)
    p += 8
    if code == 1:
        return PythonParam(param_id, "Int", struct.unpack_from("<i", data, p)[0]), p + 4
    if code == 2:
        return PythonParam(param_id, "Float", struct.unpack_from("<f", data, p)[0]), p + 4
    if code == 3:
        return PythonParam(param_id, "Bool", u32(data, p)[0] != 0), p + 4
    if code in (4, 13):
        (size,) = u32(data, p)
        p += 4
        end = need(data, p + size)
        text = data[p : end - 1].decode("utf-8", "replace") if size else ""  # the last byte is a terminator
        return PythonParam(param_id, "String", text), end
    if 5 <= code <= 23:
        key, p = read_uoid(data, p)
        return PythonParam(param_id, "Key", key), p
    if code != 24:
        log.warning("Unknown plPythonParameter type %d", code)
    return PythonParam(param_id, "None", None), p


def python_file_mod(data: bytes) -> PythonFileMod:
    name, p = key_name(data, 2)
    p = skip_synched(data, p)
    (flag_words,) = u32(data, p)
    python_file, p = read_string(data, need(data, p + 4 + 4 * flag_words))
    (count,) = u32(data, p)
    p += 4
    receivers = []
    for _ in range(count):
        receiver, p = key_name(data, p)
        if receiver is not None:
            receivers.append(receiver)
    (count,) = u32(data, p)
    p += 4
    params = []
    for _ in range(count):
        param, p = python_param(data, p)
        params.append(param)
    return PythonFileMod(name or "", python_file, receivers, params)


# --- physicals and their shapes' counts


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


# --- the page


@dataclass(slots=True)
class ObjectKey:
    name: str
    object_id: int
    data_offset: int
    data_len: int
    location_sequence: int
    clone_player_id: int
    class_type: int
    location_flags: int
    clone_id: int
    load_mask: int


@dataclass(slots=True)
class Page:
    version: int
    sequence_number: int
    flags: int
    age_name: str
    page_name: str
    major_version: int
    checksum: int
    data_start: int
    index_start: int
    class_versions: list[tuple[int, int]]
    keys: list[ObjectKey]
    type_groups: list[tuple[int, int]]
    data: bytes


def read_key(data: bytes, p: int) -> tuple[ObjectKey, int]:
    contents = data[p]
    sequence, location_flags = struct.unpack_from("<IH", data, p + 1)
    p += 7
    load_mask = 0xFF
    if contents & 0x02:
        load_mask = data[p]
        p += 1
    class_type, object_id = struct.unpack_from("<HI", data, p)
    name, p = read_string(data, p + 6)
    clone_id = clone_player_id = 0
    if contents & 0x01:
        clone_id, _, clone_player_id = struct.unpack_from("<HHI", data, p)
        p += 8
    offset, length = struct.unpack_from("<II", data, p)
    key = ObjectKey(name, object_id, offset, length, sequence, clone_player_id, class_type, location_flags,
                    clone_id, load_mask)  # fmt: skip
    return key, p + 8


def read_index(data: bytes, p: int) -> tuple[list[ObjectKey], list[tuple[int, int]]]:
    keys, groups = [], []
    (count,) = u32(data, p)
    p += 4
    for _ in range(count):
        class_type, length, group_flags, key_count = struct.unpack_from("<HIBI", data, p)
        end = p + 6 + length
        p += 11
        groups.append((class_type, group_flags))
        for _ in range(key_count):
            if p >= end:
                break
            try:
                key, p = read_key(data, p)
            except (struct.error, IndexError, ValueError):
                break  # a key cut short ends its group
            keys.append(key)
        p = end
    return keys, groups


def parse_page(data: bytes) -> Page:
    try:
        version, sequence, flags = struct.unpack_from("<IIH", data, 0)
        if version != 6:
            raise ValueError(f"Unsupported .prp version: {version} (expected 6)")
        age_name, p = read_string(data, 10)
        page_name, p = read_string(data, p)
        major, checksum, data_start, index_start = struct.unpack_from("<HIII", data, p)
        class_versions = []
        if data_start:
            (count,) = u16(data, p + 14)
            pairs = struct.unpack_from(f"<{2 * count}H", data, p + 16)
            class_versions = list(zip(pairs[0::2], pairs[1::2], strict=True))
    except (struct.error, IndexError, ValueError) as error:
        raise OSError("Failed to parse PRP header from bytes") from error
    try:
        keys, groups = read_index(data, index_start)
    except (struct.error, IndexError) as error:
        raise OSError(END_OF_DATA) from error
    return Page(version, sequence, flags, age_name, page_name, major, checksum, data_start, index_start,
                class_versions, keys, groups, data)  # fmt: skip


def load(path: str) -> Page:
    return parse_page(Path(path).read_bytes())


def encode_key(key: ObjectKey) -> bytes:
    contents = (0x02 if key.load_mask != 0xFF else 0) | (0x01 if key.clone_id or key.clone_player_id else 0)
    out = struct.pack("<BIH", contents, key.location_sequence, key.location_flags)
    if contents & 0x02:
        out += bytes((key.load_mask,))
    out += struct.pack("<HI", key.class_type, key.object_id) + encode_string(key.name)
    if contents & 0x01:
        out += struct.pack("<HHI", key.clone_id, 0, key.clone_player_id)
    return out + struct.pack("<II", key.data_offset, key.data_len)


def to_bytes(page: Page) -> bytes:
    """The page written back: its header and index encoded again, its objects' bytes as they were."""
    out = bytearray(struct.pack("<IIH", page.version, page.sequence_number, page.flags))
    out += encode_string(page.age_name) + encode_string(page.page_name)
    out += struct.pack("<HIII", page.major_version, page.checksum, page.data_start, page.index_start)
    if page.data_start:
        out += struct.pack("<H", len(page.class_versions))
        for pair in page.class_versions:
            out += struct.pack("<HH", *pair)
    if page.data_start <= len(page.data) and page.index_start <= len(page.data):
        out += bytes(max(0, page.data_start - len(out)))
        out += page.data[page.data_start : page.index_start]
    by_class: dict[int, list[ObjectKey]] = {}
    for key in page.keys:
        by_class.setdefault(key.class_type, []).append(key)
    out += struct.pack("<I", len(page.type_groups))
    for class_type, group_flags in page.type_groups:
        selected = by_class.get(class_type, [])
        body = b"".join([struct.pack("<BI", group_flags, len(selected)), *map(encode_key, selected)])
        out += struct.pack("<HI", class_type, len(body)) + body
    return bytes(out)


# --- the pipeline

SOUNDS = (0x0049, 0x0084, 0x0096)
VIEWS: dict[int, Callable[[bytes], object]] = {
    0x0001: scene_object,
    0x0004: mipmap,
    0x0006: layer,
    0x0007: material,
    0x003F: physical,
    0x007C: responder,
    0x00A2: python_file_mod,
    **dict.fromkeys(SOUNDS, sound),
}


def view_repr(page: Page, key: ObjectKey) -> str:
    """The repr of an object's view ("None" for a class without one)."""
    decode = VIEWS.get(key.class_type)
    if decode is None:
        return "None"
    end = key.data_offset + key.data_len
    if end > len(page.data):
        raise OSError("Object data not found")
    try:
        return repr(decode(page.data[key.data_offset : end]))
    except (struct.error, IndexError):
        raise EndOfData from None


def pipeline(path: str) -> tuple[list[str], bytes]:
    """Load a page, list it, show every object's view, write it back."""
    page = load(path)
    return [view_repr(page, key) for key in page.keys], to_bytes(page)


# --- holding it to the module

Outcome = str | tuple[str, str]


def outcome(show: Callable[[], str]) -> Outcome:
    """A repr, or how showing it failed: ValueError or OSError and the message."""
    try:
        return show()
    except ValueError as error:
        return "ValueError", str(error)
    except OSError as error:
        return "OSError", str(error)


def differences(path: str, expected: list[Outcome], written: bytes) -> list[str]:
    """Where this pipeline does other work than the module's, given the outcome of
    `repr(o.view())` for each object the module lists and its `to_bytes()`."""
    page = load(path)
    shown = [outcome(lambda k=key: view_repr(page, k)) for key in page.keys]
    problems = [f"{key.name!r}: {mine!r}, the module's {theirs!r}"
                for key, mine, theirs in zip(page.keys, shown, expected, strict=False) if mine != theirs]  # fmt: skip
    if len(shown) != len(expected):
        problems.append(f"{len(shown)} objects listed, the module lists {len(expected)}")
    if to_bytes(page) != written:
        problems.append("the page is written back otherwise than by to_bytes()")
    return problems
