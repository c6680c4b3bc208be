import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tessaly
from tessaly_testing import placing
from tessaly_testing.objects import SCENE_OBJECT, Ref, SceneObject, Synched
from tessaly_testing.packing import u16, u32
from tessaly_testing.samples import lamp


def place(data: bytes, class_type: int = SCENE_OBJECT) -> tessaly.PrpObject:
    return placing.place(data, class_type)


def test_realistic_scene_object():
    view = place(lamp().encode()).as_scene_object()
    assert type(view) is tessaly.SceneObject
    assert view.name == "Lamp"
    assert view.draw_interface_names == ["Lamp"]
    assert view.coord_interface_name == "Lamp"
    assert view.modifier_names == ["cPythLamp", "RespLampOn"]
    assert repr(view) == "SceneObject('Lamp', 1 drawables, 2 modifiers)"


@pytest.mark.parametrize(
    "changes, name, draws, coord, modifiers, shown",
    [
        ({"self_key": None}, "", ["Lamp"], "Lamp", ["cPythLamp", "RespLampOn"],
         "SceneObject('', 1 drawables, 2 modifiers)"),
        ({"draw": None}, "Lamp", [], "Lamp", ["cPythLamp", "RespLampOn"],
         "SceneObject('Lamp', 0 drawables, 2 modifiers)"),
        ({"coordinate": None}, "Lamp", ["Lamp"], None, ["cPythLamp", "RespLampOn"],
         "SceneObject('Lamp', 1 drawables, 2 modifiers)"),
        ({"modifiers": [None, None]}, "Lamp", ["Lamp"], "Lamp", [], "SceneObject('Lamp', 1 drawables, 0 modifiers)"),
        ({"self_key": Ref("it's \"a\"\t\u00e9")}, "it's \"a\"\t\u00e9", ["Lamp"], "Lamp", ["cPythLamp", "RespLampOn"],
         "SceneObject('it's \"a\"\t\u00e9', 1 drawables, 2 modifiers)"),
        # Generic interfaces are read and never shown; a null one costs one byte.
        ({"generic": [None] * 5 + [Ref("x")], "simulation": Ref("Lamp", 0x1C)}, "Lamp", ["Lamp"], "Lamp",
         ["cPythLamp", "RespLampOn"], "SceneObject('Lamp', 1 drawables, 2 modifiers)"),
        # Bit 0x20 stores no list; 0x40 does, before the interfaces.
        ({"synched": Synched(0x20)}, "Lamp", ["Lamp"], "Lamp", ["cPythLamp", "RespLampOn"],
         "SceneObject('Lamp', 1 drawables, 2 modifiers)"),
        ({"synched": Synched(0x40, second=["a", "b", "c"])}, "Lamp", ["Lamp"], "Lamp", ["cPythLamp", "RespLampOn"],
         "SceneObject('Lamp', 1 drawables, 2 modifiers)"),
        ({"tail": b"\xff" * 7, "prefix": 0xFFFF}, "Lamp", ["Lamp"], "Lamp", ["cPythLamp", "RespLampOn"],
         "SceneObject('Lamp', 1 drawables, 2 modifiers)"),
    ],
)  # fmt: skip
def test_scene_object_variants(changes, name, draws, coord, modifiers, shown):
    view = place(lamp(**changes).encode()).as_scene_object()
    assert (view.name, view.draw_interface_names, view.coord_interface_name, view.modifier_names) == (
        name, draws, coord, modifiers,
    )  # fmt: skip
    assert repr(view) == shown


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "failed to fill whole buffer"),
        (u16(SCENE_OBJECT), "failed to fill whole buffer"),
        # A generic interface count with all bits set on a short object.
        (u16(SCENE_OBJECT) + b"\x00" + u32(0) + b"\x00" * 4 + u32(0xFFFFFFFF) + b"\x00" * 3,
         "failed to fill whole buffer"),
        # A preamble list count larger than the strings that follow.
        (u16(SCENE_OBJECT) + b"\x00" + u32(0x40) + u16(0xFFFF) + b"\x00\x00", "failed to fill whole buffer"),
    ],
)  # fmt: skip
def test_decode_errors(data, message):
    with pytest.raises(ValueError) as err:
        place(data).as_scene_object()
    assert err.value.args == (message,)


def test_lists_are_new_on_every_read():
    view = place(lamp().encode()).as_scene_object()
    names = view.modifier_names
    names.append("x")
    view.draw_interface_names.clear()
    assert view.modifier_names == ["cPythLamp", "RespLampOn"]
    assert view.draw_interface_names == ["Lamp"]
    assert view.modifier_names is not view.modifier_names


names = st.text(st.characters(codec="utf-8", exclude_categories=["Cs"]), max_size=10).filter(
    lambda s: not s.endswith("\0")
)
refs = st.builds(
    Ref,
    name=names,
    class_type=st.integers(0, 0xFFFF),
    object_id=st.integers(0, 2**32 - 1),
    load_mask=st.none() | st.integers(0, 255),
    clone=st.none() | st.tuples(st.integers(0, 0xFFFF), st.integers(0, 2**32 - 1)),
    non_null=st.integers(1, 255),
)
optional_refs = st.none() | refs


@settings(max_examples=200, deadline=None)
@given(
    optional_refs, optional_refs, optional_refs,
    st.lists(optional_refs, max_size=4), st.lists(optional_refs, max_size=4),
    st.builds(Synched, st.integers(0, 2**32 - 1), st.lists(names, max_size=3), st.lists(names, max_size=3)),
)  # fmt: skip
def test_generated_scene_objects(self_key, draw, coordinate, generic, modifiers, synched):
    stored = SceneObject(self_key, synched, draw=draw, coordinate=coordinate, generic=generic, modifiers=modifiers)
    view = place(stored.encode(), SCENE_OBJECT).as_scene_object()
    assert view.name == (self_key.name if self_key else "")
    assert view.draw_interface_names == ([draw.name] if draw else [])
    assert view.coord_interface_name == (coordinate.name if coordinate else None)
    assert view.modifier_names == [m.name for m in modifiers if m]
