"""What the five typed views share: the frame of PrpObject's methods, cuts of
valid objects, and any bytes ending in a view or a ValueError."""

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tessaly
from tessaly_testing.objects import LAYER, MATERIAL, MIPMAP, SCENE_OBJECT, STATIC_SOUND, Ref, SceneObject, Synched
from tessaly_testing.pages import Group, Key, page_with_groups
from tessaly_testing.samples import fountain, lamp, stone, water, wood
from tessaly_testing.placing import place, place_cuts

METHODS = {
    "as_scene_object": ("SceneObject", "Parse as a SceneObject (if class_type matches)."),
    "as_mipmap": ("Mipmap", "Parse as a Mipmap texture."),
    "as_material": ("Material", "Parse as a Material (hsGMaterial)."),
    "as_layer": ("Layer", "Parse as a Layer (plLayer)."),
    "as_sound": ("SoundInfo", "Parse as a plWin32Sound."),
}

ATTRIBUTES = {
    "SceneObject": ["name", "draw_interface_names", "coord_interface_name", "modifier_names"],
    "Mipmap": ["name", "width", "height", "num_levels", "compression_type", "dxt_type", "total_size", "pixel_data"],
    "Material": ["layer_names"],
    "Layer": ["name", "texture_name", "blend_flags", "shade_flags", "misc_flags", "z_flags", "uv_channel", "opacity",
              "preshade_color", "runtime_color", "ambient_color", "specular_color"],
    "SoundInfo": ["name", "sound_file", "volume", "is_3d", "auto_start", "looping", "min_distance", "max_distance"],
}  # fmt: skip


def texture():
    return wood(width=8, height=8, levels=2)


# Method, class type, object bytes, and how many of them the decoder needs.
SAMPLES = [
    ("as_scene_object", SCENE_OBJECT, lamp().encode(), len(lamp().encode())),
    ("as_mipmap", MIPMAP, texture().encode(), len(texture().header())),
    ("as_material", MATERIAL, stone().encode(), len(stone(piggybacks=[]).encode())),
    ("as_layer", LAYER, water().encode(), len(water().encode())),
    ("as_sound", STATIC_SOUND, fountain().encode(), len(fountain(tail=b"").encode())),
]


@pytest.mark.parametrize("method", METHODS)
def test_method_docstrings(method):
    function = getattr(tessaly.PrpObject, method)
    assert function.__doc__ == METHODS[method][1]
    assert function.__text_signature__ == "($self)"


@pytest.mark.parametrize("name", ATTRIBUTES)
def test_view_classes(name):
    cls = getattr(tessaly, name)
    assert cls.__module__ == "tessaly"
    assert cls.__doc__ is None
    with pytest.raises(TypeError) as err:
        cls()
    assert err.value.args == (f"No constructor defined for {name}",)
    assert sorted(k for k in vars(cls) if not k.startswith("__")) == sorted(ATTRIBUTES[name])


@pytest.mark.parametrize("method, class_type, data, needed", SAMPLES, ids=[s[0] for s in SAMPLES])
def test_attributes_are_read_only(method, class_type, data, needed):
    view = getattr(place(data, class_type), method)()
    for attribute in ATTRIBUTES[METHODS[method][0]]:
        with pytest.raises(AttributeError):
            setattr(view, attribute, 0)
    with pytest.raises(AttributeError):
        view.extra = 1


@pytest.mark.parametrize("method, class_type, data, needed", SAMPLES, ids=[s[0] for s in SAMPLES])
def test_every_cut(method, class_type, data, needed):
    """Every prefix shorter than what the decoder needs fails at the end of the
    data; every longer one decodes the same view."""
    whole = repr(getattr(place(data, class_type), method)())
    for n, obj in enumerate(place_cuts(data, class_type)):
        if n < needed:
            with pytest.raises(ValueError) as err:
                getattr(obj, method)()
            assert err.value.args == ("failed to fill whole buffer",), n
        else:
            view = getattr(obj, method)()
            assert repr(view) == whole, n
            if method == "as_mipmap":
                assert view.pixel_data == data[needed:n]


def edge_page(data: bytes) -> dict[str, tessaly.PrpObject]:
    """Objects of every class at the page's last bytes, one byte past them, and empty."""
    def keys(total):
        out = []
        for class_type in (SCENE_OBJECT, MATERIAL):
            out += [
                Key(f"end{class_type}", class_type, data_offset=total - len(data), data_len=len(data)),
                Key(f"over{class_type}", class_type, data_offset=total - len(data), data_len=len(data) + 1),
                Key(f"empty{class_type}", class_type, data_offset=total - 1, data_len=0),
                Key(f"huge{class_type}", class_type, data_offset=0xFFFFFFFF, data_len=0xFFFFFFFF),
            ]
        return [Group(k.class_type, [k]) for k in out]

    total = len(page_with_groups(keys(1 << 20))) + len(data)  # offsets do not change the length
    page = tessaly.PrpFile.from_bytes(page_with_groups(keys(total)) + data)
    return {o.name: o for o in page}


@pytest.mark.parametrize("method, class_type, data, needed", SAMPLES, ids=[s[0] for s in SAMPLES])
def test_object_ranges(method, class_type, data, needed):
    objects = edge_page(data)
    assert objects["end1"].data == data
    expected = repr(getattr(place(data, class_type), method)())
    assert repr(getattr(objects["end1"], method)()) == expected
    for name in ("over1", "huge1", "over7", "huge7"):
        with pytest.raises((OSError, ValueError)) as err:
            getattr(objects[name], method)()
        if method == "as_scene_object" and name.endswith("7"):
            assert (type(err.value), err.value.args) == (ValueError, ("Not a plSceneObject (class 0x0007)",))
        else:
            assert (type(err.value), err.value.args) == (OSError, ("Object data not found",))
    with pytest.raises(ValueError) as err:
        getattr(objects["empty1"], method)()
    assert err.value.args == ("failed to fill whole buffer",)


@pytest.mark.parametrize("method", METHODS)
def test_methods_take_no_arguments(method):
    with pytest.raises(TypeError) as err:
        getattr(place(lamp().encode(), SCENE_OBJECT), method)(1)
    assert err.value.args == (f"PrpObject.{method}() takes no arguments (1 given)",)


def test_views_outlive_their_page():
    obj = place(texture().encode(), MIPMAP)
    view = obj.as_mipmap()
    del obj
    assert view.pixel_data == texture().pixels


def outcome(obj: tessaly.PrpObject, method: str) -> str:
    """The view's repr, or the error's message; anything else fails the test."""
    try:
        view = getattr(obj, method)()
    except ValueError as err:
        assert len(err.args) == 1 and isinstance(err.args[0], str)
        return "error: " + err.args[0]
    for attribute in ATTRIBUTES[METHODS[method][0]]:
        getattr(view, attribute)
    return repr(view)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.binary(max_size=300), st.sampled_from(sorted(METHODS)))
def test_any_bytes_give_a_view_or_value_error(data, method):
    outcome(place(data, SCENE_OBJECT), method)


@st.composite
def mutated_samples(draw):
    method, class_type, data, _ = draw(st.sampled_from(SAMPLES))
    data = bytearray(data)
    for _ in range(draw(st.integers(1, 4))):
        kind = draw(st.sampled_from(["set", "insert", "delete"]))
        at = draw(st.integers(0, len(data)))
        if kind == "set" and at < len(data):
            data[at] = draw(st.sampled_from([0x00, 0x01, 0x7F, 0x80, 0xF0, 0xFF, draw(st.integers(0, 255))]))
        elif kind == "insert":
            data[at:at] = draw(st.binary(min_size=1, max_size=4))
        else:
            del data[at : at + draw(st.integers(1, 8))]
    return method, class_type, bytes(data)


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(mutated_samples())
def test_mutated_objects_give_a_view_or_value_error(sample):
    method, class_type, data = sample
    first = outcome(place(data, class_type), method)
    assert outcome(place(data, class_type), method) == first


names = st.text(st.characters(codec="utf-8", exclude_categories=["Cs"]), max_size=10).filter(lambda s: not s.endswith("\0"))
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
    optional_refs, optional_refs, optional_refs, st.lists(optional_refs, max_size=4), st.lists(optional_refs, max_size=4),
    st.builds(Synched, st.integers(0, 2**32 - 1), st.lists(names, max_size=3), st.lists(names, max_size=3)),
)  # fmt: skip
def test_generated_scene_objects(self_key, draw, coordinate, generic, modifiers, synched):
    stored = SceneObject(self_key, synched, draw=draw, coordinate=coordinate, generic=generic, modifiers=modifiers)
    view = place(stored.encode(), SCENE_OBJECT).as_scene_object()
    assert view.name == (self_key.name if self_key else "")
    assert view.draw_interface_names == ([draw.name] if draw else [])
    assert view.coord_interface_name == (coordinate.name if coordinate else None)
    assert view.modifier_names == [m.name for m in modifiers if m]
