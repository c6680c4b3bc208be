"""Two textures' top levels compared pixel by pixel, through Pillow from `Mipmap.to_dds()` (Pillow
is imported only here, only when asked for: the `images` extra)."""

from __future__ import annotations

import io
from typing import Any

from tessaly_cli.diff.changes import PixelChange, TexturePictures
from tessaly_display.textures import dds_levels, level_dds


def _top_level(mipmap: Any) -> Any:
    """The texture's top level as an RGBA picture, or None when it cannot be drawn."""
    from PIL import Image

    try:
        dds = mipmap.to_dds()
        levels = dds_levels(dds)
        if not levels:
            return None
        with Image.open(io.BytesIO(level_dds(dds, levels[0]))) as picture:
            return picture.convert("RGBA")
    except (ValueError, OSError):
        return None


def _png(picture: Any) -> bytes | None:
    if picture is None:
        return None
    out = io.BytesIO()
    picture.save(out, "PNG", compress_level=1)
    return out.getvalue()


def _largest_delta(old: Any, new: Any) -> Any:
    """Per pixel, the largest difference of its four channels, as one grey level."""
    from PIL import ImageChops

    channels = ImageChops.difference(old, new).split()
    largest = channels[0]
    for channel in channels[1:]:
        largest = ImageChops.lighter(largest, channel)
    return largest


def _difference_picture(delta: Any) -> Any:
    """Where two levels differ, in red on black: the brighter the larger the difference,
    the least difference still plainly seen."""
    from PIL import Image

    red = delta.point(lambda v: 0 if v == 0 else 96 + (v * 159) // 255)
    black = Image.new("L", delta.size, 0)
    return Image.merge("RGB", (red, black, black))


def compare_textures(old: Any, new: Any, pictures: bool) -> tuple[PixelChange | None, TexturePictures | None]:
    """The pixels of two mipmap views' top levels that differ and, with `pictures`, both levels
    and their difference as PNG. None for the pixels when either level cannot be drawn."""
    a, b = _top_level(old), _top_level(new)
    if a is None or b is None:
        drawn = TexturePictures(_png(a), _png(b), None) if pictures else None
        return None, drawn
    if a.size != b.size:
        change = PixelChange(b.width, b.height, None, None)
        return change, TexturePictures(_png(a), _png(b), None) if pictures else None
    delta = _largest_delta(a, b)
    histogram = delta.histogram()
    differing = a.width * a.height - histogram[0]
    largest = max((v for v, count in enumerate(histogram) if count), default=0)
    change = PixelChange(b.width, b.height, differing, largest)
    if not pictures:
        return change, None
    return change, TexturePictures(_png(a), _png(b), _png(_difference_picture(delta)))
