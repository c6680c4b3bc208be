import pytest

import tessaly
from tessaly_testing.pages import Group, Key, page_with_groups


def page_of(keys, region=b"\x01\x00abcdef"):
    return tessaly.PrpFile.from_bytes(page_with_groups([Group(k.class_type, [k]) for k in keys], region))


def test_attributes():
    region = b"\x01\x00abcdef"
    head_len = len(page_with_groups([], region)) - len(region) - 4
    key = Key("Door", 1, object_id=0xFFFFFFFF, location_sequence=0x80000021, data_offset=head_len, data_len=8)
    obj = page_of([key], region).objects()[0]
    assert (obj.name, obj.class_type, obj.class_name, obj.object_id, obj.location_sequence) == (
        "Door", 1, "plSceneObject", 0xFFFFFFFF, 0x80000021,
    )  # fmt: skip
    assert (obj.data, obj.data_len) == (region, 8)
    assert obj.data is not obj.data
    assert repr(obj) == "PrpObject('Door', class=0x0001/plSceneObject)"


@pytest.mark.parametrize(
    "class_type, shown",
    [(0x004C, "class=0x004C/plDrawableSpans"), (0x0150, "class=0x0150/Unknown"), (0xFFFF, "class=0xFFFF/Unknown")],
)
def test_repr_class_part(class_type, shown):
    obj = page_of([Key('it\'s "x"', class_type)]).objects()[0]
    assert repr(obj) == f"PrpObject('it's \"x\"', {shown})"


def test_data_range_rule():
    region = b"0123456789"
    base = len(page_with_groups([], region)) - len(region) - 4

    def keys(total):
        return [
            Key("inside", 7, data_offset=base + 6, data_len=4),
            Key("empty", 7, data_offset=base + 3, data_len=0),
            Key("last", 7, data_offset=total - 3, data_len=3),
            Key("over", 7, data_offset=total - 3, data_len=4),
            Key("huge", 7, data_offset=0xFFFFFFFF, data_len=0xFFFFFFFF),
        ]

    # Offsets do not change the length of the key index, so the page's length is known up front.
    total = len(page_with_groups([Group(7, keys(3))], region))
    data = page_with_groups([Group(7, keys(total))], region)
    objects = {o.name: o for o in tessaly.PrpFile.from_bytes(data)}
    assert objects["inside"].data == b"6789"
    assert objects["empty"].data == b""
    assert objects["last"].data == data[-3:]
    assert (objects["over"].data, objects["over"].data_len) == (None, 4)
    assert (objects["huge"].data, objects["huge"].data_len) == (None, 0xFFFFFFFF)


def test_attributes_are_read_only():
    obj = page_of([Key("Door", 1)]).objects()[0]
    with pytest.raises(AttributeError):
        obj.name = "x"
    with pytest.raises(AttributeError):
        obj.extra = 1
