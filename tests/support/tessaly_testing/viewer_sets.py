"""A small generated age for the viewer: two pages that refer to each other, a page the
`.age` file lists that is not there, a texture, a hull and a mesh, an object whose view
fails, names that are markup, and a large page of plain objects."""

from __future__ import annotations

from pathlib import Path

from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing.logic import door_responder, door_script
from tessaly_testing.packing import u16
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import lamp, stone, water, wood

AGE = "Kalamos"
COURTYARD = 0x00640021  # the pages' locations
TOWER = 0x00640022
ELSEWHERE = 0x00990021  # a location of no page of the set
SCRIPT_NAMES = ("<script>document.title='pwned'</script>", '"><img src=x onerror=alert(1)>')
AGE_TEXT = """StartDateTime=0000000000
DayLength=24.000000
MaxCapacity=10
LingerTime=180
SequencePrefix=100
ReleaseVersion=0
Page=Courtyard,0
Page=Tower,1
Page=Cellar,2
"""


def raw(class_type: int, size: int) -> bytes:
    return u16(class_type) + bytes((i * 7 + class_type) & 0xFF for i in range(size))


def ref(name: str, class_type: int, object_id: int, location: int = COURTYARD) -> ob.Ref:
    return ob.Ref(name, class_type, object_id, location_sequence=location)


def courtyard() -> bytes:
    objects = [
        # 1: a scene object whose modifiers lead into this page, the other page, outside the set and nowhere
        Obj(
            "Door",
            ob.SCENE_OBJECT,
            lamp(
                self_key=ref("Door", ob.SCENE_OBJECT, 1),
                synched=ob.Synched(0),
                draw=None,
                coordinate=None,
                audio=None,
                generic=[],
                modifiers=[
                    ref("cPythDoor", ob.PYTHON_FILE_MOD, 2),
                    ref("RespDoorOpen", ob.RESPONDER, 1, TOWER),
                    ref("FarAway", ob.PYTHON_FILE_MOD, 9, ELSEWHERE),
                    ref("Vanished", ob.RESPONDER, 77),
                ],
                scene_node=None,
            ).encode(),
            1,
        ),
        Obj(
            "cPythDoor",
            ob.PYTHON_FILE_MOD,
            door_script(
                self_key=ref("cPythDoor", ob.PYTHON_FILE_MOD, 2),
                receivers=[ref("RespDoorOpen", ob.RESPONDER, 1, TOWER)],
                params=[],
            ).encode(),
            2,
        ),
        Obj(
            "Stone",
            ob.MATERIAL,
            stone(self_key=ref("Stone", ob.MATERIAL, 3), layers=[ref("Stone_Layer", ob.LAYER, 4)]).encode(),
            3,
        ),
        Obj(
            "Stone_Layer",
            ob.LAYER,
            water(
                self_key=ref("Stone_Layer", ob.LAYER, 4), texture=ref("Stone.dds", ob.MIPMAP, 5), underlay=None
            ).encode(),
            4,
        ),
        Obj(
            "Stone.dds",
            ob.MIPMAP,
            wood(width=64, height=32, levels=7, self_key=ref("Stone.dds", ob.MIPMAP, 5)).encode(),
            5,
        ),
        Obj(
            "Courtyard_Floor",
            pb.PHYSICAL,
            pb.terrain(columns=6, rows=4, self_key=ref("Courtyard_Floor", pb.PHYSICAL, 6)).encode(),
            6,
        ),
        Obj("Boulder_Phys", pb.PHYSICAL, pb.boulder(12, self_key=ref("Boulder_Phys", pb.PHYSICAL, 7)).encode(), 7),
        # 8: a material whose bytes stop in the middle of its record
        Obj("Broken_Material", ob.MATERIAL, stone(self_key=ref("Broken_Material", ob.MATERIAL, 8)).encode()[:40], 8),
        Obj(SCRIPT_NAMES[0], 0x0015, raw(0x0015, 40), 9),
        Obj(SCRIPT_NAMES[1], 0x0016, raw(0x0016, 24), 10),
    ]
    objects += [Obj(f"Crate{n:03d}", 0x0015, raw(0x0015, 20 + n % 7), 11 + n) for n in range(30)]
    return build_page(objects, AGE, "Courtyard", sequence_number=COURTYARD)


def tower() -> bytes:
    objects = [
        Obj(
            "RespDoorOpen",
            ob.RESPONDER,
            door_responder(self_key=ref("RespDoorOpen", ob.RESPONDER, 1, TOWER)).encode(),
            1,
        ),
        Obj(
            "Tower",
            ob.SCENE_OBJECT,
            lamp(
                self_key=ref("Tower", ob.SCENE_OBJECT, 2, TOWER),
                synched=ob.Synched(0),
                draw=None,
                coordinate=None,
                audio=None,
                generic=[],
                modifiers=[ref("cPythDoor", ob.PYTHON_FILE_MOD, 2)],
                scene_node=None,
            ).encode(),
            2,
        ),
    ]
    return build_page(objects, AGE, "Tower", sequence_number=TOWER)


def write_age(folder: Path) -> Path:
    """The age in `folder`: its `.age` file (returned), Courtyard and Tower; Cellar is listed, not there."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"{AGE}.age").write_text(AGE_TEXT)
    (folder / f"{AGE}_District_Courtyard.prp").write_bytes(courtyard())
    (folder / f"{AGE}_District_Tower.prp").write_bytes(tower())
    return folder / f"{AGE}.age"


def big_page(count: int, texture_size: int = 0) -> bytes:
    """A page of `count` plain objects of a few classes; with `texture_size`, a DXT5 texture
    of that size (all its levels) first."""
    objects = []
    if texture_size:
        levels = texture_size.bit_length()
        texture = wood(width=texture_size, height=texture_size, levels=levels, self_key=ref("Big.dds", ob.MIPMAP, 1))
        objects.append(Obj("Big.dds", ob.MIPMAP, texture.encode(), 1))
    classes = (0x0015, 0x0016, 0x004C, 0x0001)
    start = len(objects) + 1
    objects += [Obj(f"Object{n:06d}", classes[n % 4], raw(classes[n % 4], 8), start + n) for n in range(count)]
    return build_page(objects, AGE, "Big", sequence_number=0x00640030)


def damaged_page() -> bytes:
    """A page of objects of every class a view reads, each cut short at a few lengths (at its
    class number, one byte in, halfway, one byte before its end), once with four bytes in its
    middle set (counts that the bytes cannot hold) and once with its last bytes turned over;
    the names say which ("as_layer/cut 17")."""
    from tessaly_testing.views import VIEWS

    objects = []
    for row in VIEWS:
        sample = row.sample
        cuts = sorted({2, 3, len(sample) // 2, len(sample) - 1})
        variants = [(f"cut {n}", sample[:n]) for n in cuts if 2 <= n < len(sample)]
        middle = len(sample) // 2
        variants.append(("middle set", sample[:middle] + b"\xff" * 4 + sample[middle + 4 :]))
        variants.append(("turned", sample[:-8] + bytes(b ^ 0xFF for b in sample[-8:])))
        for label, data in variants:
            objects.append(Obj(f"{row.method}/{label}", row.class_type, data, len(objects) + 1))
    return build_page(objects, AGE, "Damaged", sequence_number=0x00640040)
