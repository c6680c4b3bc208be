"""tessaly.Key: the object's own key from the index and the keys its data refers to."""

import pytest

import tessaly
from tessaly_testing.objects import LOCATION
from tessaly_testing.pages import Obj, build_page

SCENE_OBJECT = 0x0001


def page_objects() -> list[tessaly.PrpObject]:
    """In index order: Door and Lamp (load mask, clone ids) as scene objects, Door as a coordinate interface."""
    return tessaly.PrpFile.from_bytes(
        build_page(
            [
                Obj("Door", SCENE_OBJECT, b"", object_id=1),
                Obj("Door", 0x0015, b"", object_id=1),
                Obj("Lamp", SCENE_OBJECT, b"", object_id=2, load_mask=0x31, clone_id=4, clone_player_id=77),
            ]
        )
    ).objects()


def test_object_key_fields_and_repr():
    door, lamp, _ = page_objects()
    key = door.key
    assert type(key) is tessaly.Key
    assert (key.name, key.class_type, key.class_name, key.object_id) == ("Door", 1, "plSceneObject", 1)
    assert (key.location_sequence, key.location_flags, key.load_mask) == (LOCATION, 0, None)
    assert (key.clone_id, key.clone_player_id) == (0, 0)
    assert repr(key) == "Key('Door', plSceneObject, id=1, location=0x00010021)"
    assert (lamp.key.load_mask, lamp.key.clone_id, lamp.key.clone_player_id) == (0x31, 4, 77)
    assert repr(lamp.key) == "Key('Lamp', plSceneObject, id=2, location=0x00010021)"


def test_keys_equal_by_every_field_and_hash_alike():
    first, lamp, other_class = page_objects()
    again = page_objects()[0]
    assert first.key == again.key and hash(first.key) == hash(again.key)
    assert first.key != other_class.key  # same name and id, another class
    assert first.key != lamp.key
    assert first.key != "Door" and not (first.key == ("Door", 1))
    assert len({first.key, again.key, other_class.key, lamp.key}) == 3
    with pytest.raises(TypeError):
        _ = first.key < again.key


def test_key_is_read_only_and_not_constructible():
    key = page_objects()[0].key
    with pytest.raises(AttributeError):
        key.name = "Other"  # type: ignore[misc]
    with pytest.raises(TypeError, match="^No constructor defined for Key$"):
        tessaly.Key()  # type: ignore[call-arg]
    assert "Key" not in tessaly.__all__
