import pytest

import tessaly
from tessaly_testing import placing
from tessaly_testing.objects import STATIC_SOUND, Ref, Synched, string_list
from tessaly_testing.packing import u32
from tessaly_testing.samples import fountain


def place(data: bytes, class_type: int = STATIC_SOUND) -> tessaly.PrpObject:
    return placing.place(data, class_type)


def test_realistic_sound():
    view = place(fountain().encode()).as_sound()
    assert type(view) is tessaly.SoundInfo
    assert (view.name, view.sound_file, view.volume) == ("Fountain_Sound", "fountain_loop.ogg", 0.5)
    assert (view.min_distance, view.max_distance) == (5.0, 60.0)
    assert (view.is_3d, view.looping, view.auto_start) == (True, True, False)
    assert all(type(v) is float for v in (view.volume, view.min_distance, view.max_distance))
    assert repr(view) == "SoundInfo('Fountain_Sound', file='fountain_loop.ogg', vol=0.50, 3d=true)"


@pytest.mark.parametrize(
    "properties, is_3d, looping, auto_start, shown",
    [(0x0D, True, True, True, "true"), (0x02, False, False, False, "false"), (0x08, False, False, True, "false"),
     (0xFFFFFFF2, False, False, False, "false"), (0x01, True, False, False, "true")],
)  # fmt: skip
def test_property_bits(properties, is_3d, looping, auto_start, shown):
    view = place(fountain(properties=properties).encode()).as_sound()
    assert (view.is_3d, view.looping, view.auto_start) == (is_3d, looping, auto_start)
    assert repr(view).endswith(f", 3d={shown})")


@pytest.mark.parametrize(
    "stored, value",
    [(-1, -1.0), (0, 0.0), (2**31 - 1, 2147483648.0), (-(2**31), -2147483648.0), (16777217, 16777216.0)],
)
def test_distances(stored, value):
    view = place(fountain(max_distance=stored, min_distance=stored).encode()).as_sound()
    assert (view.max_distance, view.min_distance) == (value, value)


@pytest.mark.parametrize(
    "changes, shown",
    [
        ({"buffer": None}, "SoundInfo('Fountain_Sound', file='', vol=0.50, 3d=true)"),
        ({"self_key": None, "first": None}, "SoundInfo('', file='fountain_loop.ogg', vol=0.50, 3d=true)"),
        ({"volume": 0.125}, "SoundInfo('Fountain_Sound', file='fountain_loop.ogg', vol=0.12, 3d=true)"),
        ({"volume": float("nan")}, "SoundInfo('Fountain_Sound', file='fountain_loop.ogg', vol=NaN, 3d=true)"),
        ({"volume": float("-inf")}, "SoundInfo('Fountain_Sound', file='fountain_loop.ogg', vol=-inf, 3d=true)"),
        ({"self_key": Ref("it's"), "buffer": Ref('a"b')}, "SoundInfo('it's', file='a\"b', vol=0.50, 3d=true)"),
    ],
)
def test_repr_variants(changes, shown):
    view = place(fountain(**changes).encode()).as_sound()
    assert repr(view) == shown
    if changes.get("buffer", 1) is None:
        assert view.sound_file == ""
    if changes.get("self_key", 1) is None:
        assert view.name == ""


# The fixed fields are found right after the preamble as stored: lists on bits
# 0x10 and 0x40, nothing on bit 0x20.
@pytest.mark.parametrize(
    "synched",
    [Synched(0), Synched(0x20), Synched(0x40, second=["a", "b", "c"]), Synched(0x10, first=["x"]),
     Synched(0x60, second=["y"]), Synched(0x50, ["x"], ["y"])],
    ids=repr,
)  # fmt: skip
def test_preamble_is_passed_over_as_stored(synched):
    view = place(fountain(synched=synched).encode()).as_sound()
    assert (view.volume, view.max_distance, view.sound_file) == (0.5, 60.0, "fountain_loop.ogg")


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "failed to fill whole buffer"),
        (b"\x96", "failed to fill whole buffer"),
        (b"\x96\x00", "failed to fill whole buffer"),
        # The object ends inside the second 25-byte span.
        (fountain(first=None, buffer=None, tail=b"").encode()[:-2 - 10], "failed to fill whole buffer"),
        # Bit 0x20 stores no list: what follows the flags is the fixed fields, here cut short.
        (b"\x96\x00\x00" + u32(0x20) + string_list(["x"]), "failed to fill whole buffer"),
    ],
)  # fmt: skip
def test_decode_errors(data, message):
    with pytest.raises(ValueError) as err:
        place(data).as_sound()
    assert err.value.args == (message,)


def test_prefix_not_tested():
    assert place(fountain(prefix=0x8000).encode()).as_sound().name == "Fountain_Sound"
