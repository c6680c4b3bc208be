"""The whole records on the typed views: every view's own key, the keys a scene
object, a material, a layer, a sound and a Python file modifier refer to, a
layer's matrix and UV source, and each script parameter's kind and typed value."""

import logging
import math
import struct

import pytest

import tessaly
from tessaly_testing.logic import DOOR_PYTHON, DOOR_RESPONDER, SCRIPT_PARAMS, Param, door_responder, door_script
from tessaly_testing.objects import (
    DRAW_INTERFACE,
    LAYER,
    MATERIAL,
    MIPMAP,
    PYTHON_FILE_MOD,
    RESPONDER,
    SCENE_NODE,
    SCENE_OBJECT,
    STATIC_SOUND,
    Ref,
)
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.placing import place
from tessaly_testing.samples import fountain, lamp, stone, water, wood


def fields(key: tessaly.Key | None) -> tuple | None:
    """Every field of a key, or None."""
    if key is None:
        return None
    assert type(key) is tessaly.Key
    return (key.name, key.class_type, key.object_id, key.location_sequence, key.location_flags, key.load_mask,
            key.clone_id, key.clone_player_id)  # fmt: skip


def stored(ref: Ref | None) -> tuple | None:
    """The fields a key read from `ref` has, or None for the null reference."""
    if ref is None:
        return None
    clone_id, player = ref.clone or (0, 0)
    return (ref.name, ref.class_type, ref.object_id, ref.location_sequence, ref.location_flags, ref.load_mask,
            clone_id, player)  # fmt: skip


def f32(value: float) -> float:
    """`value` as a 32-bit float reads back."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


# --- every view's own key -------------------------------------------------------------------------------------

SELF_KEYS = [
    ("as_scene_object", SCENE_OBJECT, lamp),
    ("as_mipmap", MIPMAP, lambda **c: wood(8, 8, 2, **c)),
    ("as_material", MATERIAL, stone),
    ("as_layer", LAYER, water),
    ("as_sound", STATIC_SOUND, fountain),
    ("as_python_file_mod", PYTHON_FILE_MOD, door_script),
]
SELF_REF = Ref("Self_Key", 0x00A2, 0x01020304, location_sequence=0x00FE0012, location_flags=4, load_mask=0x31,
               clone=(3, 99))  # fmt: skip


@pytest.mark.parametrize("method, class_type, sample", SELF_KEYS, ids=[s[0] for s in SELF_KEYS])
@pytest.mark.parametrize("self_key", [SELF_REF, None], ids=["key", "null"])
def test_self_key(method, class_type, sample, self_key):
    view = getattr(place(sample(self_key=self_key).encode(), class_type), method)()
    assert fields(view.key) == stored(self_key)
    assert view.key == view.key
    name = "Self_Key" if self_key else ""
    assert getattr(view, "name", name) == name  # a material shows no name


# --- scene objects ------------------------------------------------------------------------------------------


def test_scene_object_keys():
    sample = lamp()
    view = place(sample.encode(), SCENE_OBJECT).as_scene_object()
    assert fields(view.key) == stored(sample.self_key)
    assert fields(view.draw_interface) == stored(sample.draw)
    assert view.sim_interface is None
    assert fields(view.coord_interface) == stored(sample.coordinate)
    assert fields(view.audio_interface) == stored(sample.audio)
    assert [fields(k) for k in view.generic_interfaces] == [stored(r) for r in sample.generic]
    assert [fields(k) for k in view.modifiers] == [stored(r) for r in sample.modifiers]
    assert view.modifiers[1] is None and fields(view.modifiers[2])[6:] == (1, 9)
    assert fields(view.scene_node) == ("Kalamos_District_Courtyard", SCENE_NODE, 1, 0x00010021, 0, None, 0, 0)
    # The names as before, from the same record.
    assert (view.name, view.draw_interface_names, view.coord_interface_name, view.modifier_names) == (
        "Lamp", ["Lamp"], "Lamp", ["cPythLamp", "RespLampOn"])  # fmt: skip
    assert repr(view) == "SceneObject('Lamp', 1 drawables, 2 modifiers)"


def test_scene_object_null_references():
    sample = lamp(self_key=None, draw=None, coordinate=None, audio=None, generic=[None], modifiers=[None, None],
                  scene_node=None, simulation=Ref("Lamp_Sim", 0x001C, 19))  # fmt: skip
    view = place(sample.encode(), SCENE_OBJECT).as_scene_object()
    assert (view.key, view.draw_interface, view.coord_interface, view.audio_interface, view.scene_node) == (None,) * 5
    assert fields(view.sim_interface) == stored(sample.simulation)
    assert (view.generic_interfaces, view.modifiers) == ([None], [None, None])
    assert (view.name, view.draw_interface_names, view.coord_interface_name, view.modifier_names) == ("", [], None, [])
    assert repr(view) == "SceneObject('', 0 drawables, 0 modifiers)"


def test_scene_object_repr_and_names_before_and_after_the_record():
    """The repr and name read before any key is asked for equal those read after."""
    obj = place(lamp().encode(), SCENE_OBJECT)
    first, second = obj.as_scene_object(), obj.as_scene_object()
    shown = (repr(first), first.name)
    assert len(second.modifiers) == 3
    assert (repr(second), second.name) == shown
    assert (repr(first), first.name) == shown


def test_lists_are_new_on_every_read():
    scene = place(lamp().encode(), SCENE_OBJECT).as_scene_object()
    material = place(stone().encode(), MATERIAL).as_material()
    script = place(door_script().encode(), PYTHON_FILE_MOD).as_python_file_mod()
    layer = place(water().encode(), LAYER).as_layer()
    for view, attribute in [(scene, "generic_interfaces"), (scene, "modifiers"), (material, "layers"),
                            (script, "receivers"), (layer, "matrix")]:  # fmt: skip
        first = getattr(view, attribute)
        expected = list(first)
        first.clear()
        assert getattr(view, attribute) == expected != []
        assert getattr(view, attribute) is not getattr(view, attribute)


# --- materials, layers, sounds --------------------------------------------------------------------------------


def test_material_layers_keep_nulls_in_stored_order():
    layers = [Ref("A", LAYER, 1), None, Ref("C", LAYER, 3, load_mask=0x00, clone=(1, 2))]
    view = place(stone(layers=layers).encode(), MATERIAL).as_material()
    assert [fields(k) for k in view.layers] == [stored(r) for r in layers]
    assert view.layer_names == ["A", "C"]
    assert repr(view) == 'Material(2 layers: ["A", "C"])'
    assert place(stone(layers=[]).encode(), MATERIAL).as_material().layers == []


def test_layer_texture_matrix_and_uv_source():
    sample = water(uv_source=0x00030102)
    view = place(sample.encode(), LAYER).as_layer()
    assert fields(view.texture) == stored(sample.texture)
    assert view.matrix == [f32(v) for v in sample.matrix]
    assert view.matrix[3] == 0.25 and len(view.matrix) == 16
    assert (view.uv_source, view.uv_channel) == (0x00030102, 0x02)
    assert fields(view.underlay) == stored(sample.underlay)
    assert (view.lod_bias, view.specular_power) == (-1.0, 1.0)


def test_layer_state_words_underlay_and_trailing_floats():
    sample = water(
        blend_flags=0x11, clamp_flags=0x22, shade_flags=0x33, z_flags=0x44, misc_flags=0x55,
        underlay=Ref("Base_Layer", LAYER, object_id=9), lod_bias=0.1, specular_power=-2.5,
    )  # fmt: skip
    view = place(sample.encode(), LAYER).as_layer()
    assert (view.blend_flags, view.clamp_flags, view.shade_flags, view.z_flags, view.misc_flags) == (
        0x11, 0x22, 0x33, 0x44, 0x55,
    )  # fmt: skip
    assert fields(view.underlay) == stored(sample.underlay)
    assert (view.lod_bias, view.specular_power) == (f32(0.1), -2.5)
    bare = place(water(texture=None, matrix=None, matrix_flag=0).encode(), LAYER).as_layer()
    assert (bare.texture, bare.texture_name, bare.matrix) == (None, None, None)


def test_layer_matrix_keeps_single_precision_values():
    values = [0.1, -0.0, math.inf, 1e-45, 3.4028234663852886e38] + [float(n) for n in range(11)]
    view = place(water(matrix=values).encode(), LAYER).as_layer()
    assert [struct.pack("<f", v) for v in view.matrix] == [struct.pack("<f", v) for v in values]
    assert view.matrix[0] == 0.10000000149011612


def test_sound_buffer_and_first_reference():
    sample = fountain()
    view = place(sample.encode(), STATIC_SOUND).as_sound()
    assert fields(view.buffer) == stored(sample.buffer)
    assert fields(view.first_reference) == stored(sample.first)
    assert view.sound_file == "fountain_loop.ogg"
    bare = place(fountain(buffer=None, first=None).encode(), STATIC_SOUND).as_sound()
    assert (bare.buffer, bare.first_reference, bare.sound_file) == (None, None, "")


# --- Python file modifiers and their parameters ---------------------------------------------------------------


def typed(param: Param) -> tuple[str, object]:
    """The kind and typed value a stored parameter reads as, keys as their fields."""
    view = place(door_script(params=[param]).encode(), PYTHON_FILE_MOD).as_python_file_mod()
    (shown,) = view.params
    value = shown.typed_value
    return shown.kind, fields(value) if isinstance(value, tessaly.Key) else value


KEY_PARAMS = {p.type_code: p for p, _, _ in SCRIPT_PARAMS}
KINDS = [
    (KEY_PARAMS[1], ("Int", -7)),
    (Param(1, 1, struct.pack("<i", -(2**31))), ("Int", -(2**31))),
    (KEY_PARAMS[2], ("Float", 0.10000000149011612)),
    (Param(2, 2, struct.pack("<f", -math.inf)), ("Float", -math.inf)),
    (KEY_PARAMS[3], ("Bool", True)),
    (Param(3, 3, struct.pack("<I", 0)), ("Bool", False)),
    (Param(3, 3, struct.pack("<I", 0x80000000)), ("Bool", True)),
    (KEY_PARAMS[4], ("String", "Door is locked")),
    (KEY_PARAMS[13], ("String", "kDoorState")),
    (Param(4, 4, struct.pack("<I", 0)), ("String", "")),
    (Param(4, 4, struct.pack("<I", 4) + b"A\xc3\x00\x00"), ("String", "A\ufffd\x00")),
    (KEY_PARAMS[5], ("Key", ("DoorActivator", 0x00A7, 61, 0x00010021, 0, None, 0, 0))),
    (KEY_PARAMS[10], ("Key", ("DoorSpawn", SCENE_OBJECT, 63, 0x00010021, 0, None, 2, 77))),
    (KEY_PARAMS[12], ("Key", ("DoorAnimGrp", 0x0101, 65, 0x00010021, 0, 0x12, 0, 0))),
    (KEY_PARAMS[23], ("Key", ("DoorKey23", SCENE_OBJECT, 123, 0, 0, None, 0, 0))),
    (KEY_PARAMS[9], ("Key", None)),  # a null key
    (KEY_PARAMS[24], ("None", None)),
    (Param(0, 0), ("None", None)),  # unknown type codes read nothing
    (Param(25, -1), ("None", None)),
]


@pytest.mark.parametrize("param, expected", KINDS, ids=[f"{i}-{e[0]}" for i, (_, e) in enumerate(KINDS)])
def test_parameter_kind_and_typed_value(param, expected):
    kind, value = typed(param)
    assert (kind, value) == expected
    assert type(value) is type(expected[1])  # a bool stays a bool, an int an int


def test_null_key_and_the_none_kind_differ_only_by_kind():
    """`value` shows 'None' for both; `kind` tells them apart."""
    view = place(door_script(params=[KEY_PARAMS[9], KEY_PARAMS[24]]).encode(), PYTHON_FILE_MOD).as_python_file_mod()
    null_key, none = view.params
    assert (null_key.value, none.value) == ("None", "None")
    assert (null_key.kind, null_key.typed_value, null_key.param_type) == ("Key", None, "Key(None)")
    assert (none.kind, none.typed_value, none.param_type) == ("None", None, "None")


def test_every_type_code_of_the_door_script():
    view = place(door_script().encode(), PYTHON_FILE_MOD).as_python_file_mod()
    kinds = [p.kind for p in view.params]
    assert kinds == ["Int", "Float", "Bool", "String"] + ["Key"] * 8 + ["String"] + ["Key"] * 10 + ["None"]
    for param, (_, shown, _) in zip(view.params, SCRIPT_PARAMS, strict=True):
        assert param.value == shown
        if param.kind == "Key" and param.typed_value is not None:
            assert param.typed_value.name == shown
        assert param.typed_value == param.typed_value
    assert [type(p.typed_value) for p in view.params[:4]] == [int, float, bool, str]


def test_receivers_keep_null_references_in_their_place():
    """A receiver's index is its stored position (None for a null reference);
    receiver_names names the receivers that are there."""
    sample = door_script()
    view = place(sample.encode(), PYTHON_FILE_MOD).as_python_file_mod()
    assert sample.receivers[1] is None
    assert [None if k is None else fields(k) for k in view.receivers] == [
        None if r is None else stored(r) for r in sample.receivers
    ]
    assert view.receiver_names == ["RespDoorOpen", "cPythDoorLock"]
    assert place(door_script(receivers=[None]).encode(), PYTHON_FILE_MOD).as_python_file_mod().receivers == [None]


# --- walking a page through its keys --------------------------------------------------------------------------

DOOR = Ref("Door", SCENE_OBJECT, 1)
DOOR_LOCK = Ref("cPythDoorLock", PYTHON_FILE_MOD, 66)
LOCK_SCRIPT = door_script(self_key=DOOR_LOCK, python_file="xDoorLock", receivers=[DOOR_PYTHON],
                          params=[Param(1, 3, struct.pack("<I", 1))])  # fmt: skip


def courtyard() -> tessaly.PrpFile:
    """Two scene objects: the door with its scripts and responder, and a lamp
    whose modifiers are not on the page."""
    door = lamp(self_key=DOOR, draw=Ref("Door", DRAW_INTERFACE, 2), generic=[],
                modifiers=[DOOR_PYTHON, None, DOOR_RESPONDER, DOOR_LOCK])  # fmt: skip
    objects = [
        Obj("Door", SCENE_OBJECT, door.encode(), object_id=1),
        Obj("Lamp", SCENE_OBJECT, lamp().encode(), object_id=12),
        Obj("cPythDoor", PYTHON_FILE_MOD, door_script().encode(), object_id=51),
        Obj("cPythDoorLock", PYTHON_FILE_MOD, LOCK_SCRIPT.encode(), object_id=66),
        Obj("RespDoorOpen", RESPONDER, door_responder().encode(), object_id=50),
    ]
    return tessaly.PrpFile.from_bytes(build_page(objects, "Kalamos", "District_Courtyard"))


def test_walk_from_scene_objects_to_their_scripts():
    page = courtyard()
    by_key = {o.key: o for o in page}
    walked = []
    for scene in (o.as_scene_object() for o in page.objects_of_type(SCENE_OBJECT)):
        assert by_key[scene.key].name == scene.name
        for modifier in scene.modifiers:
            target = None if modifier is None else by_key.get(modifier)
            if target is None or target.class_type != PYTHON_FILE_MOD:
                walked.append((scene.name, None if modifier is None else modifier.name, None))
                continue
            script = target.as_python_file_mod()
            assert script.key == modifier == target.key
            receivers = [by_key[r].name for r in script.receivers if r in by_key]
            values = [(p.kind, p.typed_value) for p in script.params[:4]]
            walked.append((scene.name, script.name, (script.python_file, receivers, values)))
    assert walked == [
        ("Door", "cPythDoor", ("xDoor", ["RespDoorOpen", "cPythDoorLock"],
                               [("Int", -7), ("Float", f32(0.1)), ("Bool", True), ("String", "Door is locked")])),
        ("Door", None, None),
        ("Door", "RespDoorOpen", None),
        ("Door", "cPythDoorLock", ("xDoorLock", ["cPythDoor"], [("Bool", True)])),
        ("Lamp", "cPythLamp", None),
        ("Lamp", None, None),
        ("Lamp", "RespLampOn", None),
    ]  # fmt: skip


def test_keys_in_object_data_equal_the_index_keys():
    page = courtyard()
    objects = {o.name: o for o in page}
    door = objects["Door"].as_scene_object()
    assert door.key == objects["Door"].key
    assert door.modifiers[0] == objects["cPythDoor"].key
    assert door.modifiers[2] == objects["RespDoorOpen"].key
    assert hash(door.modifiers[0]) == hash(objects["cPythDoor"].key)
    assert objects["cPythDoor"].as_python_file_mod().receivers[0] == objects["RespDoorOpen"].key
    assert objects["cPythDoorLock"].as_python_file_mod().key == objects["cPythDoorLock"].key


def test_unknown_types_warn_once_at_the_view(caplog):
    """as_python_file_mod warns of each unknown type; reading the parameters afterwards warns of nothing more."""
    caplog.set_level(logging.DEBUG, logger="tessaly.resource.prp")
    stored = door_script(params=[Param(1, 0), Param(2, 3, struct.pack("<I", 1)), Param(3, 99)]).encode()
    view = place(stored, PYTHON_FILE_MOD).as_python_file_mod()
    warned = [r.getMessage() for r in caplog.records]
    assert warned == ["Unknown plPythonParameter type 0", "Unknown plPythonParameter type 99"]
    assert [(p.kind, p.typed_value) for p in view.params] == [("None", None), ("Bool", True), ("None", None)]
    assert len(view.receivers) == 3
    assert [r.getMessage() for r in caplog.records] == warned
