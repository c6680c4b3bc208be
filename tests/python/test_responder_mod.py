import logging

import pytest

import tessaly
from tessaly_testing.logic import AVATAR as AVATAR_REF
from tessaly_testing.logic import (
    NOTIFY,
    RESPONDER_MSG,
    Cmd,
    Msg,
    Responder,
    State,
    bit_vector,
    cut_outcome,
    door_responder,
    events,
    every_command,
    one_shots,
    with_callbacks,
)
from tessaly_testing.objects import RESPONDER, Ref, Synched
from tessaly_testing.packing import f32, safe_string, u8, u16, u32
from tessaly_testing.placing import place, place_cuts

END = "failed to fill whole buffer"


def view(responder: Responder | bytes, class_type: int = RESPONDER) -> tessaly.ResponderMod:
    data = responder if isinstance(responder, bytes) else responder.encode()
    return place(data, class_type).as_responder()


def fields(v: tessaly.ResponderMod) -> tuple:
    return v.name, v.num_states, v.cur_state, v.enabled


def test_door_responder():
    v = view(door_responder())
    assert type(v) is tessaly.ResponderMod
    assert fields(v) == ("RespDoorOpen", 4, 2, True)
    assert [type(x) for x in fields(v)] == [str, int, int, bool]
    assert repr(v) == "ResponderMod('RespDoorOpen', 4 states, enabled=true)"


@pytest.mark.parametrize(
    "final, cur_state, enabled, shown",
    [((3, 0, 9), 3, False, "false"), ((3, 2, 9), 3, True, "true"), ((255, 1, 0), 255, True, "true")],
)
def test_no_states_then_final_bytes(final, cur_state, enabled, shown):
    responder = Responder(Ref("Door", RESPONDER), [], *final, tail=b"\xee\xee")
    v = view(responder)
    assert fields(v) == ("Door", 0, cur_state, enabled)
    assert repr(v) == f"ResponderMod('Door', 0 states, enabled={shown})"


def test_repr_of_two_states():
    responder = Responder(Ref("Door", RESPONDER), [State(), State(pairs=[(1, 2)])], 1, 1, 0)
    assert repr(view(responder)) == "ResponderMod('Door', 2 states, enabled=true)"


def test_null_self_key_and_prefix():
    v = view(door_responder(self_key=None, prefix=0x8000))
    assert fields(v) == ("", 4, 2, True)


@pytest.mark.parametrize("class_id", [0x0200, 0x0000, 0xFFFF, 0x0205])
def test_unlisted_class_stops_early(class_id):
    """The first of three states stops at its first command, whatever follows."""
    stop = Cmd(class_id, b"\xff" * 30)
    responder = Responder(Ref("Door", RESPONDER), [State([stop]), State(), State()], 3, 0, 9)
    assert fields(view(responder)) == ("Door", 1, 0, True)


def test_stop_keeps_the_states_before():
    commands = every_command()
    states = [State(commands[:2]), State([commands[2], Cmd(0x0200, b"")]), State()]
    responder = Responder(Ref("Door", RESPONDER), states, 7, 0, 0)
    assert fields(view(responder)) == ("Door", 2, 0, True)


@pytest.mark.parametrize("event_type", [0, 4, 5, 6, 10, -1])
def test_unknown_event_ends_the_event_list(event_type):
    """The list counts three events, but the byte after the second event's type
    is already the command's trailing byte."""
    message = Msg().encode() + bytes(12) + u32(3) + events((1, b"\x00\x00"), (event_type, b""))[4:]
    responder = Responder(Ref("Door", RESPONDER), [State([Cmd(NOTIFY, message, 0xAB)], pairs=[(1, 1)])], 5, 0, 0)
    assert fields(view(responder)) == ("Door", 1, 5, False)


def test_every_cut():
    """Each cut gives the end-of-data error or the early stop of the stored part it falls in."""
    data, parts = door_responder().encode_with_parts()
    for n, obj in enumerate(place_cuts(data, RESPONDER)):
        outcome = cut_outcome(parts, n)
        if outcome is None:
            assert fields(obj.as_responder()) == ("RespDoorOpen", 4, 2, True)
        elif outcome.stops:
            assert fields(obj.as_responder()) == ("RespDoorOpen", outcome.states, 0, True), n
        else:
            with pytest.raises(ValueError) as err:
                obj.as_responder()
            assert err.value.args == (END,), n
    assert sum(1 for _, cut in parts if cut.stops) == 14


@pytest.mark.parametrize(
    "data",
    [
        b"",
        b"\x7c",
        u16(RESPONDER) + u8(0) + u32(0x10) + u16(1),
        u16(RESPONDER) + u8(0) + u32(0) + u32(0xFFFFFFFF),
        u16(RESPONDER) + u8(0) + u32(0) + bit_vector() + u8(255),
        u16(RESPONDER) + u8(0) + u32(0) + bit_vector() + u8(1),
        u16(RESPONDER) + u8(0) + u32(0) + bit_vector() + u8(1) + u8(0) + u8(0) + u8(1) + u16(RESPONDER_MSG) + bytes(17),
        u16(RESPONDER) + u8(0) + u32(0) + bit_vector() + u8(1) + u8(0) + u8(0) + u8(0) + u8(2) + u16(0),
        u16(RESPONDER) + u8(0) + u32(0) + bit_vector() + u8(0) + u8(1) + u8(1),
    ],
    ids=["empty", "one byte", "cut preamble", "bit vector beyond the data", "255 states without bytes",
         "state count 1 then nothing", "no trailing byte", "cut pair list", "cut final bytes"],
)  # fmt: skip
def test_failures(data):
    with pytest.raises(ValueError) as err:
        view(data)
    assert err.value.args == (END,)


@pytest.mark.parametrize(
    "synched",
    [Synched(0x10, ["a", "b"]), Synched(0x40, second=["x"]), Synched(0x20), Synched(0x30, ["a"]),
     Synched(0x60, second=["y", "z"]), Synched(0x70, ["a"], ["b"])],
    ids=lambda s: f"flags 0x{s.flags:02X}",
)  # fmt: skip
def test_preamble_is_passed_over_as_stored(synched):
    """Lists on bits 0x10 and 0x40; bit 0x20 stores none."""
    assert fields(view(door_responder(synched=synched))) == ("RespDoorOpen", 4, 2, True)


LOGGER = "tessaly.resource.prp"


def test_early_stop_records(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    unlisted = Responder(Ref("Door", RESPONDER), [State([Cmd(0x0200, b"")])])
    cut = Responder(Ref("Door", RESPONDER), [State([Cmd(RESPONDER_MSG, Msg().encode()[:5])])])
    view(unlisted)
    view(cut)
    view(door_responder())
    assert [(r.name, r.levelno, r.getMessage()) for r in caplog.records] == [
        (LOGGER, logging.DEBUG, "Unknown responder command class 0x0200"),
        (LOGGER, logging.DEBUG, "Responder cmd parse error: failed to fill whole buffer"),
    ]


def test_records_stay_below_info(caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)
    view(Responder(Ref("Door", RESPONDER), [State([Cmd(0x0200, b"")])]))
    assert caplog.records == []


# --- the whole record: states, commands and callbacks ---------------------------------------------------------

OPTIONAL = ("notify_receivers", "callbacks", "anim_name", "anim_bits", "sound_bits", "sound_value", "timer_value",
            "timer_float", "enable_bits")  # fmt: skip


def ident(key: tessaly.Key | None) -> tuple[str, int, int] | None:
    return None if key is None else (key.name, key.class_type, key.object_id)


def shown(cmd: tessaly.ResponderCommand) -> dict[str, object]:
    """A command's fields, keys by name, class and id, callbacks as tuples."""
    out: dict[str, object] = {"class": (cmd.class_type, cmd.class_name), "receivers": [ident(k) for k in cmd.receivers]}
    for name in OPTIONAL:
        value = getattr(cmd, name)
        if name == "notify_receivers" and value is not None:
            value = [ident(k) for k in value]
        if name == "callbacks" and value is not None:
            value = [(c.marker, ident(c.key), c.user) for c in value]
        if value is not None:
            out[name] = value
    out["trailing_byte"] = cmd.trailing_byte
    return out


def expect(class_type: int, class_name: str, receivers: list, trailing: int = 0, **filled) -> dict[str, object]:
    return {"class": (class_type, class_name), "receivers": receivers, **filled, "trailing_byte": trailing}


DOOR_PYTHON, AVATAR, RESP = ("cPythDoor", 0x00A2, 51), ("Avatar", 0x0001, 52), ("RespDoorOpen", RESPONDER, 50)
COLLIDER, CLOSE = ("DoorCollider", 0x001C, 55), ("RespDoorClose", RESPONDER, 60)

# The door's states: their two bytes and each command's fields, in stored order.
DOOR_STATES = [
    (1, 0, [
        expect(NOTIFY, "plNotifyMsg", [DOOR_PYTHON], 1, notify_receivers=[DOOR_PYTHON]),
        expect(0x0307, "plOneShotMsg", [AVATAR],
               callbacks=[("DoorPush", ("DoorMarker", 0x0001, 56), 1), ("", None, 0)]),
        expect(0x0332, "plAGCmdMsg", [("AvatarBrain", 0x00F1, 57)], anim_name="DoorPush"),
        expect(0x0206, "plAnimCmdMsg", [("DoorAnim", 0x006D, 53)], anim_name="DoorOpen", anim_bits=6),
        expect(0x025A, "plSoundMsg", [("DoorCreak", 0x0096, 54)], sound_bits=0x11, sound_value=0),
    ]),
    (2, 1, [
        expect(0x024F, "plTimerCallbackMsg", [RESP], timer_value=1, timer_float=2.5),
        expect(0x0254, "plEnableMsg", [COLLIDER], enable_bits=4),
        expect(0x0453, "plSimSuppressMsg", [COLLIDER]),
        expect(0x0335, "plExcludeRegionMsg", [("DoorExclude", 0x0088, 58)]),
        expect(0x020A, "plCameraMsg", [("DoorCam", 0x009B, 59)]),
    ]),
    (0, 2, [
        expect(0x0393, "plArmatureEffectStateMsg", [AVATAR]),
        expect(0x03BF, "plSubWorldMsg", [AVATAR]),
        expect(0x0302, "plResponderEnableMsg", [CLOSE]),
        expect(RESPONDER_MSG, "plResponderMsg", [CLOSE]),
    ]),
    (0, 3, []),
]  # fmt: skip


def states_of(v: tessaly.ResponderMod) -> list:
    return [(s.state_byte_1, s.state_byte_2, [shown(c) for c in s.commands]) for s in v.states]


def test_door_states_and_commands():
    v = view(door_responder())
    assert states_of(v) == DOOR_STATES
    state = v.states[0]
    assert type(state) is tessaly.ResponderState
    assert repr(state) == "ResponderState(state_byte_1=1, state_byte_2=0, 5 commands)"
    notify, one_shot = state.commands[:2]
    assert type(notify) is tessaly.ResponderCommand
    assert repr(notify) == "ResponderCommand(plNotifyMsg, 1 receivers)"
    assert [type(c) for c in one_shot.callbacks] == [tessaly.OneShotCallback] * 2
    assert [repr(c) for c in one_shot.callbacks] == [
        "OneShotCallback(marker='DoorPush', key='DoorMarker', user=1)",
        "OneShotCallback(marker='', key=None, user=0)",
    ]
    assert repr(v.states[3]) == "ResponderState(state_byte_1=0, state_byte_2=3, 0 commands)"


def test_key():
    key = view(door_responder()).key
    assert type(key) is tessaly.Key
    assert (key.name, key.class_type, key.object_id, key.location_sequence) == ("RespDoorOpen", RESPONDER, 50, 0x10021)
    assert view(door_responder(self_key=None)).key is None


# Commands alone, with values that differ from every default: floats as single precision holds them.
ONE_COMMAND = [
    (Cmd(0x024F, Msg().encode() + u32(0xFFFFFFFE) + f32(0.1), 0xFF),
     expect(0x024F, "plTimerCallbackMsg", [], 0xFF, timer_value=0xFFFFFFFE, timer_float=0.10000000149011612)),
    (Cmd(0x025A, with_callbacks(Msg()) + bit_vector(0xFFFFFFFF, 5) + bytes(30) + u32(0x12345678) + bytes(13)),
     expect(0x025A, "plSoundMsg", [], sound_bits=0xFFFFFFFF, sound_value=0x12345678)),
    (Cmd(0x0254, Msg().encode() + bit_vector() + bit_vector(9)), expect(0x0254, "plEnableMsg", [], enable_bits=0)),
    (Cmd(0x0206, with_callbacks(Msg()) + bit_vector() + bytes(28) + safe_string("Spin") + safe_string("x")),
     expect(0x0206, "plAnimCmdMsg", [], anim_name="Spin", anim_bits=0)),
    (Cmd(0x0307, Msg().encode() + one_shots()), expect(0x0307, "plOneShotMsg", [], callbacks=[])),
    (Cmd(NOTIFY, Msg(receivers=[None, AVATAR_REF, None]).encode() + bytes(12) + events(), 7),
     expect(NOTIFY, "plNotifyMsg", [AVATAR], 7, notify_receivers=[AVATAR])),
    (Cmd(0x0307, Msg().encode() + one_shots(("m", Ref("Marker", 0x0001, 9, clone=(3, 4)), 0xFFFF))),
     expect(0x0307, "plOneShotMsg", [], callbacks=[("m", ("Marker", 0x0001, 9), 0xFFFF)])),
]  # fmt: skip


@pytest.mark.parametrize("cmd, expected", ONE_COMMAND, ids=lambda c: f"{c.class_id:04X}" if isinstance(c, Cmd) else "")
def test_one_command(cmd, expected):
    v = view(Responder(Ref("Door", RESPONDER), [State([cmd], 9, 8)], 1, 1, 0))
    assert states_of(v) == [(9, 8, [expected])]


def test_callback_key_is_whole():
    cmd = Cmd(0x0307, Msg().encode() + one_shots(("m", Ref("Marker", 0x0001, 9, clone=(3, 4), load_mask=0x21), 5)))
    [callback] = view(Responder(Ref("Door", RESPONDER), [State([cmd])])).states[0].commands[0].callbacks
    key = callback.key
    assert (key.name, key.clone_id, key.clone_player_id, key.load_mask) == ("Marker", 3, 4, 0x21)


def test_early_stop_keeps_what_was_read():
    """The second state stops at its second command: the states hold the first
    state whole and the second with its first command."""
    commands = every_command()
    states = [State(commands[:2], 4, 5), State([commands[5], Cmd(0x0200, b"")], 6, 7), State()]
    v = view(Responder(Ref("Door", RESPONDER), states, 7, 0, 0))
    assert (v.num_states, v.cur_state, v.enabled) == (2, 0, True)
    assert states_of(v) == [(4, 5, DOOR_STATES[0][2][:2]), (6, 7, DOOR_STATES[1][2][:1])]


def test_every_cut_keeps_what_was_read():
    """Each cut that stops early shows the states and commands read before the stop."""
    data, parts = door_responder().encode_with_parts()
    stops = set()
    for n, obj in enumerate(place_cuts(data, RESPONDER)):
        outcome = cut_outcome(parts, n)
        if outcome is None or not outcome.stops:
            continue
        stops.add((outcome.states, outcome.commands))
        last = outcome.states - 1
        b1, b2, commands = DOOR_STATES[last]
        assert states_of(obj.as_responder()) == DOOR_STATES[:last] + [(b1, b2, commands[: outcome.commands])], n
    assert len(stops) == 14


def test_values_are_new_and_equal_on_every_read():
    v = view(door_responder())
    first, second = v.states, v.states
    assert first is not second and first[0] is not second[0]
    assert states_of(v) == states_of(v) == DOOR_STATES
    first.clear()
    assert len(v.states) == 4
    cmd = v.states[0].commands[0]
    assert cmd.receivers is not cmd.receivers
    assert cmd.notify_receivers == cmd.notify_receivers
    one_shot = v.states[0].commands[1]
    assert one_shot.callbacks is not one_shot.callbacks


def test_states_outlive_the_view():
    v = view(door_responder())
    commands = v.states[0].commands
    del v
    assert [shown(c) for c in commands] == DOOR_STATES[0][2]


NESTED = [tessaly.ResponderState, tessaly.ResponderCommand, tessaly.OneShotCallback]


@pytest.mark.parametrize("cls", NESTED, ids=lambda c: c.__name__)
def test_nested_classes(cls):
    assert getattr(tessaly, cls.__name__) is cls
    assert cls.__name__ not in tessaly.__all__
    assert cls.__module__ == "tessaly"
    with pytest.raises(TypeError) as err:
        cls()
    assert err.value.args == (f"No constructor defined for {cls.__name__}",)


def test_nested_values_are_read_only():
    state = view(door_responder()).states[0]
    command = state.commands[1]
    callback = command.callbacks[0]
    for value, names in ((state, ("state_byte_1", "commands")), (command, ("class_type",) + OPTIONAL),
                         (callback, ("marker", "key", "user"))):  # fmt: skip
        for name in names:
            with pytest.raises(AttributeError):
                setattr(value, name, 0)
        with pytest.raises(AttributeError):
            value.extra = 1
