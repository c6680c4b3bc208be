"""`tessaly diff` and `tessaly_cli.diff.diff()`: two generated versions of an age with one change of
every kind (tessaly_testing.diff_versions), compared as .age files and as folders, in text, JSON and
HTML; renumbered ids, a moved object's keys, pages whose location changed, the exit statuses and
the errors of bad input."""

import json
import re
import sys
from pathlib import Path

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tessaly_cli.diff
from tessaly_cli.diff import ByteChange, FieldChange, PixelChange, ShapeChange, SideError, diff
from tessaly_cli.diff.compare import Comparison, Options
from tessaly_cli.diff.fields import field_changes
from tessaly_cli.diff.key_bytes import only_keys_differ
from tessaly_cli.diff.report import change_document, text_lines, value_text
from tessaly_cli.diff.sides import SidePage
from tessaly_cli.main import main
from tessaly_display.attributes import decode_view, json_value
from tessaly_testing import diff_versions as dv
from tessaly_testing import logic as lb
from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing.command import run
from tessaly_testing.mutations import mutated
from tessaly_testing.objects import Ref
from tessaly_testing.pages import Obj, build_page

VAULT_ERROR = (
    'Failed to parse header of "new/Meridian_District_Vault.prp" (Unsupported .prp version: 544501614 '
    "(expected 6) at offset 0)"
)


@pytest.fixture(scope="module")
def versions(tmp_path_factory) -> dv.Versions:
    return dv.write_versions(tmp_path_factory.mktemp("versions"))


def listed(changes):
    return [(c.kind, c.page, c.class_name, c.name) for c in changes]


@pytest.mark.parametrize("form", ["age", "folder"])
def test_every_kind_of_change_in_report_order(versions, form):
    old, new = (versions.age_file(v) if form == "age" else getattr(versions, v) for v in ("old", "new"))
    assert listed(diff(old, new)) == list(dv.CHANGES)
    with_ids = listed(diff(old, new, ids=True))
    assert with_ids == sorted(list(dv.CHANGES) + list(dv.RENUMBERED), key=with_ids.index)
    assert set(with_ids) - set(dv.CHANGES) == set(dv.RENUMBERED)


def test_the_details_of_each_change(versions):
    changes = {(c.kind, c.page, c.name): c for c in diff(versions.old, versions.new, textures=True, ids=True)}
    moss = changes["object-changed", "Courtyard", "Moss_Layer"]
    key = {"class_type": 4, "class_name": "plMipmap", "location_sequence": dv.TEXTURES, "location_flags": 0,
           "load_mask": None, "clone_id": 0, "clone_player_id": 0}  # fmt: skip
    assert moss.fields == (
        FieldChange("texture_name", "moss*1#0.hsm", "stone*1#0.hsm"),
        FieldChange("texture", {"name": "moss*1#0.hsm", **key, "object_id": 91},
                    {"name": "stone*1#0.hsm", **key, "object_id": 90}),
    )  # fmt: skip
    assert moss.bytes is moss.pixels is moss.shape is None
    floor = changes["object-changed", "Courtyard", "Floor_Phys"]
    assert floor.fields == (FieldChange(f"vertices[{dv.MOVED_VERTEX}][2]", 0.0, dv.VERTEX_MOVE),)
    assert floor.shape == ShapeChange(12, 12, 12, 12, dv.VERTEX_MOVE)
    lamp = changes["object-changed", "Courtyard", "Lamp"]
    assert (lamp.fields, lamp.bytes) == ((), ByteChange(26, 26, 9))
    texture = changes["object-changed", "Textures", "stone*1#0.hsm"]
    assert texture.fields == (FieldChange("pixel_data", 64, 64),)
    assert texture.pixels == PixelChange(4, 4, 1, dv.PIXEL_DELTA)
    assert changes["page-changed", "Logic", None].fields == (FieldChange("flags", 0, 4),)
    vault = changes["page-unreadable", "Vault", None]
    assert vault.fields[0].old is None and vault.fields[0].new.startswith("Failed to parse header of ")
    assert changes["object-moved", "Logic", "Bench_Layer"].old_page == "Courtyard"
    assert (changes["page-added", "Garden", None].objects, changes["page-removed", "Cellar", None].objects) == (2, 1)
    assert changes["object-renumbered", "Courtyard", "Stone_Layer"].fields == (FieldChange("object_id", 6, 16),)
    assert changes["object-renumbered", "Courtyard", "Stone"].fields == ()


TEXT = """\
page-removed       Meridian/Cellar     -                   -               1 object
object-changed     Meridian/Courtyard  plLayer             Moss_Layer      \
texture_name "moss*1#0.hsm" -> "stone*1#0.hsm"; texture plMipmap "moss*1#0.hsm" -> plMipmap "stone*1#0.hsm"
object-renumbered  Meridian/Courtyard  plLayer             Stone_Layer     object_id 6 -> 16
object-renumbered  Meridian/Courtyard  hsGMaterial         Stone           ids in its keys
object-changed     Meridian/Courtyard  plPXPhysical        Floor_Phys      \
vertices[5][2] 0.0 -> 0.5; vertices 12 -> 12, triangles 12 -> 12, a vertex moved up to 0.5
object-changed     Meridian/Courtyard  plOmniLightInfo     Lamp            26 -> 26 bytes, first difference at offset 9
object-removed     Meridian/Courtyard  plWin32StaticSound  Fountain_Sound
page-added         Meridian/Garden     -                   -               2 objects
page-changed       Meridian/Logic      -                   -               flags 0 -> 4
object-added       Meridian/Logic      plSceneObject       Gate
object-moved       Meridian/Logic      plLayer             Bench_Layer     from Courtyard
object-changed     Meridian/Textures   plMipmap            stone*1#0.hsm   \
pixel_data 64 -> 64; pixels 1 of 4x4 differ, by up to 40
page-unreadable    Meridian/Vault      -                   -               new: {error}
13 changes: 1 page-added, 1 page-removed, 1 page-changed, 1 page-unreadable, 1 object-added, 1 object-removed, \
4 object-changed, 1 object-moved, 2 object-renumbered
"""


def test_text(versions):
    assert run("diff", "old", "new", "--textures", "--ids", cwd=versions.old.parent) == (
        1, TEXT.format(error=VAULT_ERROR), "")  # fmt: skip


def cells(text):
    return [re.split(r"  +", line) for line in text.splitlines()]


def test_text_without_ids_or_textures_leaves_renumbered_objects_and_pixels_out(versions):
    expected = [row for row in cells(TEXT.format(error=VAULT_ERROR)) if row[0] != "object-renumbered"]
    expected[-1] = [expected[-1][0].replace("13 changes", "11 changes").replace(", 2 object-renumbered", "")]
    texture = next(row for row in expected if row[3:4] == ["stone*1#0.hsm"])
    texture[-1] = texture[-1].replace("; pixels 1 of 4x4 differ, by up to 40", "")
    code, out, err = run("diff", "old/Meridian.age", "new/Meridian.age", cwd=versions.old.parent)
    assert (code, cells(out), err) == (1, expected, "")


def test_json(versions):
    code, out, err = run("diff", "old", "new", "--json", "--textures", cwd=versions.old.parent)
    document = json.loads(out)
    assert (code, err, document["old"], document["new"]) == (1, "", "old", "new")
    kinds = ["page-added", "page-removed", "page-changed", "page-unreadable", "object-added", "object-removed"]
    assert document["summary"] == dict.fromkeys(kinds, 1) | {"object-changed": 4, "object-moved": 1}
    changes = document["changes"]
    assert [(c["kind"], c["page"], c["class_name"], c["name"]) for c in changes] == list(dv.CHANGES)
    assert all(list(c) == ["kind", "age", "page", "old_page", "class_name", "name", "fields", "bytes", "pixels",
                           "shape"] for c in changes)  # fmt: skip
    assert {c["age"] for c in changes} == {"Meridian"}
    by_name = {(c["kind"], c["name"] or c["page"]): c for c in changes}
    assert by_name["object-changed", "Floor_Phys"]["shape"] == {
        "old_vertices": 12,
        "new_vertices": 12,
        "old_triangles": 12,
        "new_triangles": 12,
        "max_vertex_move": 0.5,
    }
    assert by_name["object-changed", "Lamp"]["bytes"] == {"old_size": 26, "new_size": 26, "first_offset": 9}
    assert by_name["object-changed", "stone*1#0.hsm"]["pixels"] == {
        "width": 4, "height": 4, "differing": 1, "max_channel_delta": 40}  # fmt: skip
    assert by_name["object-moved", "Bench_Layer"]["old_page"] == "Courtyard"
    assert by_name["page-unreadable", "Vault"]["fields"] == [{"field": "error", "old": None, "new": VAULT_ERROR}]
    assert by_name["page-changed", "Logic"]["fields"] == [{"field": "flags", "old": 0, "new": 4}]


def test_html_report(versions, tmp_path):
    report = tmp_path / "report.html"
    code, out, err = run("diff", "old", "new", "--textures", "--html", report, cwd=versions.old.parent)
    assert (code, err) == (1, "")
    assert out.splitlines()[-1].startswith("11 changes: ")
    html = report.read_text()
    assert "<script" not in html.lower() and "default-src 'none'; img-src data:" in html
    assert html.count('src="data:image/png;base64,') == 3  # the stone texture: old, new, difference
    assert "http" not in html.replace("http-equiv", "")  # nothing is fetched
    for kind, page, class_name, name in dv.CHANGES:
        assert f'kind-{kind}">{kind}</span> <code>Meridian/{page}</code>' in html
        if name is not None:
            assert f'{class_name} <code class="name">{name}</code>' in html


def test_the_report_template_runs_nothing():
    """The report is one file, so its style sheet is inline; nothing in it is a script or a handler."""
    template = (Path(tessaly_cli.diff.__file__).parent / "templates" / "diff.html.j2").read_text()
    assert re.findall(r"<script\b|\son[a-z]+\s*=|javascript:|<link\b|\ssrc=\"(?!{{)", template, flags=re.I) == []
    assert "script-src" not in template and "default-src 'none'" in template


def pages_pair(tmp_path, old_objects, new_objects, **page) -> tuple[Path, Path]:
    paths = tmp_path / "Old_District_P.prp", tmp_path / "New_District_P.prp"
    for path, objects in zip(paths, (old_objects, new_objects), strict=True):
        path.write_bytes(build_page(objects, "Alpha", "P", **page))
    return paths


def test_markup_in_names_is_escaped_in_the_html_report(tmp_path):
    name = '<img src=x onerror="alert(1)">&amp;'
    old, new = pages_pair(
        tmp_path, [Obj(name, 0x0056, b"\x56\x00" + bytes(8))], [Obj(name, 0x0056, b"\x56\x00" + bytes(9))]
    )
    report = tmp_path / "report.html"
    assert main(["diff", str(old), str(new), "--html", str(report)]) == 1
    html = report.read_text()
    assert name not in html and "&lt;img src=x onerror=&#34;alert(1)&#34;&gt;&amp;amp;" in html


def layer(name, object_id, location, texture=None, opacity=1.0):
    return ob.Layer(Ref(name, ob.LAYER, object_id, location_sequence=location), texture=texture,
                    opacity=opacity).encode()  # fmt: skip


def test_renumbered_ids_alone_are_no_change(tmp_path):
    target = lambda object_id: Ref("tex", ob.MIPMAP, object_id, location_sequence=0x10021)  # noqa: E731
    old, new = pages_pair(
        tmp_path,
        [Obj("A", ob.LAYER, layer("A", 1, 0x10021, target(2)), 1), Obj("B", ob.LAYER, layer("B", 3, 0x10021), 3)],
        [Obj("A", ob.LAYER, layer("A", 7, 0x10021, target(9)), 7), Obj("B", ob.LAYER, layer("B", 3, 0x10021), 8)],
    )
    assert diff(old, new) == []
    assert main(["diff", str(old), str(new)]) == 0
    assert listed(diff(old, new, ids=True)) == [("object-renumbered", "P", "plLayer", "A"),
                                                ("object-renumbered", "P", "plLayer", "B")]  # fmt: skip
    assert [c.fields for c in diff(old, new, ids=True)] == [(FieldChange("object_id", 1, 7),),
                                                            (FieldChange("object_id", 3, 8),)]  # fmt: skip


def door_with(value, object_id=51):
    # 0x00010000 ends in the 1 that opens a key; the next parameter's id, 0xF003, reads as a name of three
    # bytes: so the changed int reads as the id of a key whose other bytes are the same on both sides.
    params = [lb.Param(1, 1, lb.param_int(0x00010000)), lb.Param(7, 1, lb.param_int(value)),
              lb.Param(0xF003, 4, lb.param_string("x"))]  # fmt: skip
    script = lb.door_script(self_key=Ref("cPythDoor", ob.PYTHON_FILE_MOD, object_id), params=params)
    return Obj("cPythDoor", ob.PYTHON_FILE_MOD, script.encode(), object_id)


def test_a_value_whose_bytes_read_as_a_key_id_is_still_a_change(tmp_path):
    old, new = pages_pair(tmp_path, [door_with(5)], [door_with(6)])
    assert only_keys_differ(door_with(5).data, door_with(6).data, lambda a, b: True)
    (change,) = diff(old, new)
    assert (change.kind, change.fields) == ("object-changed", (
        FieldChange("params[1].param_type", "Int(5)", "Int(6)"),
        FieldChange("params[1].value", "5", "6"),
        FieldChange("params[1].typed_value", 5, 6),
    ))  # fmt: skip


# Renumbered on its way, its bytes differ only in its own key's id: moved. With the int changed too,
# they still read as differing only in keys, but its views differ: removed and added.
@pytest.mark.parametrize(("value", "moved"), [(5, True), (6, False)])
def test_a_move_whose_views_differ_is_a_removal_and_an_addition(tmp_path, value, moved):
    for version, door_page, door in (("old", "A", door_with(5)), ("new", "B", door_with(value, 52))):
        (tmp_path / version).mkdir()
        for page in "AB":
            objects = [Obj(f"Keep{page}", 0x0056, b"\x56\x00\x01")] + ([door] if page == door_page else [])
            (tmp_path / version / f"Alpha_District_{page}.prp").write_bytes(build_page(objects, "Alpha", page))
    assert only_keys_differ(door_with(5).data, door_with(value, 52).data, lambda a, b: True)
    door = ("plPythonFileMod", "cPythDoor")
    expected = (
        [("object-moved", "B", *door)] if moved else [("object-removed", "A", *door), ("object-added", "B", *door)]
    )
    assert listed(diff(tmp_path / "old", tmp_path / "new")) == expected


def test_a_page_whose_location_changed_changes_no_object_of_it(tmp_path):
    def objects(location):
        self_key = Ref("A", ob.LAYER, 1, location_sequence=location)
        return [Obj("A", ob.LAYER, layer("A", 1, location, self_key), 1)]

    old, new = tmp_path / "a.prp", tmp_path / "b.prp"
    old.write_bytes(build_page(objects(0x10021), "Alpha", "P", sequence_number=0x10021))
    new.write_bytes(build_page(objects(0x10022), "Alpha", "P", sequence_number=0x10022))
    assert [(c.kind, c.fields) for c in diff(old, new, ids=True)] == [
        ("page-changed", (FieldChange("location", 0x10021, 0x10022),)),
        ("object-renumbered", ()),
    ]


def test_a_key_that_names_another_page_now_is_a_change(tmp_path):
    texture = lambda location: Ref("tex", ob.MIPMAP, 2, location_sequence=location)  # noqa: E731
    before, after = layer("A", 1, 0x10021, texture(0x10021)), layer("A", 1, 0x10021, texture(0x10030))
    old, new = pages_pair(tmp_path, [Obj("A", ob.LAYER, before, 1)], [Obj("A", ob.LAYER, after, 1)])
    (change,) = diff(old, new, ids=True)
    # The view shows no difference (keys by class and name), so the bytes say where it lies: the
    # texture key's location, 4 bytes from the end of the key's start.
    offset = len(before) - len(ob.key(texture(0))) + 2
    assert (change.kind, change.fields, change.bytes) == (
        "object-changed",
        (),
        ByteChange(len(before), len(after), offset),
    )


def test_objects_of_one_class_and_name_are_matched_in_stored_order(tmp_path):
    raw = lambda n: b"\x56\x00" + bytes([n]) * 6  # noqa: E731
    old, new = pages_pair(tmp_path, [Obj("L", 0x56, raw(1)), Obj("L", 0x56, raw(2))],
                          [Obj("L", 0x56, raw(1)), Obj("L", 0x56, raw(3)), Obj("L", 0x56, raw(4))])  # fmt: skip
    assert [(c.kind, c.bytes) for c in diff(old, new)] == [
        ("object-changed", ByteChange(8, 8, 2)),
        ("object-added", None),
    ]


@pytest.mark.parametrize(
    ("old", "new", "same"),
    [
        pytest.param(layer("A", 1, 5), layer("A", 2, 5), True, id="id of the self key"),
        pytest.param(layer("A", 1, 5), layer("A", 1, 6), True, id="location of the self key"),
        pytest.param(layer("A", 1, 5), layer("A", 1, 6), False, id="location refused"),
        pytest.param(layer("A", 1, 5), layer("B", 1, 5), False, id="name"),
        pytest.param(layer("A", 1, 5), layer("A", 1, 5, opacity=0.5), False, id="a field"),
        pytest.param(layer("A", 1, 5), layer("A", 2, 5, opacity=0.5), False, id="an id and a field"),
        pytest.param(layer("A", 1, 5), layer("A", 1, 5)[:-1], False, id="length"),
    ],
)
def test_only_keys_differ(request, old, new, same):
    refuse = "refused" in request.node.callspec.id
    assert only_keys_differ(old, new, lambda a, b: not refuse) is same


def test_keys_are_compared_by_class_and_name(tmp_path):
    import tessaly

    def view(texture):
        page = tessaly.PrpFile.from_bytes(build_page([Obj("A", ob.LAYER, layer("A", 1, 0x10021, texture), 1)]))
        return page.objects()[0].view()

    assert field_changes(view(Ref("t", ob.MIPMAP, 1)), view(Ref("t", ob.MIPMAP, 2, location_sequence=9))) == []
    assert [f.field for f in field_changes(view(Ref("t", ob.MIPMAP, 1)), view(Ref("u", ob.MIPMAP, 1)))] == [
        "texture_name", "texture"]  # fmt: skip
    assert [f.field for f in field_changes(view(Ref("t", ob.MIPMAP, 1)), view(Ref("t", ob.LAYER, 1)))] == ["texture"]
    assert [f.field for f in field_changes(view(None), view(Ref("t", ob.MIPMAP, 1)))] == ["texture_name", "texture"]


def test_a_key_against_a_value_of_another_kind_is_a_difference():
    """A Python parameter that held a key and now holds a number (each side's typed_value of its kind)."""
    import tessaly
    from tessaly_testing.logic import Param, PythonFileMod

    def view(param):
        script = PythonFileMod(Ref("cPyth", ob.PYTHON_FILE_MOD, 1), "xDoor", [], [param]).encode()
        return tessaly.PrpFile.from_bytes(build_page([Obj("cPyth", ob.PYTHON_FILE_MOD, script, 1)])).objects()[0].view()

    door = Ref("Door", ob.SCENE_OBJECT, 4)
    changes = {
        f.field: (f.old, f.new)
        for f in field_changes(view(Param(1, 5, ob.key(door))), view(Param(1, 1, b"\x07\x00\x00\x00")))
    }
    assert changes["params[0].typed_value"][1] == 7
    assert changes["params[0].typed_value"][0]["name"] == "Door"
    assert (
        field_changes(view(Param(1, 1, b"\x07\x00\x00\x00")), view(Param(1, 5, ob.key(door))))[-1].new["name"] == "Door"
    )


def one_view(cls, encoded):
    import tessaly

    return tessaly.PrpFile.from_bytes(build_page([Obj("A", cls, encoded, 1)])).objects()[0].view()


def material(*layers):
    return one_view(ob.MATERIAL, ob.Material(Ref("M", ob.MATERIAL, 1), layers=list(layers)).encode())


NAN = float("nan")


def named(value):
    return value["name"] if isinstance(value, dict) else value


@pytest.mark.parametrize(
    ("old", "new", "expected"),
    [
        # A NaN equals a NaN; another value differs from it (and shows as its repr).
        (dict(opacity=NAN), dict(opacity=NAN), []),
        (dict(opacity=NAN), dict(opacity=0.5), [("opacity", "nan", 0.5)]),
        (dict(opacity=-0.0), dict(opacity=0.0), []),
        (dict(opacity=NAN, texture=Ref("t", ob.MIPMAP, 1)), dict(opacity=NAN, texture=Ref("u", ob.MIPMAP, 1)),
         [("texture_name", "t", "u"), ("texture", "t", "u")]),
    ],
)  # fmt: skip
def test_floats_are_compared_by_value_and_a_nan_equals_a_nan(old, new, expected):
    def view(fields):
        return one_view(ob.LAYER, ob.Layer(Ref("A", ob.LAYER, 1), **fields).encode())

    assert [(f.field, named(f.old), named(f.new)) for f in field_changes(view(old), view(new))] == expected


def test_list_items_one_side_lacks_are_none():
    a, b, c = (Ref(n, ob.LAYER, i) for i, n in enumerate("abc", 1))
    longer = field_changes(material(a, b), material(a, c, b))
    assert [(f.field, named(f.old), named(f.new)) for f in longer] == [
        ("layer_names[1]", "b", "c"), ("layer_names[2]", None, "b"), ("layers[1]", "b", "c"), ("layers[2]", None, "b"),
    ]  # fmt: skip
    shorter = field_changes(material(a, c, b), material(a))
    assert [(f.field, f.new) for f in shorter] == [
        ("layer_names[1]", None), ("layer_names[2]", None), ("layers[1]", None), ("layers[2]", None)]  # fmt: skip
    assert field_changes(material(a, None), material(a, None)) == []


def test_the_module_compares_two_views_of_one_type_only():
    import tessaly

    layer_view, material_view = one_view(ob.LAYER, layer("A", 1, 0x10021)), material()
    assert tessaly.PrpFile._attribute_differences(layer_view, layer_view) == []
    assert tessaly.PrpFile._attribute_differences(old=material_view, new=material_view) == []
    for args, message in [
        ((layer_view, material_view), "PrpFile._attribute_differences() compares two views of one type"),
        ((layer_view,), "PrpFile._attribute_differences() missing 1 required positional argument: 'new'"),
    ]:
        with pytest.raises(TypeError) as raised:
            tessaly.PrpFile._attribute_differences(*args)
        assert str(raised.value) == message


def test_the_module_walk_of_objects_nested_without_end_raises():
    """Each refers to itself, a level further down every time: the walk stops at the interpreter's limit."""
    import tessaly

    old, new = BaseException("x"), BaseException("x")
    old.__context__, new.__context__ = old, new
    with pytest.raises(RecursionError):
        tessaly.PrpFile._attribute_differences(old, new)


def test_the_same_sides_exit_0(versions):
    assert run("diff", "old", "old", cwd=versions.old.parent) == (0, "no differences\n", "")
    assert run("diff", "old", "old", "--json", cwd=versions.old.parent)[1] == (
        '{\n  "old": "old",\n  "new": "old",\n  "summary": {},\n  "changes": []\n}\n')  # fmt: skip


@pytest.mark.parametrize(
    ("args", "err"),
    [
        (["old", "missing"], "missing: no such file or folder"),
        (["old", "new/Meridian.age"], "old is a folder of pages and new/Meridian.age is an .age file: compare two "
         "of one kind"),
        (["old/Meridian_District_Logic.prp", "new/Meridian_District_Vault.prp"], VAULT_ERROR),
        (["old/Meridian_District_Logic.prp", "new/Meridian_District_Logic.prp", "--html", "no/such/dir.html"],
         "no/such/dir.html: No such file or directory"),
        (["old"], "the following arguments are required: NEW"),
    ],
)  # fmt: skip
def test_bad_input_exits_2(versions, args, err):
    assert run("diff", *args, cwd=versions.old.parent) == (2, "", f"tessaly: error: {err}\n")


def test_a_missing_side_is_a_side_error(versions):
    with pytest.raises(SideError, match="no such file or folder"):
        diff(versions.old, versions.old.parent / "missing")


@pytest.mark.parametrize(
    ("module", "option", "extra"), [("PIL", "--textures", "images"), ("jinja2", "--html", "viewer")]
)
def test_options_name_the_extra_they_need(versions, monkeypatch, capsys, module, option, extra):
    monkeypatch.setitem(sys.modules, module, None)
    args = [option] + (["report.html"] if option == "--html" else [])
    assert main(["diff", str(versions.old), str(versions.new), *args]) == 2
    assert capsys.readouterr() == (
        "",
        f"tessaly: error: {option} needs the {extra} extra: pip install 'tessaly[{extra}]'\n",
    )
    # Without the option the diff needs neither.
    assert main(["diff", str(versions.old), str(versions.new)]) == 1
    assert capsys.readouterr().out.splitlines()[-1].startswith("11 changes: ")


def test_the_module_compares_pairs_of_pages_and_refuses_anything_else():
    import tessaly

    old = tessaly.PrpFile.from_bytes(build_page([Obj("A", 0x56, b"\x56\x00\x01"), Obj("B", 0x56, b"\x56\x00")]))
    new = tessaly.PrpFile.from_bytes(build_page([Obj("A", 0x56, b"\x56\x00\x02"), Obj("C", 0x56, b"\x56\x00")]))
    ((differing, removed, added),) = tessaly.PrpFile._differences([(old, new)])
    # A class without a view: no fields, and where the bytes first differ.
    assert [(a.name, a.data, b.data, keys, fields, first) for a, b, keys, fields, first in differing] == [
        ("A", b"\x56\x00\x01", b"\x56\x00\x02", None, (), 2)
    ]
    assert ([o.name for o in removed], [o.name for o in added]) == (["B"], ["C"])
    assert tessaly.PrpFile._differences([]) == []
    # A layer whose own key names another location, and one renumbered: their key differences.
    layers = [Obj("L", ob.LAYER, layer("L", 1, 0x10021), 1), Obj("M", ob.LAYER, layer("M", 2, 0x10021), 2)]
    moved = [Obj("L", ob.LAYER, layer("L", 1, 0x10030), 1), Obj("M", ob.LAYER, layer("M", 9, 0x10021), 9)]
    pages = [tessaly.PrpFile.from_bytes(build_page(objects)) for objects in (layers, moved)]
    ((differing, _, _),) = tessaly.PrpFile._differences([tuple(pages)])
    assert [(a.name, keys, fields) for a, _, keys, fields, _ in differing] == [
        ("L", ((0x10021, 0x10030),), None), ("M", (), None)]  # fmt: skip
    # A layer changed, one that no longer decodes and one now longer: the fields of the views that
    # decode, in JSON form; the others are left to the caller.
    layers = [Obj(n, ob.LAYER, layer(n, i, 0x10021), i) for i, n in enumerate("LMN", 1)]
    changed = [
        Obj("L", ob.LAYER, layer("L", 1, 0x10021, opacity=float("inf")), 1),
        Obj("M", ob.LAYER, layer("M", 2, 0x10021)[:-3], 2),
        Obj("N", ob.LAYER, layer("N", 3, 0x10021) + b"\x00", 3),
    ]
    pages = [tessaly.PrpFile.from_bytes(build_page(objects)) for objects in (layers, changed)]
    ((differing, _, _),) = tessaly.PrpFile._differences([tuple(pages)])
    data = (layers[0].data, changed[0].data)
    assert [(a.name, fields, first) for a, _, _, fields, first in differing] == [
        ("L", (("opacity", 1.0, "inf"),), next(i for i, (a, b) in enumerate(zip(*data, strict=True)) if a != b)),
        ("M", None, len(changed[1].data)),
        ("N", (), len(layers[2].data)),
    ]
    # Given the classes of the changes, those whose fields it found it makes whole, the others as before.
    made = (tessaly_cli.diff.Change, FieldChange, ByteChange, ())
    ((((change,),), _, _),) = tessaly.PrpFile._differences([(old, new)], made)
    assert change == tessaly_cli.diff.Change(
        "object-changed", "Alpha", "Beta", 0x56, "plOmniLightInfo", "A", bytes=ByteChange(3, 3, 2)
    )
    # The layers' changes, the one that no longer decodes with its error, as the command makes them.
    (((layer_changes,), _, _),) = tessaly.PrpFile._differences([tuple(pages)], made)
    error = decode_view(pages[1].objects()[1])[1]
    assert [(c.name, c.fields, c.bytes) for c in layer_changes] == [
        ("L", (FieldChange("opacity", 1.0, "inf"),), None),
        ("M", (FieldChange("error", None, error),), None),
        ("N", (), ByteChange(len(layers[2].data), len(changed[2].data), len(layers[2].data))),
    ]
    left = (*made[:3], [ob.LAYER])
    assert {type(item) for d, _, _ in tessaly.PrpFile._differences([tuple(pages)], left) for item in d} == {tuple}
    message = "argument 'changes': must be a tuple (Change, FieldChange, ByteChange, class types)"
    for changes in [(1, 2, 3, ()), made[:3], (*made[:3], [0x10000])]:
        with pytest.raises(TypeError) as raised:
            tessaly.PrpFile._differences([(old, new)], changes)
        assert str(raised.value) == message
    for pairs, message in [
        ([(old, 3)], "argument 'pairs': 'int' object cannot be converted to 'PrpFile'"),
        ([old], "argument 'pairs': each item must be a tuple (PrpFile, PrpFile)"),
        ([(old, new, new)], "argument 'pairs': each item must be a tuple (PrpFile, PrpFile)"),
    ]:
        with pytest.raises(TypeError) as raised:
            tessaly.PrpFile._differences(pairs)
        assert str(raised.value) == message


@pytest.fixture(scope="module")
def installs(tmp_path_factory) -> dv.Versions:
    return dv.write_install_versions(tmp_path_factory.mktemp("installs"))


def listed_with_ages(changes):
    return [(c.kind, c.age, c.page, c.class_name, c.name) for c in changes]


@pytest.mark.parametrize("form", ["install", "dat folder"])
def test_two_installs_every_kind_of_change(installs, form):
    old, new = (getattr(installs, v) / ("Dat" if form == "dat folder" else "") for v in ("old", "new"))
    assert listed_with_ages(diff(old, new)) == list(dv.INSTALL_CHANGES)
    changes = {(c.kind, c.name or c.page): c for c in diff(old, new, textures=True, ids=True)}
    assert set(listed_with_ages(changes.values())) - set(dv.INSTALL_CHANGES) == set(dv.INSTALL_RENUMBERED)
    # A reference retargeted to an object of another class and name, in another age.
    gate = changes["object-changed", "Pellam_Gate"]
    assert [(f.field, value_text(f.old), value_text(f.new)) for f in gate.fields] == [
        ("modifier_names[1]", '"Ossery_Post"', '"RespDoorOpen"'),
        ("modifiers[1]", 'plSceneObject "Ossery_Post"', 'plResponderModifier "RespDoorOpen"'),
    ]
    # One colour index of a block-compressed texture: one pixel.
    pixels = changes["object-changed", "stone*1#0.hsm"].pixels
    assert (pixels.width, pixels.height, pixels.differing) == (16, 16, 1) and pixels.max_channel_delta > 0
    assert changes["object-changed", "Ossery_Floor"].shape == ShapeChange(12, 12, 12, 12, dv.VERTEX_MOVE)
    # Moved into another age: its old page is named with its age.
    assert changes["object-moved", "Ossery_Holder"].old_page == "Ossery/Commons"
    assert changes["page-changed", "Commons"].fields == (FieldChange("flags", 0, 4),)
    # A page that no .age file lists and that no longer loads: matched by its file.
    assert changes["page-unreadable", "Props"].fields[0].new.startswith("Failed to parse header of ")
    assert changes["object-renumbered", "Ossery_Stone"].fields == (FieldChange("object_id", 5, 15),)


def test_keys_into_pages_of_a_later_chunk_wait_for_their_locations():
    """An install's ages come one at a time: a key into an age not yet loaded is judged once it has."""
    import tessaly
    from tessaly_cli.diff.compare import Options, compare
    from tessaly_cli.diff.sides import Side, SidePage

    def chunk(age, page_name, location, objects):
        prp = tessaly.PrpFile.from_bytes(build_page(objects, age, page_name, sequence_number=location))
        return [SidePage(age, page_name, f"{age}_District_{page_name}.prp", loaded=prp, objects=len(objects))]

    def side(far):  # Alpha's layer names a texture in Beta, whose page lies at `far`
        texture = Ref("tex", ob.MIPMAP, 1, location_sequence=far)
        alpha = chunk("Alpha", "P", 0x10021, [Obj("A", ob.LAYER, layer("A", 1, 0x10021, texture), 1)])
        beta = chunk("Beta", "Q", far, [Obj("tex", ob.MIPMAP, b"\x04\x00" + bytes(8), 1)])
        return Side("", "install", [alpha, beta])

    changes = compare(side(0x20021), side(0x20030), Options(ids=True))
    assert [(c.kind, c.page, c.fields) for c in changes] == [
        ("object-renumbered", "P", ()),
        ("page-changed", "Q", (FieldChange("location", 0x20021, 0x20030),)),
    ]
    assert [c.kind for c in compare(side(0x20021), side(0x20030))] == ["page-changed"]


def test_pages_that_fail_alike_on_both_sides_are_no_change(tmp_path):
    """An install with a missing page, an unreadable one and the other faults check knows, against a copy."""
    from tessaly_testing.install_builder import write_install

    write_install(tmp_path / "old", problems=True)
    write_install(tmp_path / "new", problems=True)
    (tmp_path / "new" / "Dat" / "Ossery_District_Well.prp").write_bytes(b"here now, and no page")
    assert run("diff", "old", "old", cwd=tmp_path) == (0, "no differences\n", "")
    code, out, err = run("diff", "old", "new", cwd=tmp_path)
    assert (code, cells(out)[0][:3], err) == (1, ["page-unreadable", "Ossery/Well", "-"], "")
    assert cells(out)[0][4] == (
        'old: Failed to read "old/Dat/Ossery_District_Well.prp" (no such file); new: Failed to parse header of '
        '"new/Dat/Ossery_District_Well.prp" (Unsupported .prp version: 1701995880 (expected 6) at offset 0)'
    )


def test_two_installs_as_text_json_and_html(installs, tmp_path):
    report = tmp_path / "installs.html"
    where = installs.old.parent
    code, out, err = run("diff", "old", "new", "--textures", "--html", report, cwd=where)
    rows = cells(out)
    assert (code, err) == (1, "")
    assert [(r[0], r[1], r[2], r[3]) for r in rows[:-1]] == [
        (kind, f"{age}/{page}", class_name or "-", name or "-")
        for kind, age, page, class_name, name in dv.INSTALL_CHANGES
    ]
    assert rows[-1] == [
        "10 changes: 1 page-added, 1 page-removed, 1 page-changed, 1 page-unreadable, 1 object-added, "
        "1 object-removed, 3 object-changed, 1 object-moved"
    ]
    document = json.loads(run("diff", "old", "new", "--json", "--ids", cwd=where)[1])
    # The renumbered material (class 0x0007) after its page's own change, before the sound buffer (0x0029).
    expected = [*dv.INSTALL_CHANGES[:3], *dv.INSTALL_RENUMBERED, *dv.INSTALL_CHANGES[3:]]
    assert [(c["kind"], c["age"], c["page"], c["class_name"], c["name"]) for c in document["changes"]] == expected
    moved = next(c for c in document["changes"] if c["kind"] == "object-moved")
    assert (moved["age"], moved["page"], moved["old_page"]) == ("Pellam", "Gate", "Ossery/Commons")
    html = report.read_text()
    assert html.count('src="data:image/png;base64,') == 3
    for kind, age, page, _, _ in dv.INSTALL_CHANGES:
        assert f'kind-{kind}">{kind}</span> <code>{age}/{page}</code>' in html


def objects_with_each_view():
    from tessaly_testing.views import VIEWS

    return [Obj(f"{row.method}", row.class_type, row.sample, n + 1) for n, row in enumerate(VIEWS)]


def walked(path, old, new):
    """The differences of two values by the rules the module's walk keeps, walked here in Python."""
    import math

    import tessaly

    if old is new or old == new:
        return []
    old, new = (v.tolist() if isinstance(v, memoryview) else v for v in (old, new))
    if isinstance(old, tessaly.Key) or isinstance(new, tessaly.Key):
        keys = isinstance(old, tessaly.Key) and isinstance(new, tessaly.Key)
        same = keys and (old.class_type, old.name) == (new.class_type, new.name)
        return [] if same else [(path, old, new)]
    if isinstance(old, list | tuple) and isinstance(new, list | tuple):
        pad = [None] * abs(len(old) - len(new))
        pairs = zip([*old, *pad][: max(len(old), len(new))], [*new, *pad][: max(len(old), len(new))], strict=True)
        return [d for i, (a, b) in enumerate(pairs) for d in walked(f"{path}[{i}]", a, b)]
    if isinstance(old, float) and isinstance(new, float):
        return [] if math.isnan(old) and math.isnan(new) else [(path, old, new)]
    if isinstance(old, int | str | bytes | type(None)) or isinstance(new, int | str | bytes | type(None)):
        return [(path, old, new)]
    if type(old) is not type(new):
        return [(path, old, new)]
    return walked_record(f"{path}.", old, new)


def walked_record(prefix, old, new):
    from tessaly_display.attributes import view_attributes

    return [d for a in view_attributes(old) for d in walked(prefix + a, getattr(old, a), getattr(new, a))]


@settings(max_examples=150, deadline=None)
@given(data=st.data())
def test_any_changed_object_bytes_give_changes_never_an_error(data, tmp_path_factory):
    """Objects of every view, one changed as hypothesis likes: the diff reports it, whatever it decodes to,
    and a page against itself reports nothing."""
    objects = objects_with_each_view()
    n = data.draw(st.integers(0, len(objects) - 1))
    changed = list(objects)
    changed[n] = Obj(objects[n].name, objects[n].class_type, data.draw(mutated(objects[n].data)), n + 1)
    folder = tmp_path_factory.mktemp("mutated")
    old, new = folder / "old.prp", folder / "new.prp"
    old.write_bytes(build_page(objects))
    new.write_bytes(build_page(changed))
    assert diff(old, old, textures=True, ids=True) == []
    changes = diff(old, new, textures=True, ids=True)
    if changed[n].data == objects[n].data:
        assert changes == []
    else:
        assert [(c.kind, c.name) for c in changes] in (
            [("object-changed", objects[n].name)],
            [("object-renumbered", objects[n].name)],
        )
        assert json.loads(json.dumps([change_document(c) for c in changes])) is not None
        text_lines(changes)
    # The module's walk of both views' attributes finds what a walk in Python finds.
    import tessaly

    pages = [tessaly.PrpFile.load(str(path)) for path in (old, new)]
    (old_view, old_error), (new_view, new_error) = (decode_view(page.objects()[n]) for page in pages)
    # And the module's comparison of the two decoded records, which needs no view, finds it too:
    # None where a view fails to decode or the bytes differ only in keys' ids and locations.
    ((differing, _, _),) = tessaly.PrpFile._differences([tuple(pages)])
    compared = [(locations, fields) for _, _, locations, fields, _ in differing]
    if old_error is None and new_error is None and type(old_view) is type(new_view):
        found, expected = (
            [(path, json_value(a), json_value(b)) for path, a, b in differences]
            for differences in (
                tessaly.PrpFile._attribute_differences(old_view, new_view),
                walked_record("", old_view, new_view),
            )
        )
        assert found == expected
        if compared and compared[0][0] is None:
            assert compared == [(None, tuple(expected))]
    elif compared:
        assert compared[0][1] is None


def test_the_module_comparison_of_records_agrees_with_the_walk_at_every_byte():
    """Each byte of a sample of every view changed in turn (its low bit, then all of it): wherever both
    views decode, the fields PrpFile._differences finds, compared without views, are those a walk in
    Python finds over both views; wherever one fails, it leaves the pair to the caller."""
    import tessaly
    from tessaly_testing.views import VIEWS

    for row in VIEWS:
        old_objects, new_objects = [], []
        for at in range(2, len(row.sample)):  # past the class prefix
            for mask in (0x01, 0xFF):
                changed = bytearray(row.sample)
                changed[at] ^= mask
                name, n = f"{at}/{mask}", len(old_objects) + 1
                old_objects.append(Obj(name, row.class_type, row.sample, n))
                new_objects.append(Obj(name, row.class_type, bytes(changed), n))
        pages = [tessaly.PrpFile.from_bytes(build_page(objects)) for objects in (old_objects, new_objects)]
        ((differing, _, _),) = tessaly.PrpFile._differences([tuple(pages)])
        compared = 0
        for old, new, locations, fields, _ in differing:
            (old_view, old_error), (new_view, new_error) = decode_view(old), decode_view(new)
            if locations is not None:
                assert fields is None
            elif old_error is not None or new_error is not None:
                assert fields is None, (row.method, old.name)
            else:
                expected = tuple((p, json_value(a), json_value(b)) for p, a, b in walked_record("", old_view, new_view))
                assert fields == expected, (row.method, old.name)
                compared += 1
        assert compared > 0, row.method
        # Each change the module makes, either way round, is the one the command makes from the pair.
        for versions in (pages, pages[::-1]):
            comparison = Comparison(Options())
            place = SidePage(versions[1].age_name, versions[1].page_name, "")
            ((made, _, _),) = tessaly.PrpFile._differences([tuple(versions)], comparison.made)
            ((pairs, _, _),) = tessaly.PrpFile._differences([tuple(versions)])
            # Runs of made changes, each in report order, between the pairs left.
            runs = [item for item in made if type(item) is list]
            assert all(run == sorted(run, key=tessaly_cli.diff.Change.order) for run in runs)
            by_name = {change.name: change for run in runs for change in run}
            left = {pair[0].name for pair in made if type(pair) is tuple}
            assert sum(map(len, runs)) == len(by_name) and by_name.keys().isdisjoint(left)
            assert by_name.keys() | left == {pair[0].name for pair in pairs}
            for pair in pairs:
                if pair[0].name in by_name:
                    assert by_name[pair[0].name] == comparison.changed(place, pair), (row.method, pair[0].name)


def test_a_changed_script_with_a_parameter_of_an_unknown_type_logs_as_its_views_do(tmp_path, caplog):
    """Its views are decoded, each logging the unknown type as ever; a script whose views log nothing
    has its change made by the module, and logs nothing."""
    import logging

    def script(name, object_id, *params):
        return Obj(name, ob.PYTHON_FILE_MOD, lb.door_script(self_key=Ref(name, ob.PYTHON_FILE_MOD, object_id),
                                                           params=list(params)).encode(), object_id)  # fmt: skip

    opened, shut = lb.Param(2, 4, lb.param_string("kOpen")), lb.Param(2, 4, lb.param_string("kShut"))
    old, new = pages_pair(
        tmp_path,
        [script("cA", 1, lb.Param(1, 0), opened), script("cB", 2, opened), script("cC", 3, lb.Param(1, 99), opened)],
        [script("cA", 1, lb.Param(1, 0), shut), script("cB", 2, shut), script("cC", 3, lb.Param(1, 99), shut)],
    )
    caplog.set_level(logging.WARNING, logger="tessaly.resource.prp")
    changes = diff(old, new)
    assert [(c.name, [f.field for f in c.fields]) for c in changes] == [
        (name, [f"params[{n}].param_type", f"params[{n}].value", f"params[{n}].typed_value"])
        for name, n in (("cA", 1), ("cB", 0), ("cC", 1))
    ]
    logged = [f"Unknown plPythonParameter type {code}" for code in (0, 0, 99, 99)]
    assert [r.getMessage() for r in caplog.records] == logged


def shorter_states(responder, keep):
    states = [lb.State(s.commands[:keep], s.byte_1, s.byte_2, s.pairs) for s in responder.states]
    return lb.door_responder(states=states[:-1])


@pytest.mark.parametrize(
    ("class_type", "old", "new"),
    [
        # Nested records one side lacks (states, commands of every class, callbacks), whole in JSON form.
        (ob.RESPONDER, lb.door_responder(), shorter_states(lb.door_responder(), 1)),
        (ob.RESPONDER, lb.door_responder(states=[]), lb.door_responder()),
        # Parameters of every kind one side lacks, or of another kind at the same place.
        (ob.PYTHON_FILE_MOD, lb.door_script(), lb.door_script(params=[p for p, _, _ in lb.SCRIPT_PARAMS][::-1])),
        (ob.PYTHON_FILE_MOD, lb.door_script(), lb.door_script(params=[], receivers=[None])),
        # Shapes of another kind: rows of vertices and triangles one side lacks, a sphere's radius against None.
        (pb.PHYSICAL, pb.terrain(), pb.terrain(columns=6, rows=4)),
        (pb.PHYSICAL, pb.crate(), pb.ball()),
        (pb.PHYSICAL, pb.boulder(), pb.terrain()),
    ],
    ids=["states", "no-states", "params", "no-params", "mesh", "box-sphere", "hull-mesh"],
)
def test_the_module_comparison_of_records_gives_what_the_walk_gives(class_type, old, new):
    import tessaly

    pages = [
        tessaly.PrpFile.from_bytes(build_page([Obj("A", class_type, version.encode(), 1)])) for version in (old, new)
    ]
    ((differing, _, _),) = tessaly.PrpFile._differences([tuple(pages)])
    ((old_object, new_object, locations, fields, _),) = differing
    assert locations is None
    (old_view, _), (new_view, _) = decode_view(old_object), decode_view(new_object)
    expected = tuple((p, json_value(a), json_value(b)) for p, a, b in walked_record("", old_view, new_view))
    assert fields == expected
    assert any(isinstance(value, dict | list) for _, *values in fields for value in values)


@settings(max_examples=60, deadline=None)
@given(order=st.permutations(range(len(objects_with_each_view()))))
def test_objects_stored_in_another_order_and_renumbered_are_no_change(order, tmp_path_factory):
    objects = objects_with_each_view()
    shuffled = [Obj(objects[i].name, objects[i].class_type, objects[i].data, n + 1) for n, i in enumerate(order)]
    folder = tmp_path_factory.mktemp("shuffled")
    old, new = folder / "old.prp", folder / "new.prp"
    old.write_bytes(build_page(objects))
    new.write_bytes(build_page(shuffled))
    assert diff(old, new) == []
    renumbered = sorted(objects[i].name for n, i in enumerate(order) if n != i)
    assert sorted(c.name for c in diff(old, new, ids=True) if c.kind == "object-renumbered") == renumbered
