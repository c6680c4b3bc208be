"""What a view keeps alive: the views whose values are all copies (mipmap, material, layer, sound) keep
nothing of the page; the others hold their object, and through it the page."""

import gc
import pickle
import sys

import pytest

import tessaly
from tessaly_testing.objects import LAYER, Ref
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import water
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


# A short object's copy lies in the view's own memory, a long one's apart from it: either is read
# again (the key, a pickle's bytes) when the page is gone.
@pytest.mark.parametrize("name_length", [5, 1000])
def test_copied_bytes_outlive_the_page(name_length):
    name = "L" * name_length
    page = tessaly.PrpFile.from_bytes(build_page([Obj(name, LAYER, water(self_key=Ref(name, LAYER, 7)).encode())]))
    layer = page.objects()[0].as_layer()
    del page
    gc.collect()
    assert (layer.key.name, layer.key.object_id) == (name, 7)
    again = pickle.loads(pickle.dumps(layer))
    assert (repr(again), again.key) == (repr(layer), layer.key)
