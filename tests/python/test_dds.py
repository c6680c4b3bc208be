"""Mipmap.to_dds(): the header fields of each format, the level arithmetic, the
refusals, and files that Pillow opens with the expected top-level pixels."""

import io
import struct

import pytest
from PIL import Image

import tessaly
from tessaly_testing import placing
from tessaly_testing.objects import MIPMAP
from tessaly_testing.samples import image, wood

DXT1, DXT5, ARGB = (1, 1, 8), (1, 5, 16), (0, 0, None)  # compression, format, bytes per block


def view(width, height, levels, pixels, kind, **changes):
    compression, fmt, block = kind
    texture = wood(width=width, height=height, levels=levels, pixels=pixels, compression=compression, format=fmt,
                   block_size=block or 0, **changes)  # fmt: skip
    return placing.place(texture.encode(), MIPMAP).as_mipmap()


def fields(dds: bytes) -> dict:
    """The header's fields by their documented names."""
    names = ["size", "flags", "height", "width", "pitch_or_linear_size", "depth", "mip_map_count"]
    out = dict(zip(names, struct.unpack_from("<7I", dds, 4), strict=True))
    out["reserved1"] = struct.unpack_from("<11I", dds, 32)
    pf = ["pf_size", "pf_flags", "fourcc", "rgb_bit_count", "r_mask", "g_mask", "b_mask", "a_mask"]
    out |= dict(zip(pf, struct.unpack_from("<2I4s5I", dds, 76), strict=True))
    out["caps"] = struct.unpack_from("<5I", dds, 108)
    return out


NO_MASKS = {"rgb_bit_count": 0, "r_mask": 0, "g_mask": 0, "b_mask": 0, "a_mask": 0}
ARGB_MASKS = {"rgb_bit_count": 32, "r_mask": 0xFF0000, "g_mask": 0xFF00, "b_mask": 0xFF, "a_mask": 0xFF000000}


@pytest.mark.parametrize(
    "kind, width, height, levels, total, expected",
    [
        (DXT1, 8, 4, 4, 40, {"flags": 0xA1007, "pitch_or_linear_size": 16, "pf_flags": 0x4, "fourcc": b"DXT1",
                             **NO_MASKS, "caps": (0x401008, 0, 0, 0, 0)}),
        (DXT5, 256, 128, 9, 43728, {"flags": 0xA1007, "pitch_or_linear_size": 32768, "pf_flags": 0x4,
                                    "fourcc": b"DXT5", **NO_MASKS, "caps": (0x401008, 0, 0, 0, 0)}),
        (ARGB, 6, 3, 3, 88, {"flags": 0x21008 | 0x7, "pitch_or_linear_size": 24, "pf_flags": 0x41,
                             "fourcc": b"\0\0\0\0", **ARGB_MASKS, "caps": (0x401008, 0, 0, 0, 0)}),
        (ARGB, 6, 3, 1, 72, {"flags": 0x1008 | 0x7, "pitch_or_linear_size": 24, "pf_flags": 0x41,
                             "fourcc": b"\0\0\0\0", **ARGB_MASKS, "caps": (0x1000, 0, 0, 0, 0)}),
    ],
    ids=["dxt1", "dxt5", "argb", "argb-one-level"],
)  # fmt: skip
def test_header_fields(kind, width, height, levels, total, expected):
    pixels = image(total)
    dds = view(width, height, levels, pixels, kind).to_dds()
    assert dds[:4] == b"DDS " and dds[128:] == pixels
    assert fields(dds) == {
        "size": 124, "height": height, "width": width, "depth": 0, "mip_map_count": levels, "reserved1": (0,) * 11,
        "pf_size": 32, **expected,
    }  # fmt: skip


@pytest.mark.parametrize(
    "kind, width, height, sizes",
    [
        (DXT5, 12, 20, [240, 96, 32, 16, 16]),  # 12x20 (3x5 blocks), 6x10 (2x3), 3x5 (1x2), 1x2, 1x1
        (DXT1, 7, 3, [16, 8, 8]),  # 7x3, 3x1, 1x1
        (DXT1, 1, 1, [8]),
        (DXT5, 1, 1, [16]),
        (ARGB, 5, 3, [60, 8, 4]),  # 5x3, 2x1, 1x1
        (ARGB, 1, 1, [4]),
    ],
)
def test_levels_add_up(kind, width, height, sizes):
    total = sum(sizes)
    dds = view(width, height, len(sizes), image(total), kind).to_dds()
    assert len(dds) == 128 + total
    assert fields(dds)["mip_map_count"] == len(sizes)
    # One byte less or more, or one level less, is refused.
    for pixels, levels in [
        (image(total - 1), len(sizes)),
        (image(total + 1), len(sizes)),
        (image(total), len(sizes) - 1),
    ]:
        if levels:
            with pytest.raises(ValueError):
                view(width, height, levels, pixels, kind).to_dds()


PREFIX = "Cannot write a DDS file: "


@pytest.mark.parametrize(
    "kind, width, height, levels, pixels, changes, message",
    [
        ((2, 0, None), 8, 8, 1, 256, {}, "the texture is JPEG-compressed"),
        ((3, 0, None), 8, 8, 1, 256, {}, "the texture is PNG-compressed"),
        ((1, 3, 16), 8, 8, 1, 64, {}, "block format 3 is neither DXT1 (1) nor DXT5 (5)"),
        ((0, 7, None), 8, 8, 1, 256, {}, "uncompressed format 7 is not 32-bit ARGB (0)"),
        (DXT5, 8, 0, 1, 16, {}, "the texture is 8x0 pixels"),
        (DXT5, 8, 8, 0, 0, {}, "the texture has no levels"),
        (DXT1, 8, 4, 5, 48, {}, "5 levels are more than a 8x4 texture has (4)"),
        (DXT5, 8, 4, 2, 47, {}, "8x4 DXT5 with 2 levels takes 48 bytes, not the 47 stored"),
        (ARGB, 4, 2, 1, 16, {}, "4x2 32-bit ARGB with 1 level takes 32 bytes, not the 16 stored"),
        (DXT1, 4, 4, 1, 4, {"total_size": 8}, "the image is cut short: 4 of 8 bytes are present"),
    ],
)
def test_refusals(kind, width, height, levels, pixels, changes, message):
    texture = view(width, height, levels, image(pixels), kind, **changes)
    with pytest.raises(ValueError) as err:
        texture.to_dds()
    assert type(err.value) is ValueError
    assert err.value.args == (PREFIX + message,)


def test_method_signature_and_arguments():
    method = tessaly.Mipmap.to_dds
    assert method.__text_signature__ == "($self)"
    assert method.__doc__.startswith("The texture as the bytes of a DDS file with every stored level")
    with pytest.raises(TypeError):
        view(4, 4, 1, image(8), DXT1).to_dds(1)


def dxt1_block(color: int) -> bytes:
    """A 4x4 block of one RGB565 colour (the other endpoint black, every index 0)."""
    return struct.pack("<HHI", color, 0, 0)


def dxt5_block(alpha: int, color: int) -> bytes:
    """A 4x4 block of one alpha (every alpha index 0) and one RGB565 colour."""
    return bytes([alpha, 0]) + bytes(6) + dxt1_block(color)


RED, GREEN, BLUE = 0xF800, 0x07E0, 0x001F


@pytest.mark.parametrize(
    "kind, pixels, left, right",
    [
        # 8x4: two blocks side by side, then the 4x2 level.
        (DXT1, dxt1_block(RED) + dxt1_block(BLUE) + dxt1_block(GREEN), (255, 0, 0, 255), (0, 0, 255, 255)),
        (DXT5, dxt5_block(0x80, GREEN) + dxt5_block(0xFF, RED) + dxt5_block(0, 0), (0, 255, 0, 128),
         (255, 0, 0, 255)),
        # Stored B, G, R, A: the left half one colour, the right half another, then the 4x2 level.
        (ARGB, (bytes([1, 2, 3, 4]) * 4 + bytes([200, 100, 50, 255]) * 4) * 4 + bytes(32), (3, 2, 1, 4),
         (50, 100, 200, 255)),
    ],
    ids=["dxt1", "dxt5", "argb"],
)  # fmt: skip
def test_pillow_opens_the_top_level(kind, pixels, left, right):
    dds = view(8, 4, 2, pixels, kind).to_dds()
    with Image.open(io.BytesIO(dds)) as picture:
        assert (picture.format, picture.size) == ("DDS", (8, 4))
        rgba = picture.convert("RGBA")
        assert {rgba.getpixel((x, y)) for x in range(4) for y in range(4)} == {left}
        assert {rgba.getpixel((x, y)) for x in range(4, 8) for y in range(4)} == {right}
