"""Builds logic objects byte for byte, for tests, samples and benchmarks:
stored messages, responder modifiers with their states and commands, and
Python file modifiers with their parameters.

A responder also reports where each stored part ends and what a cut inside
that part gives (the end-of-data error or an early stop), so that truncation
tests know the outcome of every cut."""

from __future__ import annotations

import struct
from dataclasses import dataclass, field

from tessaly_testing.objects import PYTHON_FILE_MOD, RESPONDER, SCENE_OBJECT, Ref, Synched, key
from tessaly_testing.packing import f32, i32, safe_string, u8, u16, u32

ANIMATION_MOD, SOUND, CAMERA_MOD, SIMULATION_INTERFACE, AVATAR_ANIM, SOFT_VOLUME = (
    0x006D, 0x0096, 0x009B, 0x001C, 0x00F1, 0x0088,
)  # fmt: skip

# Command classes a responder knows, by class id.
ANIM_CMD, CAMERA, TIMER_CALLBACK, ENABLE, SOUND_MSG, NOTIFY = 0x0206, 0x020A, 0x024F, 0x0254, 0x025A, 0x02ED
RESPONDER_ENABLE, RESPONDER_MSG, ONE_SHOT, AG_CMD, EXCLUDE_REGION = 0x0302, 0x0306, 0x0307, 0x0332, 0x0335
ARMATURE_EFFECT_STATE, SUB_WORLD, SIM_SUPPRESS = 0x0393, 0x03BF, 0x0453


@dataclass
class Msg:
    """A message start: sender, receivers, then 12 bytes no reader looks at."""

    sender: Ref | None = None
    receivers: list[Ref | None] = field(default_factory=list)
    tail: bytes = bytes(12)

    def encode(self) -> bytes:
        return key(self.sender) + u32(len(self.receivers)) + b"".join(key(r) for r in self.receivers) + self.tail


def callback(class_index: int, msg: Msg | None = None) -> bytes:
    """One event callback: a negative class index stands alone, any other is
    followed by a callback message and its 12 bytes."""
    out = struct.pack("<h", class_index)
    if class_index >= 0:
        out += (msg or Msg()).encode() + bytes(12)
    return out


def with_callbacks(msg: Msg, callbacks: list[bytes] = ()) -> bytes:
    return msg.encode() + u32(len(callbacks)) + b"".join(callbacks)


def bit_vector(*words: int) -> bytes:
    return u32(len(words)) + b"".join(u32(w) for w in words)


def one_shots(*entries: tuple[str, Ref | None, int]) -> bytes:
    return u32(len(entries)) + b"".join(safe_string(t) + key(r) + u16(v) for t, r, v in entries)


def events(*stored: tuple[int, bytes]) -> bytes:
    """A notify message's event list: each event's type and the body stored after it."""
    return u32(len(stored)) + b"".join(i32(t) + body for t, body in stored)


@dataclass
class Cmd:
    class_id: int
    message: bytes
    trailing: int = 0


@dataclass
class State:
    commands: list[Cmd] = field(default_factory=list)
    byte_1: int = 0
    byte_2: int = 0
    pairs: list[tuple[int, int]] = field(default_factory=list)
    command_count: int | None = None  # None: the number of commands


@dataclass(frozen=True)
class Cut:
    """What keeping only the bytes before a cut gives: the end-of-data error,
    or an early stop with `states` states, the last holding `commands` commands."""

    stops: bool = False
    states: int = 0
    commands: int = 0


@dataclass
class Responder:
    self_key: Ref | None
    states: list[State] = field(default_factory=list)
    cur_state: int = 0
    enabled: int = 1
    last_byte: int = 0
    synched: Synched = field(default_factory=Synched)
    preamble: bytes | None = None  # raw bytes in place of `synched`
    flag_words: tuple[int, ...] = ()
    state_count: int | None = None  # None: the number of states
    tail: bytes = b""
    prefix: int = RESPONDER

    def encode(self) -> bytes:
        return self.encode_with_parts()[0]

    def encode_with_parts(self) -> tuple[bytes, list[tuple[int, Cut]]]:
        """The bytes, and each stored part's end offset with what a cut inside it gives."""
        out = bytearray(u16(self.prefix) + key(self.self_key))
        out += self.synched.encode() if self.preamble is None else self.preamble
        out += bit_vector(*self.flag_words) + u8(len(self.states) if self.state_count is None else self.state_count)
        parts = [(len(out), Cut())]
        for s, state in enumerate(self.states):
            count = len(state.commands) if state.command_count is None else state.command_count
            out += u8(state.byte_1) + u8(state.byte_2) + u8(count)
            parts.append((len(out), Cut()))
            for c, cmd in enumerate(state.commands):
                out += u16(cmd.class_id) + cmd.message
                parts.append((len(out), Cut(True, s + 1, c)))
                out += u8(cmd.trailing)
                parts.append((len(out), Cut()))
            out += u8(len(state.pairs)) + b"".join(u8(a) + u8(b) for a, b in state.pairs)
            parts.append((len(out), Cut()))
        out += u8(self.cur_state) + u8(self.enabled) + u8(self.last_byte)
        parts.append((len(out), Cut()))
        return bytes(out) + self.tail, parts


def cut_outcome(parts: list[tuple[int, Cut]], length: int) -> Cut | None:
    """What the first `length` bytes give; None past the last part."""
    for end, cut in parts:
        if length < end:
            return cut
    return None


@dataclass
class Param:
    id: int
    type_code: int
    value: bytes = b""


def param_int(v: int) -> bytes:
    return i32(v)


def param_string(text: str | bytes, last: int = 0) -> bytes:
    """A counted text; the count covers one last byte that readers skip."""
    body = text.encode() if isinstance(text, str) else text
    return u32(len(body) + 1) + body + u8(last)


@dataclass
class PythonFileMod:
    self_key: Ref | None
    python_file: str = ""
    receivers: list[Ref | None] = field(default_factory=list)
    params: list[Param] = field(default_factory=list)
    synched: Synched = field(default_factory=Synched)
    preamble: bytes | None = None  # raw bytes in place of `synched`
    flag_words: tuple[int, ...] = ()
    tail: bytes = b""
    prefix: int = PYTHON_FILE_MOD

    def encode(self) -> bytes:
        out = u16(self.prefix) + key(self.self_key)
        out += self.synched.encode() if self.preamble is None else self.preamble
        out += bit_vector(*self.flag_words) + safe_string(self.python_file)
        out += u32(len(self.receivers)) + b"".join(key(r) for r in self.receivers)
        out += u32(len(self.params))
        out += b"".join(u32(p.id) + struct.pack("<i", p.type_code) + p.value for p in self.params)
        return out + self.tail


# --- realistic objects ------------------------------------------------------------------------------------

DOOR_RESPONDER = Ref("RespDoorOpen", RESPONDER, 50)
DOOR_PYTHON = Ref("cPythDoor", PYTHON_FILE_MOD, 51)
AVATAR = Ref("Avatar", SCENE_OBJECT, 52)
DOOR_ANIM = Ref("DoorAnim", ANIMATION_MOD, 53)
DOOR_SOUND = Ref("DoorCreak", SOUND, 54)
DOOR_COLLIDER = Ref("DoorCollider", SIMULATION_INTERFACE, 55)


def every_command() -> list[Cmd]:
    """One command of each of the fourteen classes, as a door's responder stores them."""
    return [
        Cmd(NOTIFY, Msg(DOOR_RESPONDER, [DOOR_PYTHON]).encode() + bytes(12)
            + events((1, b"\x01\x00"), (2, bytes(13)), (3, bytes(5)), (7, b"\x00\x00"), (8, f32(1.0)), (9, u32(3))), 1),
        Cmd(ONE_SHOT, Msg(DOOR_RESPONDER, [AVATAR]).encode()
            + one_shots(("DoorPush", Ref("DoorMarker", SCENE_OBJECT, 56), 1), ("", None, 0)), 0),
        Cmd(AG_CMD, Msg(DOOR_RESPONDER, [Ref("AvatarBrain", AVATAR_ANIM, 57)]).encode() + bit_vector(0x3)
            + bytes(16) + safe_string("DoorPush"), 0),
        Cmd(ANIM_CMD, with_callbacks(Msg(DOOR_RESPONDER, [DOOR_ANIM]),
                                     [callback(TIMER_CALLBACK, Msg(receivers=[DOOR_RESPONDER])), callback(-1)])
            + bit_vector(0x6, 0) + bytes(28) + safe_string("DoorOpen") + safe_string(""), 0),
        Cmd(SOUND_MSG, with_callbacks(Msg(DOOR_RESPONDER, [DOOR_SOUND])) + bit_vector(0x11) + bytes(30) + u32(0)
            + bytes(13), 0),
        Cmd(TIMER_CALLBACK, Msg(DOOR_RESPONDER, [DOOR_RESPONDER]).encode() + u32(1) + f32(2.5), 0),
        Cmd(ENABLE, Msg(DOOR_RESPONDER, [DOOR_COLLIDER]).encode() + bit_vector(0x4) + bit_vector(0x1, 0x2), 0),
        Cmd(SIM_SUPPRESS, Msg(DOOR_RESPONDER, [DOOR_COLLIDER]).encode() + u8(1), 0),
        Cmd(EXCLUDE_REGION, Msg(DOOR_RESPONDER, [Ref("DoorExclude", SOFT_VOLUME, 58)]).encode() + u8(1) + f32(0.0), 0),
        Cmd(CAMERA, Msg(DOOR_RESPONDER, [Ref("DoorCam", CAMERA_MOD, 59)]).encode() + bit_vector(0x1) + bytes(9)
            + key(Ref("DoorCam", CAMERA_MOD, 59)) + key(None) + bytes(45), 0),
        Cmd(ARMATURE_EFFECT_STATE, Msg(DOOR_RESPONDER, [AVATAR]).encode() + u8(1) + u8(0), 0),
        Cmd(SUB_WORLD, Msg(DOOR_RESPONDER, [AVATAR]).encode() + key(None), 0),
        Cmd(RESPONDER_ENABLE, Msg(DOOR_RESPONDER, [Ref("RespDoorClose", RESPONDER, 60)]).encode() + u8(1), 0),
        Cmd(RESPONDER_MSG, Msg(DOOR_RESPONDER, [Ref("RespDoorClose", RESPONDER, 60)]).encode(), 0),
    ]  # fmt: skip


def door_responder(**changes) -> Responder:
    """A door's responder: open, play, settle and a last state that only waits;
    every command class is used once."""
    commands = every_command()
    fields = dict(
        self_key=DOOR_RESPONDER,
        states=[
            State(commands[0:5], 1, 0, [(0, 1)]),
            State(commands[5:10], 2, 1, [(1, 2)]),
            State(commands[10:14], 0, 2, [(2, 0), (2, 3)]),
            State([], 0, 3),
        ],
        cur_state=2,
        enabled=1,
        last_byte=0,
        synched=Synched(0x40, second=["mState"]),
        flag_words=(0x1,),
    )
    fields.update(changes)
    return Responder(**fields)


# The door's script parameters: one of every type code the format knows.
SCRIPT_PARAMS = [
    (Param(1, 1, param_int(-7)), "-7", "Int(-7)"),
    (Param(2, 2, f32(0.1)), "0.1", "Float(0.1)"),
    (Param(3, 3, u32(1)), "true", "Bool(true)"),
    (Param(4, 4, param_string("Door is locked")), "Door is locked", 'String("Door is locked")'),
    (Param(5, 5, key(Ref("DoorActivator", 0x00A7, 61))), "DoorActivator",
     'Key(Some(Uoid(S:0x10021 F:0x0 T:0x00a7 I:61 N:"DoorActivator" C:[0,0])))'),
    (Param(6, 6, key(AVATAR)), "Avatar", 'Key(Some(Uoid(S:0x10021 F:0x0 T:0x0001 I:52 N:"Avatar" C:[0,0])))'),
    (Param(7, 7, key(Ref("DoorMtl", 0x0007, 62))), "DoorMtl",
     'Key(Some(Uoid(S:0x10021 F:0x0 T:0x0007 I:62 N:"DoorMtl" C:[0,0])))'),
    (Param(8, 8, key(DOOR_RESPONDER)), "RespDoorOpen",
     'Key(Some(Uoid(S:0x10021 F:0x0 T:0x007c I:50 N:"RespDoorOpen" C:[0,0])))'),
    (Param(9, 9, key(None)), "None", "Key(None)"),
    (Param(10, 10, key(Ref("DoorSpawn", SCENE_OBJECT, 63, clone=(2, 77)))), "DoorSpawn",
     'Key(Some(Uoid(S:0x10021 F:0x0 T:0x0001 I:63 N:"DoorSpawn" C:[77,2])))'),
    (Param(11, 11, key(Ref("xDoorVar", 0x00A2, 64, location_flags=4))), "xDoorVar",
     'Key(Some(Uoid(S:0x10021 F:0x4 T:0x00a2 I:64 N:"xDoorVar" C:[0,0])))'),
    (Param(12, 12, key(Ref("DoorAnimGrp", 0x0101, 65, load_mask=0x12))), "DoorAnimGrp",
     'Key(Some(Uoid(S:0x10021 F:0x0 T:0x0101 I:65 N:"DoorAnimGrp" C:[0,0])))'),
    (Param(13, 13, param_string("kDoorState")), "kDoorState", 'String("kDoorState")'),
] + [
    (Param(code, code, key(Ref(f"DoorKey{code}", 0x0001, 100 + code, location_sequence=0))), f"DoorKey{code}",
     f'Key(Some(Uoid(S:0x0 F:0x0 T:0x0001 I:{100 + code} N:"DoorKey{code}" C:[0,0])))')
    for code in range(14, 24)
] + [
    (Param(24, 24), "None", "None"),
]  # fmt: skip


def door_script(**changes) -> PythonFileMod:
    """The door's Python file modifier: its script, the responder and the
    python object as receivers (one null between them), and every parameter type."""
    fields = dict(
        self_key=DOOR_PYTHON,
        python_file="xDoor",
        receivers=[DOOR_RESPONDER, None, Ref("cPythDoorLock", PYTHON_FILE_MOD, 66)],
        params=[p for p, _, _ in SCRIPT_PARAMS],
        synched=Synched(0x10, first=["kTakeOver"]),
        flag_words=(0x0, 0x8),
    )
    fields.update(changes)
    return PythonFileMod(**fields)
