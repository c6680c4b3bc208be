"""What a view keeps alive: the views whose values are all copies (mipmap, material, layer, sound) keep
nothing of the page; the others hold their object, and through it the page."""

import sys

import pytest

import tessaly
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.views import VIEWS

KEEPS_NOTHING = {"as_mipmap", "as_material", "as_layer", "as_sound"}


@pytest.mark.parametrize("view", VIEWS, ids=str)
def test_view_keeps_its_object_only_when_its_values_are_not_copies(view):
    page = tessaly.PrpFile.from_bytes(build_page([Obj("Obj", view.class_type, view.sample)]))
    obj = page.objects()[0]
    before = sys.getrefcount(obj)
    made = getattr(obj, view.method)()
    kept = sys.getrefcount(obj) - before
    assert kept == (0 if view.method in KEEPS_NOTHING else 1)
    del made
    assert sys.getrefcount(obj) == before
