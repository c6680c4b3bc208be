"""PrpObject.view(): the typed view of the object's class, or None."""

import pytest

import tessaly
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.views import VIEWS

STREAMING_SOUND, WIN32_SOUND, COORDINATE_INTERFACE = 0x0084, 0x0049, 0x0015


def placed(data: bytes, class_type: int) -> tessaly.PrpObject:
    return tessaly.PrpFile.from_bytes(build_page([Obj("Obj", class_type, data)])).objects()[0]


@pytest.mark.parametrize("view", VIEWS, ids=str)
def test_view_is_the_as_method_of_the_class(view):
    obj = placed(view.sample, view.class_type)
    shown = obj.view()
    assert type(shown) is view.view_type
    assert repr(shown) == repr(getattr(obj, view.method)())


@pytest.mark.parametrize("class_type", [STREAMING_SOUND, WIN32_SOUND])
def test_every_sound_kind_shows_as_a_sound(class_type):
    sound = next(v for v in VIEWS if v.method == "as_sound")
    assert type(placed(sound.sample, class_type).view()) is tessaly.SoundInfo


def test_a_class_without_a_view_gives_none():
    assert placed(b"\x15\x00", COORDINATE_INTERFACE).view() is None


@pytest.mark.parametrize("view", VIEWS, ids=str)
def test_view_raises_what_the_as_method_raises(view):
    obj = placed(view.sample[:3], view.class_type)
    with pytest.raises(Exception) as expected:
        getattr(obj, view.method)()
    with pytest.raises(type(expected.value)) as raised:
        obj.view()
    assert str(raised.value) == str(expected.value)
    assert raised.value.offset == expected.value.offset


def test_view_classes_name_the_view_of_each_class():
    assert dict(tessaly.VIEW_CLASSES) == {
        0x0001: "SceneObject", 0x0004: "Mipmap", 0x0006: "Layer", 0x0007: "Material", 0x003F: "PhysicalData",
        0x0049: "SoundInfo", 0x007C: "ResponderMod", 0x0084: "SoundInfo", 0x0096: "SoundInfo",
        0x00A2: "PythonFileMod",
    }  # fmt: skip
    assert list(tessaly.VIEW_CLASSES) == sorted(tessaly.VIEW_CLASSES)
    samples = {view.view_type.__name__: view.sample for view in VIEWS}
    assert set(tessaly.VIEW_CLASSES.values()) == set(samples)
    for class_type, name in tessaly.VIEW_CLASSES.items():
        assert type(placed(samples[name], class_type).view()) is getattr(tessaly, name)


def test_classes_outside_view_classes_have_no_view():
    objects = [Obj(f"Obj{c}", c, bytes(2)) for c in range(0x100) if c not in tessaly.VIEW_CLASSES]
    page = tessaly.PrpFile.from_bytes(build_page(objects))
    assert len(page) == 0x100 - len(tessaly.VIEW_CLASSES)
    assert [o.view() for o in page] == [None] * len(page)


def test_view_classes_are_read_only_and_outside_all():
    assert "VIEW_CLASSES" not in tessaly.__all__
    with pytest.raises(TypeError):
        tessaly.VIEW_CLASSES[0x004C] = "DrawableSpans"  # type: ignore[index]
    assert 0x004C not in tessaly.VIEW_CLASSES
