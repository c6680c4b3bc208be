"""The installed `tessaly` command, run in a subprocess on generated pages, ages
and .sdl folders: text and JSON output, exit statuses, error lines, OUTDIR
escapes, and a scan with a damaged page."""

import hashlib
import io
import json
import math
import os
import pty
import struct
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

import tessaly
from tessaly_testing.command import COMMAND, run
from tessaly_testing.objects import LAYER, MATERIAL, MIPMAP, SCENE_OBJECT, STATIC_SOUND
from tessaly_testing.packing import u16
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.physics import PHYSICAL, door_blocker
from tessaly_testing.samples import fountain, image, lamp, stone, water, wood
from tessaly_testing.views import VIEWS

DRAWABLE = 0x004C
TEXTURE = wood(width=8, height=4, levels=2)


def courtyard() -> bytes:
    return build_page(
        [
            Obj("Lamp", SCENE_OBJECT, lamp().encode()),
            Obj("wood*1#0.hsm", MIPMAP, TEXTURE.encode()),
            Obj("Water_Layer", LAYER, water().encode()),
            Obj("Stone", MATERIAL, stone().encode()),
            Obj("Fountain_Sound", STATIC_SOUND, fountain().encode()),
            Obj("Courtyard", DRAWABLE, bytes(range(40))),
            Obj("broken.hsm", MIPMAP, wood(width=8, height=4, levels=2, version=9).encode()),
        ],
        "Kalamos",
        "Courtyard",
    )


@pytest.fixture
def page(tmp_path) -> Path:
    path = tmp_path / "Kalamos_District_Courtyard.prp"
    path.write_bytes(courtyard())
    return path


def test_info(page):
    assert run("info", page) == (0, """\
age              Kalamos
page             Courtyard
version          6
sequence number  0x00010021
flags            0x0000
objects          7

class               count
hsGMaterial             1
plDrawableSpans         1
plLayer                 1
plMipmap                2
plSceneObject           1
plWin32StaticSound      1
""", "")  # fmt: skip
    code, out, err = run("info", page, "--json")
    assert (code, err) == (0, "")
    assert json.loads(out) == {
        "age": "Kalamos", "page": "Courtyard", "version": 6, "sequence_number": 0x10021, "flags": 0, "objects": 7,
        "classes": {"hsGMaterial": 1, "plDrawableSpans": 1, "plLayer": 1, "plMipmap": 2, "plSceneObject": 1,
                    "plWin32StaticSound": 1},
    }  # fmt: skip


def test_ls(page):
    assert run("ls", page, "--class", "plMipmap", "--class", "0x0001") == (0, """\
class                  id  size  name
0x0001  plSceneObject   1   253  Lamp
0x0004  plMipmap        2   111  wood*1#0.hsm
0x0004  plMipmap        7   111  broken.hsm
""", "")  # fmt: skip


@pytest.mark.parametrize(
    "filters, names",
    [
        # In key index order: by class, classes in order of first appearance.
        ([], ["Lamp", "wood*1#0.hsm", "broken.hsm", "Water_Layer", "Stone", "Fountain_Sound", "Courtyard"]),
        (["--class", "4"], ["wood*1#0.hsm", "broken.hsm"]),
        (["--class", "0x4c", "--class", "hsGMaterial"], ["Stone", "Courtyard"]),
        (["--name", "*.hsm"], ["wood*1#0.hsm", "broken.hsm"]),
        (["--name", "[LS]*"], ["Lamp", "Stone"]),
        (["--class", "plMipmap", "--name", "w*"], ["wood*1#0.hsm"]),
        (["--name", "lamp"], []),
    ],
)
def test_ls_json_filters(page, filters, names):
    code, out, err = run("ls", page, "--json", *filters)
    assert (code, err) == (0, "")
    listed = json.loads(out)
    assert [o["name"] for o in listed] == names
    objects = {o.name: o for o in tessaly.PrpFile.load(str(page))}
    for o in listed:
        key = objects[o["name"]]
        assert o == {"class_type": key.class_type, "class_name": key.class_name, "object_id": key.object_id,
                     "name": key.name, "size": key.data_len}  # fmt: skip


STONE_LAYERS = (
    "Key('Stone_Layer', plLayer, id=21, location=0x00010021), Key('Moss_Layer', plLayer, id=22, location=0x00010021)"
)


def test_show_text(page):
    code, out, err = run("show", page, "--class", "plMipmap", "--class", "plDrawableSpans", "--class", "hsGMaterial")
    assert (code, err) == (0, "")
    assert (
        out
        == f"""\
0x0004 plMipmap 'wood*1#0.hsm' id 2
  name              wood*1#0.hsm
  width             8
  height            4
  num_levels        2
  compression_type  1
  dxt_type          5
  total_size        48
  pixel_data        <48 bytes>
  key               Key('wood*1#0.hsm', plMipmap, id=3, location=0x00010021)

0x0004 plMipmap 'broken.hsm' id 7
  size   111
  data   04 00 01 00 21 00 01 00 00 00 04 00 03 00 00 00 ...
  error  Unsupported bitmap version: 9

0x0007 hsGMaterial 'Stone' id 4
  layer_names  ['Stone_Layer', 'Moss_Layer']
  key          Key('Stone', hsGMaterial, id=20, location=0x00010021)
  layers       [{STONE_LAYERS}]

0x004C plDrawableSpans 'Courtyard' id 6
  size  40
  data  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ...
"""
    )


def json_key(name, class_type, class_name, object_id, load_mask=None, clone=(0, 0)):
    """A key as the JSON output shows it: its attributes in declared order."""
    return {"name": name, "class_type": class_type, "class_name": class_name, "object_id": object_id,
            "location_sequence": 0x00010021, "location_flags": 0, "load_mask": load_mask, "clone_id": clone[0],
            "clone_player_id": clone[1]}  # fmt: skip


def test_show_json(page):
    code, out, err = run("show", page, "--json", "--name", "[wbSL]*")
    assert (code, err) == (0, "")
    assert json.loads(out) == [
        {"class_type": 0x0001, "class_name": "plSceneObject", "object_id": 1, "name": "Lamp", "size": 253,
         "view": {"name": "Lamp", "draw_interface_names": ["Lamp"], "coord_interface_name": "Lamp",
                  "modifier_names": ["cPythLamp", "RespLampOn"],
                  "key": json_key("Lamp", 0x0001, "plSceneObject", 12),
                  "draw_interface": json_key("Lamp", 0x0016, "plDrawInterface", 13), "sim_interface": None,
                  "coord_interface": json_key("Lamp", 0x0015, "plCoordinateInterface", 14, load_mask=0x12),
                  "audio_interface": json_key("Lamp_Audio", 0x0011, "plAudioInterface", 15),
                  "generic_interfaces": [json_key("Lamp_Light", 0x0056, "plOmniLightInfo", 16), None],
                  "modifiers": [json_key("cPythLamp", 0x00A2, "plPythonFileMod", 17), None,
                                json_key("RespLampOn", 0x007C, "plResponderModifier", 18, clone=(1, 9))],
                  "scene_node": json_key("Kalamos_District_Courtyard", 0x0000, "plSceneNode", 1)}},
        {"class_type": 0x0004, "class_name": "plMipmap", "object_id": 2, "name": "wood*1#0.hsm", "size": 111,
         "view": {"name": "wood*1#0.hsm", "width": 8, "height": 4, "num_levels": 2, "compression_type": 1,
                  "dxt_type": 5, "total_size": 48, "pixel_data": 48,
                  "key": json_key("wood*1#0.hsm", 0x0004, "plMipmap", 3)}},
        {"class_type": 0x0004, "class_name": "plMipmap", "object_id": 7, "name": "broken.hsm", "size": 111,
         "view": None, "error": "Unsupported bitmap version: 9"},
        {"class_type": 0x0007, "class_name": "hsGMaterial", "object_id": 4, "name": "Stone",
         "size": len(stone().encode()),
         "view": {"layer_names": ["Stone_Layer", "Moss_Layer"], "key": json_key("Stone", 0x0007, "hsGMaterial", 20),
                  "layers": [json_key("Stone_Layer", 0x0006, "plLayer", 21),
                             json_key("Moss_Layer", 0x0006, "plLayer", 22, load_mask=0x00)]}},
    ]  # fmt: skip


# --- show: what view() gives, for every class that has a view ---------------------------------------------------

LINKED_SOUND = 0x008D  # a sound class that view() leaves out


def every_view_page() -> bytes:
    """An object of every class in VIEW_CLASSES (the sample of its view, under
    that class), a mesh with vertices and triangles, a sound class without a
    view, a class without a view and a mipmap that does not decode."""
    samples = {row.view_type.__name__: row.sample for row in VIEWS}
    objects = [
        Obj(f"{name}_{class_type:04X}", class_type, u16(class_type) + samples[name][2:])
        for class_type, name in tessaly.VIEW_CLASSES.items()
    ]
    objects += [
        Obj("Door_Blocker", PHYSICAL, door_blocker().encode()),
        Obj("Linked_Sound", LINKED_SOUND, u16(LINKED_SOUND) + fountain().encode()[2:]),
        Obj("Courtyard", DRAWABLE, bytes(range(40))),
        Obj("broken.hsm", MIPMAP, wood(width=8, height=4, levels=2, version=9).encode()),
    ]
    return build_page(objects, "Kalamos", "Courtyard")


@pytest.fixture
def views_page(tmp_path) -> Path:
    path = tmp_path / "views.prp"
    path.write_bytes(every_view_page())
    return path


def public_attributes(value: object) -> list[str]:
    return sorted(k for k, v in vars(type(value)).items() if not k.startswith("_") and not callable(v))


def as_json(value: object) -> object:
    """What `show --json` gives for a value of a view: arrays and lists as lists,
    bytes as their count, floats that are not finite as their repr, objects of
    the module by their attributes."""
    if isinstance(value, memoryview):
        return as_json(value.tolist())
    if isinstance(value, list | tuple):
        return [as_json(v) for v in value]
    if isinstance(value, bytes):
        return len(value)
    if isinstance(value, float) and not math.isfinite(value):
        return repr(value)
    if type(value).__module__ == "tessaly":
        return {a: as_json(getattr(value, a)) for a in public_attributes(value)}
    assert value is None or isinstance(value, bool | int | float | str), type(value)
    return value


def test_show_json_is_what_view_gives_for_every_object(views_page):
    path = views_page
    page = tessaly.PrpFile.load(str(path))
    assert {0x0049, 0x0084, 0x0096} <= set(tessaly.VIEW_CLASSES) <= {o.class_type for o in page}
    code, out, err = run("show", path, "--json")
    assert (code, err) == (0, "")
    documents = json.loads(out)
    assert [(d["class_type"], d["name"]) for d in documents] == [(o.class_type, o.name) for o in page.objects()]
    for obj, document in zip(page.objects(), documents, strict=True):
        expected = {"class_type": obj.class_type, "class_name": obj.class_name, "object_id": obj.object_id,
                    "name": obj.name, "size": obj.data_len}  # fmt: skip
        try:
            expected["view"] = as_json(obj.view())
        except ValueError as error:
            expected |= {"view": None, "error": error.args[0]}
        assert document == expected, obj
    without_view = [d["name"] for d in documents if d["view"] is None]
    assert without_view == ["broken.hsm", "Linked_Sound", "Courtyard"]
    assert next(d for d in documents if d["class_type"] == 0x0049)["view"]["sound_file"] == "fountain_loop.ogg"
    # JSON keeps the stored value exactly, as the view widens it
    physical = next(d for d in documents if d["name"] == "PhysicalData_003F")["view"]
    assert (physical["friction"], physical["restitution"]) == (f32_of(0.6), f32_of(0.1)) != (0.6, 0.1)


def attribute_rows(out: str) -> dict[str, str]:
    """The attribute rows of `show`'s text for one object, attribute to value."""
    return dict(line.strip().split(None, 1) for line in out.splitlines()[1:])


def f32_of(value: float) -> float:
    return struct.unpack("<f", struct.pack("<f", value))[0]


def test_show_gives_arrays_as_rows_in_json_and_as_their_shape_in_text(views_page):
    path = views_page
    code, out, err = run("show", path, "--json", "--name", "Door_Blocker")
    assert (code, err) == (0, "")
    [view] = [d["view"] for d in json.loads(out)]
    y = f32_of(0.2)
    assert view["vertices"] == [[0.0, 0.0, 0.0], [2.0, 0.0, 0.0], [2.0, y, 0.0], [0.0, y, 0.0],
                                [0.0, 0.0, 3.0], [2.0, 0.0, 3.0], [2.0, y, 3.0], [0.0, y, 3.0]]  # fmt: skip
    assert view["indices"] == [[0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6],
                               [3, 0, 4], [3, 4, 7], [4, 5, 6], [4, 6, 7], [0, 3, 2], [0, 2, 1]]  # fmt: skip
    code, out, err = run("show", path, "--name", "Door_Blocker")
    assert (code, err) == (0, "")
    rows = attribute_rows(out)
    assert (rows["vertices"], rows["indices"]) == ("8 × 3 float32", "12 × 3 uint32")
    code, out, err = run("show", path, "--name", "PhysicalData_003F")
    assert (code, err) == (0, "")
    rows = attribute_rows(out)
    assert (rows["vertices"], rows["indices"]) == ("0 × 3 float32", "0 × 3 uint32")


@pytest.mark.parametrize(
    "name, attribute, shown",
    [
        ("SoundInfo_0049", "buffer", "Key('fountain_loop.ogg', plSoundBuffer, id=42, location=0x00010021)"),
        ("SoundInfo_0049", "volume", "0.5"),
        ("PythonFileMod_00A2", "receivers", "[Key('RespDoorOpen', plResponderModifier, id=50, location=0x00010021), "
                                            "None, Key('cPythDoorLock', plPythonFileMod, id=66, location=0x00010021)]"),
        ("ResponderMod_007C", "states", "[ResponderState(state_byte_1=1, state_byte_2=0, 5 commands), "
                                        "ResponderState(state_byte_1=2, state_byte_2=1, 5 commands), "
                                        "ResponderState(state_byte_1=0, state_byte_2=2, 4 commands), "
                                        "ResponderState(state_byte_1=0, state_byte_2=3, 0 commands)]"),
        ("Layer_0006", "matrix", "[1.0, 0.0, 0.0, 0.25, 0.0, 1.0, 0.0, 0.5, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]"),
        ("Mipmap_0004", "pixel_data", "<80 bytes>"),
        ("PhysicalData_003F", "radius", "None"),
        ("SoundInfo_0049", "is_3d", "True"),
        # a stored 32-bit float as the shortest text that reads back as it, in lists too
        ("PhysicalData_003F", "friction", "0.6"),
        ("PhysicalData_003F", "restitution", "0.1"),
        ("PhysicalData_003F", "rotation", "[0.0, 0.0, 0.38268343, 0.9238795]"),
        ("Layer_0006", "ambient_color", "[0.2, 0.25, 0.3, 1.0]"),
    ],
)  # fmt: skip
def test_show_text_of_every_kind_of_value(views_page, name, attribute, shown):
    path = views_page
    code, out, err = run("show", path, "--name", name)
    assert (code, err) == (0, "")
    rows = attribute_rows(out)
    assert rows[attribute] == shown


def test_show_class_0x49_shows_the_sound(views_page):
    path = views_page
    code, out, err = run("show", path, "--class", "0x49")
    assert (code, err) == (0, "")
    lines = out.splitlines()
    assert lines[0] == "0x0049 plWin32Sound 'SoundInfo_0049' id 6"
    assert attribute_rows(out)["sound_file"] == "fountain_loop.ogg"


def test_extract_with_dds(page, tmp_path):
    """`--textures` writes the images alone (the objects' bytes too only with `--raw`): a layer, which
    is no texture, gives no file."""
    out_dir = tmp_path / "out"
    code, out, err = run("extract", page, out_dir, "--class", "plMipmap", "--class", "plLayer", "--textures", "dds")
    assert (
        out
        == """\
path                       bytes
plMipmap/wood_1#0.hsm.dds    176
1 written, 0 kept unchanged (listed in manifest.csv)
"""
    )
    assert (code, err) == (1, "tessaly: error: plMipmap 'broken.hsm': Unsupported bitmap version: 9\n")
    objects = {o.name: o for o in tessaly.PrpFile.load(str(page))}
    assert (out_dir / "plMipmap/wood_1#0.hsm.dds").read_bytes() == objects["wood*1#0.hsm"].as_mipmap().to_dds()
    assert sorted(p.relative_to(out_dir).as_posix() for p in out_dir.rglob("*") if p.is_file()) == [
        "manifest.csv", "plMipmap/wood_1#0.hsm.dds",
    ]  # fmt: skip
    code, out, err = run("extract", page, out_dir, "--class", "plMipmap", "--class", "plLayer", "--textures", "dds",
                         "--raw")  # fmt: skip
    assert out.splitlines() == ["path                       bytes", "plMipmap/wood_1#0.hsm.bin    111",
                                "plMipmap/broken.hsm.bin      111", "plLayer/Water_Layer.bin      277",
                                "3 written, 1 kept unchanged (listed in manifest.csv)"]  # fmt: skip
    assert (out_dir / "plMipmap/wood_1#0.hsm.bin").read_bytes() == TEXTURE.encode()
    assert (out_dir / "plLayer/Water_Layer.bin").read_bytes() == water().encode()


def test_extract_png(tmp_path):
    # 8x4 ARGB, two levels: the left half one colour, the right half another, stored B, G, R, A.
    pixels = (bytes([10, 20, 30, 255]) * 4 + bytes([0, 0, 255, 128]) * 4) * 4 + image(32)
    texture = wood(width=8, height=4, levels=2, compression=0, format=0, pixels=pixels)
    path = tmp_path / "p.prp"
    path.write_bytes(build_page([Obj("Tile", MIPMAP, texture.encode())]))
    code, out, err = run("extract", path, tmp_path / "out", "--textures", "png", "--json")
    assert (code, err) == (0, "")
    png = (tmp_path / "out/plMipmap/Tile.png").read_bytes()
    assert json.loads(out) == {"written": [
        {"path": "plMipmap/Tile.png", "age": "Alpha", "page": "Beta", "class_name": "plMipmap", "object_id": 1,
         "name": "Tile", "kind": "png", "size": len(png), "sha256": hashlib.sha256(png).hexdigest()},
    ], "kept": [], "failures": []}  # fmt: skip
    with Image.open(io.BytesIO((tmp_path / "out/plMipmap/Tile.png").read_bytes())) as picture:
        assert (picture.format, picture.size) == ("PNG", (8, 4))
        rgba = picture.convert("RGBA")
        assert [rgba.getpixel((x, 2)) for x in (0, 3, 4, 7)] == [(30, 20, 10, 255)] * 2 + [(255, 0, 0, 128)] * 2


NAMES = [
    ("../x", ".._x"),
    ("/etc/passwd", "_etc_passwd"),
    ("..", "_"),
    ("", "_~2"),
    ("CON", "_CON"),
    ("nul.txt", "_nul.txt"),
    ("Com1", "_Com1"),
    ("a\\b:c*d?", "a_b_c_d_"),
    ("trailing. ", "trailing"),
    ("same", "same"),
    ("SAME", "SAME~2"),
    ("same", "same~3"),
    ("tab\there", "tab_here"),
    ("x" * 300, "x" * 200),
]


def test_extract_names_stay_inside_outdir(tmp_path):
    objects = [Obj(name, DRAWABLE, bytes([n])) for n, (name, _) in enumerate(NAMES)]
    path = tmp_path / "names.prp"
    path.write_bytes(build_page(objects))
    out_dir = tmp_path / "deep" / "out"
    code, out, err = run("extract", path, out_dir, "--json")
    assert (code, err) == (0, "")
    written = json.loads(out)["written"]
    assert [w["path"] for w in written] == [f"plDrawableSpans/{safe}.bin" for _, safe in NAMES]
    for n, (_, safe) in enumerate(NAMES):
        assert (out_dir / "plDrawableSpans" / f"{safe}.bin").read_bytes() == bytes([n])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["deep", "names.prp"]
    assert [p.name for p in (tmp_path / "deep").iterdir()] == ["out"]
    assert sorted(p.name for p in out_dir.iterdir()) == ["manifest.csv", "plDrawableSpans"]


def test_extract_never_follows_a_link_out_of_outdir(page, tmp_path):
    out_dir, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    (out_dir).mkdir()
    elsewhere.mkdir()
    (out_dir / "hsGMaterial").symlink_to(elsewhere)
    code, out, err = run("extract", page, out_dir, "--class", "hsGMaterial")
    assert (code, out) == (1, "0 written, 0 kept unchanged (listed in manifest.csv)\n")
    assert err == f"tessaly: error: hsGMaterial 'Stone': {out_dir}/hsGMaterial/Stone.bin would lie outside {out_dir}\n"
    assert list(elsewhere.iterdir()) == []


AGE = """\
StartDateTime=0000000000
DayLength=26.250000
MaxCapacity=12
SequencePrefix=147
Page=Harbor,0
Page=Lighthouse,1
Page=Textures,98,1
"""


@pytest.fixture
def age(tmp_path) -> Path:
    (tmp_path / "Corvenna.age").write_text(AGE)
    dat = tmp_path / "dat"
    dat.mkdir()
    (dat / "Corvenna_District_Harbor.prp").write_bytes(courtyard())
    (dat / "Corvenna_District_Textures.prp").write_bytes(b"not a page")
    return tmp_path / "Corvenna.age"


def test_age(age):
    assert run("age", age) == (0, """\
name             Corvenna
sequence prefix  147
max capacity     12
day length       26.25

page        seq  auto load  file
Harbor        0  yes        Corvenna_District_Harbor.prp
Lighthouse    1  yes        Corvenna_District_Lighthouse.prp
Textures     98  no         Corvenna_District_Textures.prp
""", "")  # fmt: skip
    dat = age.parent / "dat"
    damaged = dat / "Corvenna_District_Textures.prp"
    code, out, err = run("age", age, "--dat", dat)
    why = "Unsupported .prp version: 544501614 (expected 6) at offset 0"
    assert (code, err) == (1, f'tessaly: error: Failed to parse header of "{damaged}" ({why})\n')
    assert out.endswith("""\
page        seq  auto load  file                              present  objects
Harbor        0  yes        Corvenna_District_Harbor.prp      yes            7
Lighthouse    1  yes        Corvenna_District_Lighthouse.prp  no             -
Textures     98  no         Corvenna_District_Textures.prp    yes            -
""")  # fmt: skip
    code, out, err = run("age", age, "--dat", dat, "--json")
    assert code == 1
    assert json.loads(out) == {
        "name": "Corvenna", "sequence_prefix": 147, "max_capacity": 12, "day_length": 26.25,
        "pages": [
            {"name": "Harbor", "seq_suffix": 0, "auto_load": True, "file": "Corvenna_District_Harbor.prp",
             "present": True, "objects": 7},
            {"name": "Lighthouse", "seq_suffix": 1, "auto_load": True, "file": "Corvenna_District_Lighthouse.prp",
             "present": False, "objects": None},
            {"name": "Textures", "seq_suffix": 98, "auto_load": False, "file": "Corvenna_District_Textures.prp",
             "present": True, "objects": None},
        ],
    }  # fmt: skip


SDL = {
    "doors.sdl": "STATEDESC Door\n{\n VERSION 2\n VAR BOOL open[1] DEFAULT=false\n}\n"
    "STATEDESC Door\n{\n VERSION 5\n VAR BOOL open[1] DEFAULT=true\n VAR INT code[4]\n}\n",
    "amp.sdl": "STATEDESC Amp\n{\n VERSION 1\n VAR FLOAT gain[1] DEFAULT=0.5\n}\n",
    "ignored.txt": "STATEDESC Ignored\n{\n}\n",
}


@pytest.fixture
def sdl_dir(tmp_path) -> Path:
    for name, text in SDL.items():
        (tmp_path / name).write_text(text)
    return tmp_path


def test_sdl_listing(sdl_dir):
    assert run("sdl", sdl_dir) == (0, """\
name  version  variables
Amp         1          1
Door        2          1
Door        5          2
""", "")  # fmt: skip
    code, out, err = run("sdl", sdl_dir / "amp.sdl", "--json")
    assert (code, err) == (0, "")
    assert json.loads(out) == [
        {"name": "Amp", "version": 1,
         "variables": [{"name": "gain", "var_type": "Float", "count": 1, "default_value": "0.5"}]},
    ]  # fmt: skip


@pytest.mark.parametrize(
    "version, expected",
    [
        ([], "Door version 5, 2 variables\n\nvariable  type  count  default\nopen      Bool      1  true\n"
             "code      Int       4  -\n"),
        (["2"], "Door version 2, 1 variables\n\nvariable  type  count  default\nopen      Bool      1  false\n"),
    ],
)  # fmt: skip
def test_sdl_descriptor(sdl_dir, version, expected):
    assert run("sdl", sdl_dir, "Door", *version) == (0, expected, "")
    code, out, _ = run("sdl", sdl_dir, "Door", *version, "--json")
    assert [(d["name"], d["version"], len(d["variables"])) for d in json.loads(out)] == [
        ("Door", int(version[0]) if version else 5, 1 if version else 2)
    ]


def write_pages(root: Path) -> None:
    (root / "a").mkdir()
    (root / "a" / "one.prp").write_bytes(courtyard())
    (root / "a" / "bad.prp").write_bytes(courtyard()[:30])
    (root / "two.prp").write_bytes(build_page([Obj("Stone", MATERIAL, stone().encode())], "Ubrecht", "Vault"))
    (root / "notes.txt").write_text("not a page")


# Why a page of 30 bytes has no header.
SHORT_30 = "failed to fill whole buffer at offset 30"


def test_scan_with_a_damaged_page(tmp_path):
    write_pages(tmp_path)
    bad = tmp_path / "a" / "bad.prp"
    code, out, err = run("scan", tmp_path, "--jobs", "2")
    # The failure is listed once, with the pages, and not repeated on stderr.
    assert (code, err) == (1, "")
    assert (
        out
        == f"""\
path       age      page       objects
a/one.prp  Kalamos  Courtyard        7
two.prp    Ubrecht  Vault            1

a/one.prp
  hsGMaterial         1
  plDrawableSpans     1
  plLayer             1
  plMipmap            2
  plSceneObject       1
  plWin32StaticSound  1

two.prp
  hsGMaterial  1

totals: 2 pages, 8 objects
  hsGMaterial         2
  plDrawableSpans     1
  plLayer             1
  plMipmap            2
  plSceneObject       1
  plWin32StaticSound  1

failures: 1
  a/bad.prp  Failed to parse header of "{bad}" ({SHORT_30})
"""
    )
    code, out, err = run("scan", tmp_path, "--json")
    assert (code, err) == (1, "")
    assert json.loads(out) == {
        "pages": [
            {"path": "a/one.prp", "age": "Kalamos", "page": "Courtyard", "objects": 7,
             "classes": {"hsGMaterial": 1, "plDrawableSpans": 1, "plLayer": 1, "plMipmap": 2, "plSceneObject": 1,
                         "plWin32StaticSound": 1}},
            {"path": "two.prp", "age": "Ubrecht", "page": "Vault", "objects": 1, "classes": {"hsGMaterial": 1}},
        ],
        "totals": {"hsGMaterial": 2, "plDrawableSpans": 1, "plLayer": 1, "plMipmap": 2, "plSceneObject": 1,
                   "plWin32StaticSound": 1},
        "failures": [{"path": "a/bad.prp", "error": f'Failed to parse header of "{bad}" ({SHORT_30})'}],
    }  # fmt: skip


@pytest.mark.parametrize(
    "args, code, message",
    [
        (["info", "{tmp}/missing.prp"], 1, 'Failed to read "{tmp}/missing.prp" (no such file)'),
        (["info", "{tmp}"], 1, 'Failed to read "{tmp}" (is a directory)'),
        (["ls", "{tmp}/damaged.prp"], 1,
         'Failed to parse header of "{tmp}/damaged.prp" (failed to fill whole buffer at offset 0)'),
        (["show", "{tmp}/damaged.prp", "--class", "plNothing"], 2,
         "unknown class: 'plNothing' (give a class name such as plMipmap or an id such as 0x0004)"),
        (["ls", "{tmp}/damaged.prp", "--class", "0x10000"], 2, "class id out of range: 0x10000 (0 to 0xFFFF)"),
        (["age", "{tmp}/missing.age"], 1, "Failed to read {tmp}/missing.age (no such file)"),
        (["sdl", "{tmp}/missing.sdl"], 1, "Failed to read {tmp}/missing.sdl (no such file)"),
        (["sdl", "{tmp}", "Nothing"], 1, "no descriptor named 'Nothing' in {tmp}"),
        (["sdl", "{tmp}", "Door", "3"], 1, "no version 3 of 'Door' in {tmp} (versions: 2, 5)"),
        (["sdl", "{tmp}", "Door", "x"], 2, "not a version number: 'x'"),
        (["scan", "{tmp}/missing"], 1, "{tmp}/missing: not a directory"),
        (["scan", "{tmp}", "--jobs", "0"], 2, "argument --jobs: not a positive number of jobs: '0'"),
        ([], 2, "the following arguments are required: COMMAND"),
        (["extract", "{tmp}/damaged.prp", "{tmp}/out", "--textures", "gif"], 2,
         "argument --textures: not an image format: 'gif' (dds or png)"),
        (["info"], 2, "the following arguments are required: PAGE"),
    ],
)  # fmt: skip
def test_error_lines_and_exit_statuses(tmp_path, args, code, message):
    (tmp_path / "damaged.prp").write_bytes(b"\x06\x00")
    (tmp_path / "doors.sdl").write_text(SDL["doors.sdl"])
    tmp = str(tmp_path)
    assert run(*[a.format(tmp=tmp) for a in args]) == (code, "", f"tessaly: error: {message.format(tmp=tmp)}\n")


@pytest.mark.parametrize(
    "args", [["info"], ["info", "--json"], ["ls"], ["show", "--class", "plLayer"], ["extract", "out"]]
)
def test_a_key_index_cut_short_is_one_warning_line(tmp_path, args):
    """The page still reads (the keys before the cut), and the command's output
    follows; what the module logs of the cut is one warning line of the command's own."""
    (tmp_path / "cut.prp").write_bytes(courtyard()[:-6])
    code, out, err = run(args[0], "cut.prp", *args[1:], cwd=tmp_path)
    assert (code, err) == (0, (
        "tessaly: warning: Key index of page 'Kalamos' / 'Courtyard' in \"cut.prp\" cut short in group 6 of 6 "
        "(class 0x004C plDrawableSpans) at offset 1485: 0 of 1 keys read\n"
    ))  # fmt: skip
    assert out.count("\n") > 1


def test_unknown_command_is_wrong_usage():
    code, out, err = run("frobnicate")
    assert (code, out) == (2, "")
    # The list of choices is worded by the interpreter's argparse, differently across versions.
    assert err.startswith("tessaly: error: argument COMMAND: invalid choice: 'frobnicate' (choose from ")
    assert err.count("\n") == 1 and err.endswith(")\n") and "scan" in err


def test_version_and_module_form(page):
    from importlib.metadata import version

    assert run("--version") == (0, f"tessaly {version('tessaly')}\n", "")
    done = subprocess.run([sys.executable, "-m", "tessaly_cli", "ls", page, "--json"], capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (0, "")
    assert len(json.loads(done.stdout)) == 7


def test_png_without_pillow_says_how_to_install_it(page, tmp_path):
    hide = "import sys; sys.modules['PIL'] = None; from tessaly_cli import main; sys.exit(main(sys.argv[1:]))"
    args = ["extract", str(page), str(tmp_path / "out"), "--textures", "png"]
    done = subprocess.run([sys.executable, "-c", hide, *args], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == "tessaly: error: PNG output needs Pillow: pip install 'tessaly[images]'\n"
    assert not (tmp_path / "out").exists()


def test_scan_shows_progress_only_on_a_terminal(tmp_path):
    """With stderr a terminal the scan draws its bar there, page by page, and
    clears it at the end; stdout carries the same report either way."""
    write_pages(tmp_path)
    leader, follower = pty.openpty()
    try:
        done = subprocess.run(
            [COMMAND, "scan", str(tmp_path), "--jobs", "1"], stdout=subprocess.PIPE, stderr=follower, timeout=120
        )
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal closed
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(leader)
    assert done.returncode == 1
    bars = [f"\r[{'#' * (30 * n // 3)}{'.' * (30 - 30 * n // 3)}] {n}/3 pages" for n in (1, 2, 3)]
    assert shown.decode().replace("\r\n", "\n") == "".join(bars) + "\r\x1b[K"
    assert done.stdout.decode() == run("scan", tmp_path, "--jobs", "1")[1]
