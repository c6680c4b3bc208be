"""Responders (every command's message stepped over to reach the last bytes) and Python file modifiers."""

from __future__ import annotations

import logging
import struct
from collections.abc import Callable
from dataclasses import dataclass

from .reading import (
    END_OF_DATA,
    Uoid,
    i16,
    key_name,
    need,
    read_string,
    read_uoid,
    skip_bit_vector,
    skip_key,
    skip_string,
    skip_synched,
    u16,
    u32,
)

log = logging.getLogger("tessaly.resource.prp")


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
    return skip_events(data, need(data, msg_base(data, p) + 12))


def skip_events(data: bytes, p: int) -> int:
    """Past a notify message's counted events, stopping at the first of an unknown type."""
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
