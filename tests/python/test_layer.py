import math
import struct

import pytest

import tessaly
from tessaly_testing import placing
from tessaly_testing.floats import same_float
from tessaly_testing.objects import LAYER, Ref, Synched
from tessaly_testing.samples import water


def place(data: bytes, class_type: int = LAYER) -> tessaly.PrpObject:
    return placing.place(data, class_type)


def f32(v: float) -> float:
    """The value as a 32-bit float holds it."""
    return struct.unpack("<f", struct.pack("<f", v))[0]


def test_realistic_layer():
    view = place(water().encode()).as_layer()
    assert type(view) is tessaly.Layer
    assert (view.name, view.texture_name) == ("Water_Layer", "water_ripple*1#0.hsm")
    assert (view.blend_flags, view.shade_flags, view.misc_flags, view.z_flags) == (0x1, 0x4000, 0x80, 0x2)
    assert (view.uv_channel, view.opacity) == (1, 0.75)
    assert view.preshade_color == [0.5, f32(0.6), f32(0.7), 1.0]
    assert view.runtime_color == [0.0, 0.0, 0.0, 1.0]
    assert view.ambient_color == [f32(0.2), 0.25, f32(0.3), 1.0]
    assert view.specular_color == [1.0, 1.0, 1.0, 1.0]
    assert repr(view) == "Layer('Water_Layer', texture=Some(\"water_ripple*1#0.hsm\"), opacity=0.75)"


@pytest.mark.parametrize(
    "opacity, shown",
    [
        (0.5, "0.50"), (1.0, "1.00"), (0.125, "0.12"), (0.375, "0.38"), (0.015, "0.01"), (0.025, "0.03"),
        (-0.0, "-0.00"), (-2.5, "-2.50"), (1e20, "100000002004087734272.00"),
        (math.nan, "NaN"), (-math.nan, "NaN"), (math.inf, "inf"), (-math.inf, "-inf"),
    ],
)  # fmt: skip
def test_opacity_text(opacity, shown):
    view = place(water(opacity=opacity).encode()).as_layer()
    assert repr(view) == f"Layer('Water_Layer', texture=Some(\"water_ripple*1#0.hsm\"), opacity={shown})"
    assert same_float(view.opacity, f32(opacity))


@pytest.mark.parametrize(
    "changes, name, texture, shown",
    [
        ({"texture": None}, "Water_Layer", None, "Layer('Water_Layer', texture=None, opacity=0.75)"),
        ({"self_key": None}, "", "water_ripple*1#0.hsm",
         'Layer(\'\', texture=Some("water_ripple*1#0.hsm"), opacity=0.75)'),
        ({"self_key": Ref("it's"), "texture": Ref('a"b\n')}, "it's", 'a"b\n',
         'Layer(\'it\'s\', texture=Some("a\\"b\\n"), opacity=0.75)'),
        # Texts longer than a usual representation, the first piece to outgrow it in the middle.
        ({"self_key": Ref("n" * 230), "texture": Ref("t" * 300)}, "n" * 230, "t" * 300,
         f"Layer('{'n' * 230}', texture=Some(\"{'t' * 300}\"), opacity=0.75)"),
    ],
)  # fmt: skip
def test_names_and_repr(changes, name, texture, shown):
    view = place(water(**changes).encode()).as_layer()
    assert (view.name, view.texture_name, repr(view)) == (name, texture, shown)


@pytest.mark.parametrize(
    "changes",
    [
        {"matrix": None},  # flag byte 0: the colours follow it directly
        {"matrix_flag": 0x80},  # any non-zero flag byte means sixteen floats follow
        {"underlay": None, "synched": Synched(0x20)},  # bit 0x20 stores no list
        {"synched": Synched(0x50, ["a"], ["b", "c"])},
        {"lod_bias": math.nan, "specular_power": -1e30, "clamp_flags": 0xFFFFFFFF},  # read and never shown
    ],
)
def test_skipped_fields(changes):
    view = place(water(**changes).encode()).as_layer()
    assert (view.preshade_color, view.specular_color) == ([0.5, f32(0.6), f32(0.7), 1.0], [1.0, 1.0, 1.0, 1.0])
    assert (view.uv_channel, view.opacity, view.texture_name) == (1, 0.75, "water_ripple*1#0.hsm")


@pytest.mark.parametrize("uv_source, channel", [(0x10001, 1), (0x100, 0), (0xFFFFFFFF, 255), (0, 0)])
def test_uv_channel_is_the_low_byte(uv_source, channel):
    assert place(water(uv_source=uv_source).encode()).as_layer().uv_channel == channel


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "failed to fill whole buffer"),
        (b"\x06", "failed to fill whole buffer"),
        (b"\x00\x80", "Null creatable"),
        (water(prefix=0x8006).encode(), "Null creatable"),
        (water().encode()[:-1], "failed to fill whole buffer"),
    ],
)
def test_decode_errors(data, message):
    with pytest.raises(ValueError) as err:
        place(data).as_layer()
    assert err.value.args == (message,)


def test_colors_are_new_lists():
    view = place(water().encode()).as_layer()
    view.preshade_color[0] = 9.0
    assert view.preshade_color == [0.5, f32(0.6), f32(0.7), 1.0]
    assert view.ambient_color is not view.ambient_color
