import logging
import math
import struct

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tessaly
from tessaly_testing.logic import SCRIPT_PARAMS, Param, PythonFileMod, door_script, param_int, param_string
from tessaly_testing.objects import PYTHON_FILE_MOD, Ref, Synched, key
from tessaly_testing.packing import f32, u8, u16, u32
from tessaly_testing.placing import place

END = "failed to fill whole buffer"
LOGGER = "tessaly.resource.prp"


def view(mod: PythonFileMod | bytes, class_type: int = PYTHON_FILE_MOD) -> tessaly.PythonFileMod:
    data = mod if isinstance(mod, bytes) else mod.encode()
    return place(data, class_type).as_python_file_mod()


def params(*stored: Param) -> list[tuple[int, str, str]]:
    v = view(PythonFileMod(Ref("Mod", PYTHON_FILE_MOD), "xMod", params=list(stored)))
    return [(p.id, p.value, p.param_type) for p in v.params]


def test_door_script():
    v = view(door_script())
    assert type(v) is tessaly.PythonFileMod
    assert (v.name, v.python_file, v.receiver_names) == ("cPythDoor", "xDoor", ["RespDoorOpen", "cPythDoorLock"])
    assert repr(v) == "PythonFileMod('cPythDoor', file='xDoor', 24 params)"
    assert [(p.id, p.value, p.param_type) for p in v.params] == [
        (p.id, shown, debug) for p, shown, debug in SCRIPT_PARAMS
    ]
    assert {type(p) for p in v.params} == {tessaly.PythonParam}
    assert [type(x) for x in (v.params[0].id, v.params[0].value, v.params[0].param_type)] == [int, str, str]
    assert [repr(p) for p in v.params[:4]] == [
        "PythonParam(id=1, Int(-7)=-7)",
        "PythonParam(id=2, Float(0.1)=0.1)",
        "PythonParam(id=3, Bool(true)=true)",
        'PythonParam(id=4, String("Door is locked")=Door is locked)',
    ]
    assert repr(v.params[-1]) == "PythonParam(id=24, None=None)"


def test_every_type_code_is_in_the_door_script():
    assert sorted(p.type_code for p, _, _ in SCRIPT_PARAMS) == list(range(1, 25))


def test_param_class():
    cls = tessaly.PythonParam
    assert (cls.__module__, cls.__doc__) == ("tessaly", None)
    attributes = ["id", "kind", "param_type", "typed_value", "value"]
    assert sorted(k for k in vars(cls) if not k.startswith("__")) == attributes
    with pytest.raises(TypeError) as err:
        cls()
    assert err.value.args == ("No constructor defined for PythonParam",)
    param = view(door_script()).params[0]
    for attribute in ("id", "kind", "param_type", "typed_value", "value"):
        with pytest.raises(AttributeError):
            setattr(param, attribute, 0)


def test_lists_are_new_on_every_read():
    v = view(door_script())
    names, ps = v.receiver_names, v.params
    names.append("x")
    ps.clear()
    assert v.receiver_names == ["RespDoorOpen", "cPythDoorLock"]
    assert len(v.params) == 24
    assert v.params[0] is not v.params[0]
    assert v.receiver_names is not v.receiver_names


def test_null_self_key_prefix_and_trailing_bytes():
    v = view(door_script(self_key=None, prefix=0x8000, tail=b"\x01\x02\x03"))
    assert v.name == ""
    assert repr(v) == "PythonFileMod('', file='xDoor', 24 params)"


@pytest.mark.parametrize(
    "value, shown, debug",
    [
        (u32(0), "", 'String("")'),
        (u32(1) + b"A", "", 'String("")'),
        (u32(6) + b"hello\xff", "hello", 'String("hello")'),
        (param_string('say "hi"\t\\'), 'say "hi"\t\\', 'String("say \\"hi\\"\\t\\\\")'),
        (param_string("caf\u00e9 \u0301"), "caf\u00e9 \u0301", 'String("caf\u00e9 \\u{301}")'),
        (param_string(b"A\xc3"), "A\ufffd", 'String("A\ufffd")'),
        (param_string(b"a\x00b"), "a\x00b", 'String("a\\0b")'),
    ],
    ids=["count 0", "count 1", "hello", "escapes", "combining mark", "invalid UTF-8", "embedded NUL"],
)
def test_string_values(value, shown, debug):
    for code in (4, 13):
        assert params(Param(9, code, value), Param(10, 1, param_int(5))) == [(9, shown, debug), (10, "5", "Int(5)")]


@pytest.mark.parametrize("code", [0, -1, 25, 1000, -(2**31)])
def test_unknown_type_code_reads_nothing(code, caplog):
    caplog.set_level(logging.WARNING, logger=LOGGER)
    assert params(Param(1, code), Param(2, 3, u32(0))) == [(1, "None", "None"), (2, "false", "Bool(false)")]
    assert [(r.name, r.levelno, r.getMessage()) for r in caplog.records] == [
        (LOGGER, logging.WARNING, f"Unknown plPythonParameter type {code}")
    ]


def test_known_codes_log_nothing(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    view(door_script())
    assert caplog.records == []


@pytest.mark.parametrize(
    "stored, shown, debug",
    [
        (0xFFFFFFFF, "-1", "Int(-1)"),
        (0x80000000, "-2147483648", "Int(-2147483648)"),
        (0x7FFFFFFF, "2147483647", "Int(2147483647)"),
        (0, "0", "Int(0)"),
    ],
)
def test_int_values(stored, shown, debug):
    assert params(Param(1, 1, u32(stored))) == [(1, shown, debug)]


@pytest.mark.parametrize(
    "value, shown, debug",
    [
        (1.0, "1", "Float(1.0)"),
        (3.0, "3", "Float(3.0)"),
        (0.5, "0.5", "Float(0.5)"),
        (-0.0, "-0", "Float(-0.0)"),
        (1e20, "100000000000000000000", "Float(1e20)"),
        (1e16, "10000000000000000", "Float(1e16)"),
        (1e15, "1000000000000000", "Float(1000000000000000.0)"),
        (0.00001, "0.00001", "Float(1e-5)"),
        (0.00000015, "0.00000015", "Float(1.5e-7)"),
        (0.0001, "0.0001", "Float(0.0001)"),
        (-123.456, "-123.456", "Float(-123.456)"),
        (math.nan, "NaN", "Float(NaN)"),
        (math.inf, "inf", "Float(inf)"),
        (-math.inf, "-inf", "Float(-inf)"),
    ],
)
def test_float_values(value, shown, debug):
    assert params(Param(1, 2, f32(value))) == [(1, shown, debug)]


def test_float_bits_taken_as_stored():
    negative_nan = struct.pack("<I", 0xFFC00001)
    smallest = struct.pack("<I", 1)
    assert params(Param(1, 2, negative_nan), Param(2, 2, smallest)) == [
        (1, "NaN", "Float(NaN)"),
        (2, "0.000000000000000000000000000000000000000000001", "Float(1e-45)"),
    ]


@pytest.mark.parametrize("stored, shown", [(1, "true"), (0, "false"), (0x80000000, "true"), (2, "true")])
def test_bool_values(stored, shown):
    assert params(Param(1, 3, u32(stored))) == [(1, shown, f"Bool({shown})")]


def test_key_values():
    assert params(Param(1, 5, key(None)), Param(2, 14, key(Ref("it's", 0x0001, 3, location_sequence=0xABC)))) == [
        (1, "None", "Key(None)"),
        (2, "it's", 'Key(Some(Uoid(S:0xabc F:0x0 T:0x0001 I:3 N:"it\'s" C:[0,0])))'),
    ]


def test_none_type_reads_nothing():
    assert params(Param(1, 24), Param(2, 1, param_int(8))) == [(1, "None", "None"), (2, "8", "Int(8)")]


def test_receiver_names_leave_out_null_references_that_receivers_keep():
    v = view(PythonFileMod(Ref("M"), "x", [Ref("a"), None, Ref("b"), None]))
    assert v.receiver_names == ["a", "b"]
    assert [None if k is None else k.name for k in v.receivers] == ["a", None, "b", None]


HEAD = u16(PYTHON_FILE_MOD) + u8(0) + u32(0)


@pytest.mark.parametrize(
    "data",
    [
        b"",
        b"\xa2",
        HEAD + u32(0xFFFFFFFF) + u32(0),
        HEAD + u32(0) + u16(0xF000) + u32(0xFFFFFFFF) + u8(0),
        HEAD + u32(0) + u16(0xF000) + u32(0) + u32(0xFFFFFFFF) + u32(1) + u32(24),
        HEAD + u32(0) + u16(0xF000) + u32(0) + u32(1) + u32(1) + u32(4) + u32(0xFFFFFFFF) + b"abc",
    ],
    ids=["empty", "one byte", "flag word count", "receiver count", "parameter count", "string count"],
)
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
    v = view(door_script(synched=synched))
    assert (v.python_file, len(v.receiver_names), len(v.params)) == ("xDoor", 2, 24)


@settings(max_examples=200, deadline=None)
@given(st.lists(st.tuples(st.integers(0, 2**32 - 1), st.integers(-(2**31), 2**31 - 1)), max_size=6))
def test_generated_int_params(values):
    stored = [Param(i, 1, param_int(v)) for i, v in values]
    assert params(*stored) == [(i, str(v), f"Int({v})") for i, v in values]


@settings(max_examples=300, deadline=None)
@given(st.floats(width=32, allow_nan=False, allow_infinity=False))
def test_generated_float_texts_read_back(value):
    """Both texts read back as the same float; the display form has no exponent."""
    [(_, shown, debug)] = params(Param(1, 2, f32(value)))
    assert "e" not in shown
    assert struct.unpack("<f", f32(float(shown)))[0] == value
    assert debug.startswith("Float(") and debug.endswith(")")
    assert struct.unpack("<f", f32(float(debug[6:-1])))[0] == value
    assert math.copysign(1, float(shown)) == math.copysign(1, value)
