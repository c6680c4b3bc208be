"""Responders (every state, every command's message decoded into its fields) and Python file modifiers
(receivers' and parameters' keys whole), each decoded when its view is made."""

from __future__ import annotations

import logging
import struct
from collections.abc import Callable
from dataclasses import dataclass, field

from .eager_scene import name_of, read_uoids
from .logic import PythonParam, python_param, skip_events
from .reading import END_OF_DATA, Uoid, i16, need, read_string, read_uoid, skip_bit_vector, skip_synched, u16, u32

log = logging.getLogger("tessaly.resource.prp")


@dataclass(slots=True)
class OneShotCallback:
    marker: str
    key: Uoid | None
    user: int


@dataclass(slots=True)
class Command:
    class_type: int
    receivers: list[Uoid] = field(default_factory=list)
    notify_receivers: list[Uoid] | None = None
    callbacks: list[OneShotCallback] | None = None
    anim_name: str | None = None
    anim_bits: int | None = None
    sound_bits: int | None = None
    sound_value: int | None = None
    timer_value: int | None = None
    timer_float: float | None = None
    enable_bits: int | None = None
    trailing_byte: int = 0


@dataclass(slots=True)
class State:
    state_byte_1: int
    state_byte_2: int
    commands: list[Command]


def msg_base(data: bytes, p: int, cmd: Command) -> int:
    """The message's start: its sender (dropped) and its receivers, null ones left out."""
    _, p = read_uoid(data, p)
    (count,) = u32(data, p)
    p += 4
    for _ in range(count):
        receiver, p = read_uoid(data, p)
        if receiver is not None:
            cmd.receivers.append(receiver)
    return need(data, p + 12)


def callbacks_after(data: bytes, p: int) -> int:
    """Steps over a message's event callbacks: messages the responder does not keep."""
    (count,) = u32(data, p)
    p += 4
    for _ in range(count):
        (index,) = i16(data, p)
        p += 2
        if index >= 0:
            p = need(data, msg_base(data, p, Command(0)) + 12)
    return p


def first_word(data: bytes, p: int) -> tuple[int, int]:
    """A bit vector's first word (0 when it has none) and where the vector ends."""
    (words,) = u32(data, p)
    end = need(data, p + 4 + 4 * words)
    return (u32(data, p + 4)[0] if words else 0), end


def anim_cmd(data: bytes, p: int, cmd: Command) -> int:
    cmd.anim_bits, p = first_word(data, callbacks_after(data, msg_base(data, p, cmd)))
    cmd.anim_name, p = read_string(data, need(data, p + 28))
    _, p = read_string(data, p)
    return p


def camera(data: bytes, p: int, cmd: Command) -> int:
    p = need(data, skip_bit_vector(data, msg_base(data, p, cmd)) + 9)
    _, p = read_uoid(data, p)
    _, p = read_uoid(data, p)
    return need(data, p + 45)


def timer(data: bytes, p: int, cmd: Command) -> int:
    p = msg_base(data, p, cmd)
    cmd.timer_value, cmd.timer_float = struct.unpack_from("<If", data, p)
    return p + 8


def enable(data: bytes, p: int, cmd: Command) -> int:
    cmd.enable_bits, p = first_word(data, msg_base(data, p, cmd))
    return skip_bit_vector(data, p)


def sound_msg(data: bytes, p: int, cmd: Command) -> int:
    cmd.sound_bits, p = first_word(data, callbacks_after(data, msg_base(data, p, cmd)))
    (cmd.sound_value,) = u32(data, p + 30)
    return need(data, p + 34 + 13)


def notify(data: bytes, p: int, cmd: Command) -> int:
    p = need(data, msg_base(data, p, cmd) + 12)
    cmd.notify_receivers = list(cmd.receivers)
    return skip_events(data, p)


def one_shot(data: bytes, p: int, cmd: Command) -> int:
    p = msg_base(data, p, cmd)
    (count,) = u32(data, p)
    p += 4
    cmd.callbacks = []
    for _ in range(count):
        marker, p = read_string(data, p)
        key, p = read_uoid(data, p)
        (user,) = u16(data, p)
        p += 2
        cmd.callbacks.append(OneShotCallback(marker, key, user))
    return p


def ag_cmd(data: bytes, p: int, cmd: Command) -> int:
    p = need(data, skip_bit_vector(data, msg_base(data, p, cmd)) + 16)
    cmd.anim_name, p = read_string(data, p)
    return p


def sub_world(data: bytes, p: int, cmd: Command) -> int:
    _, p = read_uoid(data, msg_base(data, p, cmd))
    return p


def then_skip(n: int) -> Callable[[bytes, int, Command], int]:
    return lambda data, p, cmd: need(data, msg_base(data, p, cmd) + n)


COMMANDS: dict[int, Callable[[bytes, int, Command], int]] = {
    0x0206: anim_cmd,
    0x020A: camera,
    0x024F: timer,
    0x0254: enable,
    0x025A: sound_msg,
    0x02ED: notify,
    0x0302: then_skip(1),
    0x0306: then_skip(0),
    0x0307: one_shot,
    0x0332: ag_cmd,
    0x0335: then_skip(5),
    0x0393: then_skip(2),
    0x03BF: sub_world,
    0x0453: then_skip(1),
}


def command(data: bytes, p: int) -> tuple[Command, int] | None:
    """A command's message decoded and where it ends, or None when it cannot be read (which ends the states)."""
    try:
        (class_id,) = u16(data, p)
    except struct.error:
        log.debug("Responder cmd parse error: %s", END_OF_DATA)
        return None
    read = COMMANDS.get(class_id)
    if read is None:
        log.debug("Unknown responder command class 0x%04X", class_id)
        return None
    cmd = Command(class_id)
    try:
        return cmd, read(data, p + 2, cmd)
    except (struct.error, IndexError, ValueError):
        log.debug("Responder cmd parse error: %s", END_OF_DATA)
        return None


@dataclass(slots=True, repr=False)
class ResponderMod:
    key: Uoid | None
    states: list[State]
    cur_state: int
    enabled: bool
    last_byte: int

    @property
    def name(self) -> str:
        return name_of(self.key)

    @property
    def num_states(self) -> int:
        return len(self.states)

    def __repr__(self) -> str:
        enabled = "true" if self.enabled else "false"
        return f"ResponderMod('{self.name}', {len(self.states)} states, enabled={enabled})"


def responder(data: bytes) -> ResponderMod:
    key, p = read_uoid(data, 2)
    p = skip_bit_vector(data, skip_synched(data, p))
    count = data[p]
    p += 1
    states: list[State] = []
    for _ in range(count):
        state = State(data[p], data[p + 1], [])
        commands = data[p + 2]
        p += 3
        states.append(state)
        for _ in range(commands):
            read = command(data, p)
            if read is None:
                return ResponderMod(key, states, 0, True, 1)
            cmd, p = read
            cmd.trailing_byte = data[p]
            p += 1
            state.commands.append(cmd)
        p = need(data, p + 1 + 2 * data[p])  # pairs of bytes
    cur_state, enabled, last = data[p], data[p + 1], data[p + 2]
    return ResponderMod(key, states, cur_state, enabled != 0, last)


@dataclass(slots=True, repr=False)
class PythonFileMod:
    key: Uoid | None
    flag_words: tuple[int, ...]
    python_file: str
    receivers: list[Uoid | None]
    params: list[PythonParam]

    @property
    def name(self) -> str:
        return name_of(self.key)

    @property
    def receiver_names(self) -> list[str]:
        return [r.name for r in self.receivers if r is not None]

    def __repr__(self) -> str:
        return f"PythonFileMod('{self.name}', file='{self.python_file}', {len(self.params)} params)"


def python_file_mod(data: bytes) -> PythonFileMod:
    key, p = read_uoid(data, 2)
    p = skip_synched(data, p)
    (count,) = u32(data, p)
    end = need(data, p + 4 + 4 * count)
    words = struct.unpack_from(f"<{count}I", data, p + 4)
    python_file, p = read_string(data, end)
    receivers, p = read_uoids(data, p)
    (count,) = u32(data, p)
    p += 4
    params = []
    for _ in range(count):
        param, p = python_param(data, p)
        params.append(param)
    return PythonFileMod(key, words, python_file, receivers, params)
