import pytest

import tessaly
from tessaly_testing import placing
from tessaly_testing.objects import MIPMAP, Ref
from tessaly_testing.samples import image, wood


def place(data: bytes, class_type: int = MIPMAP) -> tessaly.PrpObject:
    return placing.place(data, class_type)


def test_realistic_mipmap():
    texture = wood()
    view = place(texture.encode()).as_mipmap()
    assert type(view) is tessaly.Mipmap
    assert (view.name, view.width, view.height, view.num_levels) == ("wood*1#0.hsm", 256, 128, 9)
    assert (view.compression_type, view.dxt_type, view.total_size) == (1, 5, 43728)
    assert view.pixel_data == texture.pixels
    assert view.pixel_data is not view.pixel_data
    assert repr(view) == "Mipmap('wood*1#0.hsm', 256x128, 9 levels, 43728 bytes)"


@pytest.mark.parametrize(
    "changes, compression, dxt_type",
    [
        ({"compression": 1, "format": 1, "block_size": 8}, 1, 1),
        ({"compression": 0, "format": 0}, 0, 0),
        ({"compression": 2, "format": 3}, 2, 3),
        ({"compression": 3, "format": 255}, 3, 255),
    ],
)
def test_format_byte_follows_compression(changes, compression, dxt_type):
    texture = wood(width=4, height=4, levels=1, pixels=image(64), **changes)
    view = place(texture.encode()).as_mipmap()
    assert (view.compression_type, view.dxt_type, view.width, view.height, view.total_size) == (
        compression, dxt_type, 4, 4, 64,
    )  # fmt: skip
    assert view.pixel_data == image(64)


@pytest.mark.parametrize(
    "total_size, stored, kept, shown",
    [
        (0, b"", b"", "0 bytes)"),
        (0, b"ignored", b"", "0 bytes)"),
        (10, image(4), image(4), "10 bytes)"),
        (4, image(10), image(4), "4 bytes)"),
        (0xFFFFFFFF, image(3), image(3), "4294967295 bytes)"),
    ],
)
def test_image_is_at_most_what_is_there(total_size, stored, kept, shown):
    view = place(wood(total_size=total_size, pixels=stored).encode()).as_mipmap()
    assert (view.total_size, view.pixel_data) == (total_size, kept)
    assert repr(view).endswith(shown)


def test_null_self_key_and_name_unchanged_in_repr():
    assert repr(place(wood(self_key=None, pixels=b"").encode()).as_mipmap()) == "Mipmap('', 256x128, 9 levels, 0 bytes)"
    view = place(wood(self_key=Ref('it\'s "x"'), pixels=b"").encode()).as_mipmap()
    assert repr(view) == "Mipmap('it's \"x\"', 256x128, 9 levels, 0 bytes)"


@pytest.mark.parametrize(
    "changes, cut, message",
    [
        ({"version": 3}, None, "Unsupported bitmap version: 3"),
        ({"version": 255}, None, "Unsupported bitmap version: 255"),
        ({"compression": 4}, None, "Unknown compression: 4"),
        ({"compression": 200}, None, "Unknown compression: 200"),
        # The version is tested before anything after it is read.
        ({"version": 1}, 1, "Unsupported bitmap version: 1"),
        ({"compression": 9}, 6, "Unknown compression: 9"),
        ({}, 1, "failed to fill whole buffer"),
    ],
)
def test_decode_errors(changes, cut, message):
    texture = wood(**changes)
    data = texture.encode()
    if cut is not None:
        data = data[: 2 + len(texture.self_key.encode()) + cut]
    with pytest.raises(ValueError) as err:
        place(data).as_mipmap()
    assert err.value.args == (message,)


def test_version_byte_refuses_other_bytes():
    # A scene object's prefix reads as a mipmap's until the version byte refuses it.
    with pytest.raises(ValueError) as err:
        place(b"\x01\x00\x00\x00\x00\x00\x00").as_mipmap()
    assert err.value.args == ("Unsupported bitmap version: 0",)


def test_cut_image_is_what_is_there():
    texture = wood(width=8, height=8, levels=2)
    data, header = texture.encode(), len(texture.header())
    for n, obj in enumerate(placing.place_cuts(data, MIPMAP)[header:]):
        view = obj.as_mipmap()
        assert (view.total_size, view.pixel_data) == (len(texture.pixels), texture.pixels[:n]), n
