import logging

import pytest

import tessaly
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
)
from tessaly_testing.objects import RESPONDER, Ref, Synched
from tessaly_testing.packing import u8, u16, u32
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
