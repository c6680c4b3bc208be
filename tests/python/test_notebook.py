"""Pictures in notebooks: `_repr_html_` of pages, objects and every view, `_repr_png_` of a
texture; texts escaped; the plain repr unchanged."""

import base64
import io
import re
import subprocess
import sys

import pytest

import tessaly
from tessaly_testing.objects import STATIC_SOUND, Ref
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import fountain
from tessaly_testing.viewer_sets import SCRIPT_NAMES, courtyard, tower

MARKUP = SCRIPT_NAMES[1]


@pytest.fixture(scope="module")
def page():
    return tessaly.PrpFile.from_bytes(courtyard())


def object_named(page, name):
    (obj,) = page.find(name)
    return obj


def test_a_page_shows_its_header_and_its_class_counts(page):
    html = page._repr_html_()
    assert html.startswith("<table><caption>PrpFile</caption>")
    assert "<code>&#x27;Courtyard&#x27;</code>" in html and "<code>0x00640021</code>" in html
    counts = re.findall(r'<tr><td style="text-align:left">([^<]+)</td><td>(\d+)</td></tr>', html)
    assert counts == [(n, str(c)) for n, c in sorted(page.count_by_type().items())]
    assert repr(page) == "PrpFile('Kalamos', 'Courtyard', 40 objects)"


def every_view():
    """One object of every view class (the sound from its own page)."""
    mine = tessaly.PrpFile.from_bytes(courtyard())
    theirs = tessaly.PrpFile.from_bytes(tower())
    sound = tessaly.PrpFile.from_bytes(
        build_page(
            [Obj("Fountain_Sound", STATIC_SOUND, fountain(self_key=Ref("Fountain_Sound", STATIC_SOUND, 1)).encode())]
        )
    )
    names = ["Door", "cPythDoor", "Stone", "Stone_Layer", "Stone.dds", "Courtyard_Floor"]
    return [object_named(mine, n) for n in names] + [object_named(theirs, "RespDoorOpen"), sound.objects()[0]]


@pytest.mark.parametrize("obj", every_view(), ids=lambda o: o.class_name)
def test_every_view_and_its_object_show_as_attribute_tables(obj):
    view = obj.view()
    before = repr(view), repr(obj)
    html = view._repr_html_()
    table = html[html.index("<table>") :]
    assert table.startswith(f"<table><caption>{type(view).__name__}</caption>")
    shown = re.findall(r'<tr><th style="text-align:left">([a-z_0-9]+)</th>', table)
    for name in ("name", "key"):
        assert name in shown or not hasattr(view, name)
    assert f"<code>{obj.class_name} &#x27;{obj.name}&#x27; id {obj.object_id} at 0x" in html
    outer = obj._repr_html_()
    assert outer.startswith("<table><caption>PrpObject</caption>")
    assert f"<caption>{type(view).__name__}</caption>" in outer
    assert (repr(view), repr(obj)) == before


def test_a_texture_draws_its_top_level(page):
    mipmap = object_named(page, "Stone.dds").as_mipmap()
    png = mipmap._repr_png_()
    Image = pytest.importorskip("PIL.Image")
    with Image.open(io.BytesIO(png)) as picture, Image.open(io.BytesIO(mipmap.to_dds())) as dds:
        assert (picture.format, picture.size) == ("PNG", (64, 32))
        assert picture.tobytes() == dds.tobytes()
    html = mipmap._repr_html_()
    (data,) = re.findall(r'<img src="data:image/png;base64,([A-Za-z0-9+/=]+)" width="64" height="32"', html)
    assert base64.b64decode(data) == png


def test_without_pillow_a_texture_shows_its_table_alone(page):
    script = (
        "import sys; sys.modules['PIL'] = None\n"
        "import tessaly\n"
        "from tessaly_testing.viewer_sets import courtyard\n"
        "m = tessaly.PrpFile.from_bytes(courtyard()).find('Stone.dds')[0].as_mipmap()\n"
        "print(m._repr_png_(), m._repr_html_().startswith('<table><caption>Mipmap</caption>'))\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, "None True\n", "")


def test_markup_in_names_is_escaped(page):
    for obj in (object_named(page, MARKUP), object_named(page, SCRIPT_NAMES[0])):
        html = obj._repr_html_()
        assert "<img" not in html and "<script" not in html
        assert "&lt;" in html and "&gt;" in html


def test_a_failing_view_shows_its_message_and_offset(page):
    html = object_named(page, "Broken_Material")._repr_html_()
    assert html.endswith(
        '<tr><th style="text-align:left">view</th><td style="text-align:left">'
        "<i>failed to fill whole buffer (at offset 39)</i></td></tr></table>"
    )


def test_the_pictures_import_neither_the_command_nor_its_viewer():
    script = (
        "import sys, tessaly, tessaly_display.attributes, tessaly_display.textures\n"
        "from tessaly_testing.viewer_sets import courtyard\n"
        "page = tessaly.PrpFile.from_bytes(courtyard())\n"
        "shown = [page._repr_html_()] + [o._repr_html_() for o in page.objects()]\n"
        "print(all(shown), sorted(m for m in sys.modules if m.startswith('tessaly_cli')))\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, "True []\n", "")


def test_floats_show_as_the_shortest_text_of_their_stored_value(page):
    html = object_named(page, "Stone_Layer").view()._repr_html_()
    row = re.search(r"preshade_color</th><td[^>]*>(.*?)</td>", html)[1]
    assert row == "<code>0.5</code><br><code>0.6</code><br><code>0.7</code><br><code>1.0</code>"


@pytest.mark.parametrize(
    "value, text",
    [
        (0.4000000059604645, "0.4"),  # 0.4 as a 32-bit float holds it
        (0.10000000149011612, "0.1"),
        (0.1, "0.1"),  # no 32-bit float: the double's own repr
        (0.38268342614173889, "0.38268343"),
        (123456792.0, "123456790.0"),
        (9.999999747378752e-06, "1e-05"),
        (3.4028234663852886e38, "3.4028235e+38"),  # the largest: shorter texts fall out of range
        (1e300, "1e+300"),
        (-0.0, "-0.0"),
        (float("inf"), "inf"),
        (float("nan"), "nan"),
    ],
)
def test_float_text_reads_back_as_the_stored_value(value, text):
    import struct

    from tessaly_display.attributes import float_text

    assert float_text(value) == text
    if text not in ("inf", "nan") and value != 0.1 and value != 1e300:
        assert struct.unpack("<f", struct.pack("<f", float(text)))[0] == value


@pytest.mark.parametrize(
    "compression, dxt, name",
    [(1, 1, "DXT1"), (1, 5, "DXT5"), (0, 0, "ARGB (32-bit)"), (2, 0, "JPEG"), (3, 7, "PNG"),
     (1, 3, "block-compressed, format 3"), (0, 4, "uncompressed, format 4"), (9, 1, "compression 9, format 1")],
)  # fmt: skip
def test_a_texture_format_is_named(compression, dxt, name):
    from tessaly_display.textures import format_name

    assert format_name(compression, dxt) == name
