"""References found in the bytes of objects whose class has no view: exact keys of the set only, by
offset (data[0x1a]), not decoded; in references, referrers and `tessaly refs`, never dangling."""

from __future__ import annotations

import json
import pickle

import pytest

import tessaly
from tessaly_testing import drawables as dr
from tessaly_testing import objects as ob
from tessaly_testing.command import run
from tessaly_testing.objects import Ref
from tessaly_testing.packing import f32, u16
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.sample_page import sample_page


@pytest.fixture(scope="module")
def pages() -> tessaly.PageSet:
    """The sample page and the drawables that name its materials."""
    return tessaly.PageSet([tessaly.PrpFile.from_bytes(sample_page()), tessaly.PrpFile.from_bytes(dr.drawables_page())])


def found(references: list[tessaly.Reference]) -> list[tuple[str, str, str, str | None, bool, bool]]:
    return [(r.source.name, r.field, r.key.name, r.target and r.target.name, r.decoded, r.external) for r in references]


def test_the_keys_of_an_object_without_a_view_are_its_references(pages):
    spans = pages.find("Stone_Spans")[0]
    assert spans.class_type not in tessaly.VIEW_CLASSES and spans.view() is None
    references = pages.references(spans)
    assert found(references) == [
        ("Stone_Spans", "data[0x39]", "Stone", "Stone", False, False),
        ("Stone_Spans", "data[0x4e]", "Brass", "Brass", False, False),
    ]
    # Each lies where its field says, and its key is the target's.
    for r in references:
        at = int(r.field[7:-1], 16)
        assert spans.data[at : at + 2] == b"\x01\x00" and r.target.key == r.key and r.source is spans
    assert repr(references[0]) == "Reference(data[0x39] -> Key('Stone', hsGMaterial, id=15, location=0x00010021))"


def test_referrers_count_them_beside_the_views_references(pages):
    stone = pages.find("Stone", "hsGMaterial")[0]
    assert found(pages.referrers(stone)) == [("Stone_Spans", "data[0x39]", "Stone", "Stone", False, False)]
    layer = pages.find("Stone_Layer")[0]
    assert found(pages.referrers(layer)) == [("Stone", "layers[0]", "Stone_Layer", "Stone_Layer", True, False)]
    # Across pages and within one; by Key as by object.
    assert found(pages.referrers(pages.find("Door", "plSceneObject")[0].key))[-1] == (
        "Door", "data[0x1a]", "Door", "Door", False, False)  # fmt: skip
    assert found(pages.referrers(pages.find("Stone_Spans")[0])) == [
        ("Door", "data[0x32]", "Stone_Spans", "Stone_Spans", False, False)
    ]
    # The key at the very end of its object is found; the one cut short before it is not.
    assert found(pages.referrers(pages.find("Water", "hsGMaterial")[0])) == [
        ("Water_Spans", "data[0x3a]", "Water", "Water", False, False)
    ]
    assert all(r.decoded for r in pages.dangling())


def object_holding(data: bytes) -> bytes:
    """A page beside the sample page: a draw interface whose bytes after its own key are `data`."""
    own = Ref("Holder", dr.DRAW, 1, dr.DRAWABLES)
    return build_page([Obj("Holder", dr.DRAW, u16(dr.DRAW) + own.encode() + data, 1)], "Kalamos", "Drawables",
                      sequence_number=dr.DRAWABLES)  # fmt: skip


CLONED = Ref("Stone", ob.MATERIAL, 15, dr.COURTYARD, clone=(1, 1), reserved=0x21)  # its clone ids begin a key
AFTER_CLONE_IDS = u16(ob.MATERIAL) + (15).to_bytes(4, "little") + ob.safe_string("Stone")
CASES = [
    ("the key", dr.STONE.encode(), [0x18]),
    ("a wrong name", Ref("Ston", ob.MATERIAL, 15, dr.COURTYARD).encode(), []),
    ("a wrong id", Ref("Stone", ob.MATERIAL, 16, dr.COURTYARD).encode(), []),
    ("a wrong class", Ref("Stone", ob.LAYER, 15, dr.COURTYARD).encode(), []),
    ("a location of no page", Ref("Stone", ob.MATERIAL, 15, 0x00070021).encode(), []),
    ("the location of another page", Ref("Stone", ob.MATERIAL, 15, dr.DRAWABLES).encode(), []),
    ("cut short", dr.STONE.encode()[:-1], []),
    ("cut in its clone ids", Ref("Stone", ob.MATERIAL, 15, dr.COURTYARD, clone=(1, 2)).encode()[:-3], []),
    ("after floats", f32(1.5) * 3 + b"\x00" + dr.STONE.encode() + f32(2.0), [0x18 + 13]),
    ("one beginning in the last bytes of a match", CLONED.encode() + AFTER_CLONE_IDS, [0x18]),
    ("one beginning in the last bytes of a miss",
     Ref("Stone", ob.MATERIAL, 16, dr.COURTYARD, clone=(1, 1), reserved=0x21).encode() + AFTER_CLONE_IDS, [0x18 + 21]),
    ("a flag byte other than 1, a load mask and clone ids",
     Ref("Stone", ob.MATERIAL, 15, dr.COURTYARD, non_null=7, load_mask=0x12, clone=(3, 4)).encode(), [0x18]),
]  # fmt: skip


@pytest.mark.parametrize("data, offsets", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_only_exact_keys_of_the_set_are_found(data, offsets):
    holder = tessaly.PrpFile.from_bytes(object_holding(data))
    pages = tessaly.PageSet([tessaly.PrpFile.from_bytes(sample_page()), holder])
    got = pages.references(holder.objects()[0])
    assert [r.field for r in got] == [f"data[0x{o:x}]" for o in offsets]
    assert all(r.target.name == "Stone" and not r.decoded and not r.external for r in got)
    assert all(r.decoded for r in pages.dangling())  # the sample page's own dangling keys alone
    # An object outside the set is looked through against the set the same way.
    outside = tessaly.PrpFile.from_bytes(object_holding(data)).objects()[0]
    assert [r.field for r in pages.references(outside)] == [r.field for r in got]
    assert tessaly.PageSet([]).references(outside) == []


def test_a_found_reference_pickles_as_found(pages):
    reference = pages.references(pages.find("Stone_Spans")[0])[0]
    for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(reference, protocol))
        assert (again.field, again.decoded, again.external, again.key) == ("data[0x39]", False, False, reference.key)
        assert again.target.key == reference.target.key


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """The folder of the sample page and the drawables."""
    path = tmp_path_factory.mktemp("drawables")
    (path / "Kalamos_District_Courtyard.prp").write_bytes(sample_page())
    (path / "Kalamos_District_Drawables.prp").write_bytes(dr.drawables_page())
    return path


def test_refs_names_found_references_by_offset(folder):
    assert run("refs", ".", "Stone_Spans", cwd=folder) == (0, """\
plDrawableSpans Stone_Spans (id 1) in Drawables
refers to:
  field       class        name   page
  data[0x39]  hsGMaterial  Stone  Courtyard
  data[0x4e]  hsGMaterial  Brass  Courtyard
referred to by:
  class            name  page       field
  plDrawInterface  Door  Drawables  data[0x32]
""", "")  # fmt: skip


def test_refs_json_says_found(folder):
    code, out, _ = run("refs", ".", "Stone", "--class", "hsGMaterial", "--json", cwd=folder)
    assert code == 0
    (stone,) = json.loads(out)
    assert stone["references"] == [{"field": "layers[0]", "class_name": "plLayer", "name": "Stone_Layer",
                                    "object_id": 16, "location_sequence": 0x10021, "status": "resolved",
                                    "page": "Courtyard"}]  # fmt: skip
    assert stone["referrers"] == [{"class_name": "plDrawableSpans", "name": "Stone_Spans", "object_id": 1,
                                   "page": "Drawables", "field": "data[0x39]"}]  # fmt: skip
    code, out, _ = run("refs", ".", "Door", "--class", "plDrawInterface", "--json", cwd=folder)
    documents = json.loads(out)
    drawables = [d for d in documents if d["object"]["page"] == "Drawables"]
    assert [d["references"] for d in drawables] == [[
        {"field": "data[0x1a]", "class_name": "plSceneObject", "name": "Door", "object_id": 1,
         "location_sequence": 0x10021, "status": "found", "page": "Courtyard"},
        {"field": "data[0x32]", "class_name": "plDrawableSpans", "name": "Stone_Spans", "object_id": 1,
         "location_sequence": 0x10022, "status": "found", "page": "Drawables"},
    ]]  # fmt: skip
