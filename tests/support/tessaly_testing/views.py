"""The typed views of a PrpObject, one row each, for the checks every view
must pass: its method and docstring, its type and attributes, a realistic
sample object's bytes and class, how many of those bytes the decoder needs,
and the class the view requires, if any.

A new `as_*` method of PrpObject needs a row here; the shared view tests
fail until it has one."""

from __future__ import annotations

from dataclasses import dataclass

import tessaly
from tessaly_testing.logic import door_responder, door_script
from tessaly_testing.objects import LAYER, MATERIAL, MIPMAP, PYTHON_FILE_MOD, RESPONDER, SCENE_OBJECT, STATIC_SOUND
from tessaly_testing.physics import PHYSICAL, crate
from tessaly_testing.samples import fountain, lamp, stone, water, wood


@dataclass(frozen=True)
class TypedView:
    method: str  # the PrpObject method that makes the view
    view_type: type
    doc: str  # the method's docstring
    attributes: tuple[str, ...]  # the view's attributes, sorted
    sample: bytes  # a realistic object's bytes
    class_type: int  # the sample's class
    needed: int | None  # bytes of the sample the decoder needs; None: a cut may stop early with a view
    required_class: int | None = None  # the only class the view accepts; None: any class
    methods: tuple[str, ...] = ()  # the view's methods, sorted

    def __str__(self) -> str:
        return self.method


TEXTURE = wood(width=8, height=8, levels=2)
NOTEBOOK = ("_repr_html_",)  # the picture a notebook shows of every view

VIEWS = [
    TypedView(
        "as_scene_object", tessaly.SceneObject, "Parse as a SceneObject (if class_type matches).",
        ("audio_interface", "coord_interface", "coord_interface_name", "draw_interface", "draw_interface_names",
         "generic_interfaces", "key", "modifier_names", "modifiers", "name", "scene_node", "sim_interface"),
        lamp().encode(), SCENE_OBJECT, len(lamp().encode()), required_class=SCENE_OBJECT, methods=NOTEBOOK,
    ),
    TypedView(
        "as_mipmap", tessaly.Mipmap, "Parse as a Mipmap texture.",
        ("compression_type", "dxt_type", "height", "key", "name", "num_levels", "pixel_data", "total_size", "width"),
        TEXTURE.encode(), MIPMAP, len(TEXTURE.header()),
        methods=("_repr_html_", "_repr_png_", "to_dds"),
    ),
    TypedView(
        "as_material", tessaly.Material, "Parse as a Material (hsGMaterial).", ("key", "layer_names", "layers"),
        stone().encode(), MATERIAL, len(stone(piggybacks=[]).encode()), methods=NOTEBOOK,
    ),
    TypedView(
        "as_layer", tessaly.Layer, "Parse as a Layer (plLayer).",
        ("ambient_color", "blend_flags", "clamp_flags", "key", "lod_bias", "matrix", "misc_flags", "name", "opacity",
         "preshade_color", "runtime_color", "shade_flags", "specular_color", "specular_power", "texture",
         "texture_name", "underlay", "uv_channel", "uv_source", "z_flags"),
        water().encode(), LAYER, len(water().encode()), methods=NOTEBOOK,
    ),
    TypedView(
        "as_sound", tessaly.SoundInfo, "Parse as a plWin32Sound.",
        ("auto_start", "buffer", "first_reference", "is_3d", "key", "looping", "max_distance", "min_distance", "name",
         "sound_file", "volume"),
        fountain().encode(), STATIC_SOUND, len(fountain(tail=b"").encode()), methods=NOTEBOOK,
    ),
    TypedView(
        "as_python_file_mod", tessaly.PythonFileMod, "Parse as a PythonFileMod.",
        ("key", "name", "params", "python_file", "receiver_names", "receivers"),
        door_script().encode(), PYTHON_FILE_MOD, len(door_script().encode()), methods=NOTEBOOK,
    ),
    TypedView(
        "as_responder", tessaly.ResponderMod, "Parse as a ResponderModifier.",
        ("cur_state", "enabled", "key", "name", "num_states", "states"),
        door_responder().encode(), RESPONDER, None, methods=NOTEBOOK,
    ),
    TypedView(
        "as_physical", tessaly.PhysicalData, "Parse as a plPXPhysical.",
        ("bounds_type", "extents", "flags16", "flags32", "friction", "group", "indices", "key", "mass", "name",
         "num_faces", "num_verts", "offset", "position", "radius", "restitution", "rotation", "vertices"),
        crate().encode(), PHYSICAL, len(crate().encode()), methods=NOTEBOOK,
    ),
]  # fmt: skip


def shown(value: object) -> str:
    """A value's repr, but whole: a memoryview by its format, shape and items,
    a list item by item, and an object of the module by its repr and every
    attribute, so that two values show the same exactly when they hold the
    same, NaN values included."""
    if isinstance(value, memoryview):
        return f"memoryview({value.format!r}, {value.shape}, {value.tolist()!r})"
    if isinstance(value, list):
        return "[" + ", ".join(shown(item) for item in value) + "]"
    if type(value).__module__ == "tessaly":
        names = sorted(k for k, v in vars(type(value)).items() if not k.startswith("__") and not callable(v))
        return repr(value) + "{" + ", ".join(f"{n}={shown(getattr(value, n))}" for n in names) + "}"
    return repr(value)


def snapshot(view: object, attributes: tuple[str, ...]) -> str:
    """The view's repr and its attributes' values (see shown): equal for two
    equal decodes, NaN values included."""
    return repr(view) + "".join(f"\n{a}={shown(getattr(view, a))}" for a in attributes)


def outcome(obj: tessaly.PrpObject, row: TypedView) -> str:
    """The snapshot of the object's view, or the message of its ValueError;
    anything else fails the calling test."""
    try:
        view = getattr(obj, row.method)()
    except ValueError as err:
        assert len(err.args) == 1 and isinstance(err.args[0], str), err.args
        return "error: " + err.args[0]
    assert type(view) is row.view_type
    return snapshot(view, row.attributes)
