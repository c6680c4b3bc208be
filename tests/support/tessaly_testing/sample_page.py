"""The sample page the documentation's examples and the example script read: a small age page
with objects of several classes, built byte for byte."""

from __future__ import annotations

from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing.logic import door_responder, door_script
from tessaly_testing.packing import u16
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import fountain, lamp, stone, water, wood

SCENE_OBJECT, COORDINATE, DRAW, SPANS, MATERIAL, LAYER, MIPMAP = 0x01, 0x15, 0x16, 0x4C, 0x07, 0x06, 0x04
SOUND = ob.STATIC_SOUND


def raw(class_type: int, size: int) -> bytes:
    """Object bytes: the class prefix, then filler standing in for the fields."""
    return u16(class_type) + bytes((i * 7 + class_type) & 0xFF for i in range(size))


PROPS = ("Door", "Lamp", "Bookshelf", "Fountain")
SURFACES = ("Stone", "Water", "Brass")
# What each prop's scene object refers to besides its interfaces.
MODIFIERS = {
    "Door": [("cPythDoor", 0x00A2), None, ("RespDoorOpen", 0x007C)],
    "Lamp": [("cPythLamp", 0x00A2)],
    "Bookshelf": [],
    "Fountain": [("Fountain_Ripples", 0x0040)],
}
# Collision bodies: a box, a sphere, cooked hulls below and above 32 vertices,
# and cooked meshes with 1- and 2-byte indices.
PHYSICALS = {
    "Crate_Phys": pb.crate,
    "Ball_Phys": pb.ball,
    "Lamp_Phys": lambda **kw: pb.boulder(12, **kw),
    "Boulder_Phys": pb.boulder,
    "Door_Blocker": pb.door_blocker,
    "Courtyard_Floor": pb.terrain,
}


def page_plan() -> list[tuple[str, int]]:
    """Name and class of every object, in page order; object ids count from 1."""
    plan = []
    for name in PROPS:
        plan += [(name, SCENE_OBJECT), (name, COORDINATE), (name, DRAW)]
    plan += [("Fountain_Sound", SOUND), ("Courtyard_Spans", SPANS)]
    for name in SURFACES:
        plan += [(name, MATERIAL), (name + "_Layer", LAYER), (name + ".dds", MIPMAP)]
    plan += [("cPythDoor", ob.PYTHON_FILE_MOD), ("RespDoorOpen", ob.RESPONDER)]
    plan += [(name, pb.PHYSICAL) for name in PHYSICALS]
    return plan


def sample_objects() -> list[Obj]:
    plan = page_plan()
    ids = {entry: n + 1 for n, entry in enumerate(plan)}

    def ref(name: str, class_type: int) -> ob.Ref:
        return ob.Ref(name, class_type, ids.get((name, class_type), 0))

    node = ob.Ref("Kalamos_District_Courtyard", ob.SCENE_NODE, 0)
    body: dict[tuple[str, int], bytes] = {}
    for name in PROPS:
        body[name, SCENE_OBJECT] = lamp(
            self_key=ref(name, SCENE_OBJECT),
            synched=ob.Synched(0),
            draw=ref(name, DRAW),
            coordinate=ref(name, COORDINATE),
            audio=None,
            generic=[],
            modifiers=[ref(*m) if m else None for m in MODIFIERS[name]],
            scene_node=node,
        ).encode()
    body["Fountain_Sound", SOUND] = fountain(self_key=ref("Fountain_Sound", SOUND)).encode()
    for n, name in enumerate(SURFACES):
        body[name, MATERIAL] = stone(
            self_key=ref(name, MATERIAL), layers=[ref(name + "_Layer", LAYER)], piggybacks=[]
        ).encode()
        body[name + "_Layer", LAYER] = water(
            self_key=ref(name + "_Layer", LAYER),
            texture=ref(name + ".dds", MIPMAP),
            underlay=None,
            synched=ob.Synched(0),
            matrix=None if name != "Water" else water().matrix,
            blend_flags=(0x0, 0x1, 0x0)[n],
            preshade=((0.5, 0.5, 0.45, 1.0), (0.2, 0.4, 0.6, 1.0), (0.8, 0.6, 0.2, 1.0))[n],
            uv_source=n,
            opacity=(1.0, 0.5, 0.875)[n],
        ).encode()
        size = (64, 128, 32)[n]
        body[name + ".dds", MIPMAP] = wood(
            width=size, height=size, levels=size.bit_length(), self_key=ref(name + ".dds", MIPMAP)
        ).encode()
    body["cPythDoor", ob.PYTHON_FILE_MOD] = door_script(
        self_key=ref("cPythDoor", ob.PYTHON_FILE_MOD),
        receivers=[ref("RespDoorOpen", ob.RESPONDER), None, ref("Door", SCENE_OBJECT)],
    ).encode()
    body["RespDoorOpen", ob.RESPONDER] = door_responder(self_key=ref("RespDoorOpen", ob.RESPONDER)).encode()
    for name, build in PHYSICALS.items():
        body[name, pb.PHYSICAL] = build(self_key=ref(name, pb.PHYSICAL)).encode()
    sizes = {COORDINATE: 140, DRAW: 30, SPANS: 2048}
    return [
        Obj(name, class_type, body.get((name, class_type)) or raw(class_type, sizes[class_type]), object_id=n + 1)
        for n, (name, class_type) in enumerate(plan)
    ]


def sample_page() -> bytes:
    """The page Kalamos_District_Courtyard.prp."""
    return build_page(sample_objects(), "Kalamos", "Courtyard", checksum=0x5EED1234)
