"""tessaly.Key: the object's own key from the index and the keys its data refers to."""

import pytest

import tessaly
from tessaly_testing.objects import LOCATION
from tessaly_testing.pages import Group, Key, Obj, build_page, page_with_groups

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


def two_pages() -> tuple[tessaly.PrpFile, tessaly.PrpFile]:
    """The page of page_objects(), and one at another location with a Door of the same class and id."""
    here = tessaly.PrpFile.from_bytes(
        build_page(
            [
                Obj("Door", SCENE_OBJECT, b"", object_id=1),
                Obj("Door", 0x0015, b"", object_id=1),
                Obj("Lamp", SCENE_OBJECT, b"", object_id=2),
            ]
        )
    )
    groups = [Group(SCENE_OBJECT, [Key("Door", SCENE_OBJECT, object_id=1, location_sequence=0x20021)])]
    return here, tessaly.PrpFile.from_bytes(page_with_groups(groups))


def test_resolve_finds_the_object_a_key_names_in_this_page_only():
    here, elsewhere = two_pages()
    for obj in here.objects():
        found = here.resolve(obj.key)
        assert found is not None and found.key == obj.key and repr(found) == repr(obj)
    assert here.resolve(elsewhere.objects()[0].key) is None  # same class, id and name, another location
    assert elsewhere.resolve(here.objects()[0].key) is None
    assert here.resolve(key=None) is None


def test_resolve_checks_the_name():
    here, _ = two_pages()
    renamed = tessaly.PrpFile.from_bytes(build_page([Obj("Window", SCENE_OBJECT, b"", object_id=1)]))
    assert here.resolve(renamed.objects()[0].key) is None


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda p: p.resolve("Door"), TypeError, "argument 'key': 'str' object cannot be converted to 'Key'"),
        (lambda p: p.resolve(), TypeError, "PrpFile.resolve() missing 1 required positional argument: 'key'"),
        (lambda p: p.find(), TypeError, "PrpFile.find() missing 1 required positional argument: 'name'"),
        (
            lambda p: p.find("Door", 1, 2),
            TypeError,
            "PrpFile.find() takes from 1 to 2 positional arguments but 3 were given",
        ),
        (lambda p: p.find(b"Door"), TypeError, "argument 'name': 'bytes' object cannot be converted to 'str'"),
        (
            lambda p: p.find("Door", 1.0),
            TypeError,
            "argument 'class_type': 'float' object cannot be interpreted as an integer",
        ),
        (lambda p: p.find("Door", 0x10000), OverflowError, "out of range integral type conversion attempted"),
        (lambda p: p.find("Door", kind=1), TypeError, "PrpFile.find() got an unexpected keyword argument 'kind'"),
    ],
)
def test_resolve_and_find_argument_errors(call, error, message):
    here, _ = two_pages()
    with pytest.raises(error) as raised:
        call(here)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    ("args", "found"),
    [
        (("Door",), [("Door", "plSceneObject"), ("Door", "plCoordinateInterface")]),
        (("Door", SCENE_OBJECT), [("Door", "plSceneObject")]),
        (("Door", "plCoordinateInterface"), [("Door", "plCoordinateInterface")]),
        (("Door", None), [("Door", "plSceneObject"), ("Door", "plCoordinateInterface")]),
        (("Door", 0x0007), []),
        (("Door", "plNothing"), []),
        (("door",), []),
        (("Lamp",), [("Lamp", "plSceneObject")]),
    ],
)
def test_find_by_exact_name_and_class_in_index_order(args, found):
    here, _ = two_pages()
    assert [(o.name, o.class_name) for o in here.find(*args)] == found
