"""A page of objects without a view that hold keys, as drawables do: the page Drawables of the age
Kalamos, whose spans name the sample page's materials in their bytes, among floats, a near miss
(a key of the sample page naming no object) and a key cut short, and whose draw interface names a
scene object of the sample page and a spans object of its own page. With the sample page it makes
the set of the documentation's "Who uses this material?" (the folder drawables/ of the example files)."""

from __future__ import annotations

from tessaly_testing import objects as ob
from tessaly_testing.packing import f32, u16, u32
from tessaly_testing.pages import Obj, build_page

COURTYARD = ob.LOCATION  # the sample page
DRAWABLES = 0x00010022
SPANS, DRAW = 0x004C, ob.DRAW_INTERFACE

# The sample page's objects that the drawables name.
STONE = ob.Ref("Stone", ob.MATERIAL, 15, COURTYARD)
WATER = ob.Ref("Water", ob.MATERIAL, 18, COURTYARD)
BRASS = ob.Ref("Brass", ob.MATERIAL, 21, COURTYARD)
DOOR = ob.Ref("Door", ob.SCENE_OBJECT, 1, COURTYARD)
# Keys that name no object: a material of the sample page under an id it does not have, and one cut short.
NO_MATERIAL = ob.Ref("Water", ob.MATERIAL, 99, COURTYARD)


def own(name: str, class_type: int, object_id: int) -> ob.Ref:
    return ob.Ref(name, class_type, object_id, DRAWABLES)


STONE_SPANS = own("Stone_Spans", SPANS, 1)
WATER_SPANS = own("Water_Spans", SPANS, 2)
DOOR_DRAW = own("Door", DRAW, 3)


def floats(*values: float) -> bytes:
    return b"".join(f32(v) for v in values)


def drawable(self_key: ob.Ref, body: bytes) -> bytes:
    """An object without a view: its class, its own key, then `body`."""
    return u16(self_key.class_type) + self_key.encode() + body


def drawables_objects() -> list[Obj]:
    stone = drawable(STONE_SPANS, floats(1.0, 0.0, 0.0, 0.0, 1.0, 0.0) + u32(2) + STONE.encode() + BRASS.encode()
                     + u32(0) + NO_MATERIAL.encode() + floats(0.5, 0.25))  # fmt: skip
    # Its last key takes its last bytes; a key cut short comes before.
    water = drawable(WATER_SPANS, u32(1) + WATER.encode()[:-4] + floats(2.0) + u32(7) + WATER.encode())
    door = drawable(DOOR_DRAW, u32(1) + DOOR.encode() + u32(1) + STONE_SPANS.encode())
    return [
        Obj(STONE_SPANS.name, SPANS, stone, 1),
        Obj(WATER_SPANS.name, SPANS, water, 2),
        Obj(DOOR_DRAW.name, DRAW, door, 3),
    ]


def drawables_page() -> bytes:
    """The page Kalamos_District_Drawables.prp."""
    return build_page(drawables_objects(), "Kalamos", "Drawables", sequence_number=DRAWABLES)
