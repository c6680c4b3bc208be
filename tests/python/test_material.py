import pytest

import tessaly
from tessaly_testing import placing
from tessaly_testing.objects import MATERIAL, Ref, Synched, string_list
from tessaly_testing.packing import u32
from tessaly_testing.samples import stone


def place(data: bytes, class_type: int = MATERIAL) -> tessaly.PrpObject:
    return placing.place(data, class_type)


def test_realistic_material():
    view = place(stone().encode()).as_material()
    assert type(view) is tessaly.Material
    assert view.layer_names == ["Stone_Layer", "Moss_Layer"]
    assert repr(view) == 'Material(2 layers: ["Stone_Layer", "Moss_Layer"])'


@pytest.mark.parametrize(
    "changes, names, shown",
    [
        ({"layers": [Ref("A"), None, Ref("C")]}, ["A", "C"], 'Material(2 layers: ["A", "C"])'),
        ({"layers": [], "piggybacks": []}, [], "Material(0 layers: [])"),
        ({"layers": [None]}, [], "Material(0 layers: [])"),
        ({"self_key": None}, ["Stone_Layer", "Moss_Layer"], 'Material(2 layers: ["Stone_Layer", "Moss_Layer"])'),
        # Names appear in the quoted form.
        ({"layers": [Ref('say "hi"\\'), Ref("tab\there\u0301")]}, ['say "hi"\\', "tab\there\u0301"],
         'Material(2 layers: ["say \\"hi\\"\\\\", "tab\\there\\u{301}"])'),
        # The second count and its references are never read, whatever it claims.
        ({"piggyback_count": 0xFFFFFFFF, "piggybacks": []}, ["Stone_Layer", "Moss_Layer"],
         'Material(2 layers: ["Stone_Layer", "Moss_Layer"])'),
    ],
)  # fmt: skip
def test_material_variants(changes, names, shown):
    view = place(stone(**changes).encode()).as_material()
    assert view.layer_names == names
    assert repr(view) == shown


# The preamble as stored holds lists on bits 0x10 and 0x40 only; whichever it
# holds, the layer references are found after it.
@pytest.mark.parametrize(
    "synched",
    [Synched(0), Synched(0x20), Synched(0x40, second=["a", "b"]), Synched(0x10, first=["x"]),
     Synched(0x70, ["x"], ["y", "z"]), Synched(0xFFFFFFFF, ["x"], ["y"])],
    ids=repr,
)  # fmt: skip
def test_preamble_is_passed_over_as_stored(synched):
    assert place(stone(synched=synched).encode()).as_material().layer_names == ["Stone_Layer", "Moss_Layer"]


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "failed to fill whole buffer"),
        (b"\x07", "failed to fill whole buffer"),
        (b"\x00\x80", "Null creatable"),
        (b"\xff\xff" + bytes(40), "Null creatable"),
        (stone(layer_count=4).encode(), "failed to fill whole buffer"),
        (stone(layer_count=0xFFFFFFFF).encode(), "failed to fill whole buffer"),
        # Bit 0x20 stores no list: the bytes after the flags are the flag words.
        (b"\x07\x00\x00" + u32(0x20) + string_list(["x"]), "failed to fill whole buffer"),
    ],
)
def test_decode_errors(data, message):
    with pytest.raises(ValueError) as err:
        place(data).as_material()
    assert err.value.args == (message,)


def test_layer_names_are_new_lists():
    view = place(stone().encode()).as_material()
    view.layer_names.append("x")
    assert view.layer_names == ["Stone_Layer", "Moss_Layer"]
    assert view.layer_names is not view.layer_names
