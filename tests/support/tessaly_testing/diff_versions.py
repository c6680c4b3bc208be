"""Two generated versions of one age, for the tests of `tessaly diff`: the new version holds one
change of every kind the diff reports against the old (see CHANGES), and objects whose only
differences are renumbered ids.

`write_versions(folder)` writes `folder/old` and `folder/new`, each an .age file and its pages."""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

from tessaly_testing import install_builder as ib
from tessaly_testing import objects as ob
from tessaly_testing import physics as pb
from tessaly_testing.logic import NOTIFY, Cmd, Msg, PythonFileMod, Responder, State
from tessaly_testing.objects import Ref
from tessaly_testing.packing import u16
from tessaly_testing.pages import Obj, build_page

AGE = "Meridian"
PREFIX = 3
PAGES = {"Courtyard": 0, "Logic": 1, "Textures": 2, "Cellar": 3, "Vault": 4, "Garden": 5}


def location(page: str) -> int:
    return (PREFIX << 16) + PAGES[page] + 0x21


COURTYARD, LOGIC, TEXTURES = location("Courtyard"), location("Logic"), location("Textures")
STONE_TEXTURE = Ref("stone*1#0.hsm", ob.MIPMAP, 90, location_sequence=TEXTURES)
MOSS_TEXTURE = Ref("moss*1#0.hsm", ob.MIPMAP, 91, location_sequence=TEXTURES)
DOOR_SCRIPT = Ref("cPythDoor", ob.PYTHON_FILE_MOD, 61, location_sequence=LOGIC)
DOOR_RESPONDER = Ref("RespDoorOpen", ob.RESPONDER, 62, location_sequence=LOGIC)
LOGIC_FLAGS = {"old": 0, "new": 0x0004}
# The pixel of the stone texture that the new version changes, and by how much (its first channel).
CHANGED_PIXEL, PIXEL_DELTA = 5, 40
# The vertex of the floor that the new version moves, and how far (up).
MOVED_VERTEX, VERTEX_MOVE = 5, 0.5

# What `tessaly diff old new` reports, in its order: kind, page, class, name.
CHANGES = (
    ("page-removed", "Cellar", None, None),
    ("object-changed", "Courtyard", "plLayer", "Moss_Layer"),
    ("object-changed", "Courtyard", "plPXPhysical", "Floor_Phys"),
    ("object-changed", "Courtyard", "plOmniLightInfo", "Lamp"),
    ("object-removed", "Courtyard", "plWin32StaticSound", "Fountain_Sound"),
    ("page-added", "Garden", None, None),
    ("page-changed", "Logic", None, None),
    ("object-added", "Logic", "plSceneObject", "Gate"),
    ("object-moved", "Logic", "plLayer", "Bench_Layer"),
    ("object-changed", "Textures", "plMipmap", "stone*1#0.hsm"),
    ("page-unreadable", "Vault", None, None),
)
# What --ids adds: the layer whose id the new version renumbers, and the material that refers to it.
RENUMBERED = (
    ("object-renumbered", "Courtyard", "plLayer", "Stone_Layer"),
    ("object-renumbered", "Courtyard", "hsGMaterial", "Stone"),
)


def at(page_location: int, name: str, class_type: int, object_id: int) -> Ref:
    return Ref(name, class_type, object_id, location_sequence=page_location)


def raw(class_type: int, seed: int, size: int = 24) -> bytes:
    return u16(class_type) + bytes((i * 11 + seed) & 0xFF for i in range(size))


def argb(pixels: int, changed: int | None = None) -> bytes:
    data = bytearray((i * 13 + 40) & 0x7F for i in range(pixels * 4))
    if changed is not None:
        data[changed * 4] += PIXEL_DELTA
    return bytes(data)


def texture(ref: Ref, changed: int | None = None) -> bytes:
    return ob.Mipmap(ref, 4, 4, 1, argb(16, changed), compression=0, format=0).encode()


def floor(ref: Ref, moved: bool) -> bytes:
    vertices, indices = pb.grid(4, 3)
    if moved:
        x, y, z = vertices[MOVED_VERTEX]
        vertices[MOVED_VERTEX] = (x, y, z + VERTEX_MOVE)
    shape = pb.CookedMesh(vertices, indices, remap_max=len(indices) // 3).encode()
    return pb.Physical(ref, shape, bounds=pb.EXPLICIT).encode()


def courtyard(version: str) -> list[Obj]:
    new = version == "new"
    stone_layer_id = 16 if new else 6  # renumbered
    stone_layer = at(COURTYARD, "Stone_Layer", ob.LAYER, stone_layer_id)
    moss_layer = at(COURTYARD, "Moss_Layer", ob.LAYER, 7)
    door = ob.SceneObject(at(COURTYARD, "Door", ob.SCENE_OBJECT, 1), modifiers=[DOOR_SCRIPT, DOOR_RESPONDER],
                          scene_node=at(COURTYARD, "Meridian_District_Courtyard", ob.SCENE_NODE, 2))  # fmt: skip
    lamp = bytearray(raw(ob.OMNI_LIGHT, 3))
    if new:
        lamp[9] ^= 0xFF
    objects = [
        Obj("Door", ob.SCENE_OBJECT, door.encode(), 1),
        Obj("Meridian_District_Courtyard", ob.SCENE_NODE, raw(ob.SCENE_NODE, 1), 2),
        Obj("Stone", ob.MATERIAL, ob.Material(at(COURTYARD, "Stone", ob.MATERIAL, 5),
                                              layers=[stone_layer, moss_layer]).encode(), 5),
        Obj("Stone_Layer", ob.LAYER, ob.Layer(stone_layer, texture=STONE_TEXTURE).encode(), stone_layer_id),
        Obj("Moss_Layer", ob.LAYER, ob.Layer(moss_layer, texture=STONE_TEXTURE if new else MOSS_TEXTURE).encode(), 7),
        Obj("Lamp", ob.OMNI_LIGHT, bytes(lamp), 8),
        Obj("Floor_Phys", pb.PHYSICAL, floor(at(COURTYARD, "Floor_Phys", pb.PHYSICAL, 9), moved=new), 9),
    ]  # fmt: skip
    if not new:
        bench = at(COURTYARD, "Bench_Layer", ob.LAYER, 10)
        objects.append(Obj("Bench_Layer", ob.LAYER, ob.Layer(bench, opacity=0.5).encode(), 10))
        sound = ob.Sound(at(COURTYARD, "Fountain_Sound", ob.STATIC_SOUND, 11))
        objects.append(Obj("Fountain_Sound", ob.STATIC_SOUND, sound.encode(), 11))
    return objects


def logic(version: str) -> list[Obj]:
    notify = Cmd(NOTIFY, Msg(DOOR_RESPONDER, [DOOR_SCRIPT]).encode() + bytes(16))
    objects = [
        Obj("cPythDoor", ob.PYTHON_FILE_MOD, PythonFileMod(DOOR_SCRIPT, "xDoor", [DOOR_RESPONDER]).encode(), 61),
        Obj("RespDoorOpen", ob.RESPONDER, Responder(DOOR_RESPONDER, [State([notify], 1, 0)], enabled=1).encode(), 62),
    ]
    if version == "new":
        gate = ob.SceneObject(at(LOGIC, "Gate", ob.SCENE_OBJECT, 63))
        objects.append(Obj("Gate", ob.SCENE_OBJECT, gate.encode(), 63))
        bench = at(LOGIC, "Bench_Layer", ob.LAYER, 64)  # moved here, renumbered on the way
        objects.append(Obj("Bench_Layer", ob.LAYER, ob.Layer(bench, opacity=0.5).encode(), 64))
    return objects


def textures(version: str) -> list[Obj]:
    changed = CHANGED_PIXEL if version == "new" else None
    return [
        Obj("stone*1#0.hsm", ob.MIPMAP, texture(STONE_TEXTURE, changed), 90),
        Obj("moss*1#0.hsm", ob.MIPMAP, texture(MOSS_TEXTURE), 91),
    ]


def page_file(folder: Path, page: str) -> Path:
    return folder / f"{AGE}_District_{page}.prp"


def age_text(pages: list[str]) -> str:
    lines = ["StartDateTime=0000000000", "DayLength=24.000000", "MaxCapacity=10", f"SequencePrefix={PREFIX}"]
    return "\n".join(lines + [f"Page={name},{PAGES[name]}" for name in pages]) + "\n"


def page_bytes(version: str, name: str, objects: list[Obj]) -> bytes:
    data = bytearray(build_page(objects, AGE, name, sequence_number=location(name)))
    if name == "Logic":
        data[8] = LOGIC_FLAGS[version]  # the header's flags, after its version and location
    return bytes(data)


@dataclass
class Versions:
    old: Path  # the folder of each version
    new: Path

    def age_file(self, version: str) -> Path:
        return (self.old if version == "old" else self.new) / f"{AGE}.age"


def write_version(folder: Path, version: str) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    contents = {"Courtyard": courtyard(version), "Logic": logic(version), "Textures": textures(version)}
    if version == "old":
        contents["Cellar"] = [Obj("Cellar_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE, 5), 1)]
        contents["Vault"] = [Obj("Vault_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE, 6), 1)]
    else:
        contents["Garden"] = [Obj("Garden_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE, 7), 1),
                              Obj("Garden_Light", ob.OMNI_LIGHT, raw(ob.OMNI_LIGHT, 8), 2)]  # fmt: skip
    for name, objects in contents.items():
        page_file(folder, name).write_bytes(page_bytes(version, name, objects))
    if version == "new":
        page_file(folder, "Vault").write_bytes(b"not a page any more")
    listed = [name for name in PAGES if name in contents or name == "Vault"]
    (folder / f"{AGE}.age").write_text(age_text(listed))


def write_versions(folder: Path) -> Versions:
    versions = Versions(folder / "old", folder / "new")
    write_version(versions.old, "old")
    write_version(versions.new, "new")
    return versions


# --- two versions of an install ---------------------------------------------------------------------------

# What `tessaly diff old new` reports of the two installs `write_install_versions` writes: kind, age, page,
# class, name, in its order.
INSTALL_CHANGES = (
    ("page-removed", "Kalamos", "Logic", None, None),
    ("object-changed", "Kalamos", "Textures", "plMipmap", "stone*1#0.hsm"),
    ("page-changed", "Ossery", "Commons", None, None),
    ("object-removed", "Ossery", "Commons", "plSoundBuffer", "Footsteps"),
    ("object-changed", "Ossery", "Commons", "plPXPhysical", "Ossery_Floor"),
    ("page-added", "Pellam", "Garden", None, None),
    ("object-changed", "Pellam", "Gate", "plSceneObject", "Pellam_Gate"),
    ("object-added", "Pellam", "Gate", "plDrawInterface", "Pellam_Bell"),
    ("object-moved", "Pellam", "Gate", "plOmniLightInfo", "Ossery_Holder"),
    ("page-unreadable", "Shared", "Props", None, None),
)
INSTALL_RENUMBERED = (("object-renumbered", "Ossery", "Commons", "hsGMaterial", "Ossery_Stone"),)
# The bit of the stone texture's first colour block that the new install flips: the first pixel's
# colour index, so that exactly one pixel changes.
STONE_INDEX_BIT = 12


def _ossery_floor(moved: bool) -> Obj:
    return Obj("Ossery_Floor", pb.PHYSICAL, floor(ib.ages.at(ib.COMMONS, "Ossery_Floor", pb.PHYSICAL, 8), moved), 8)


def _commons(version: str) -> list[Obj]:
    objects = ib.commons() + [_ossery_floor(moved=version == "new")]
    if version == "new":
        stone = ob.Material(ib.ages.at(ib.COMMONS, "Ossery_Stone", ob.MATERIAL, 15),
                            layers=[ib.ages.STONE_LAYER, ib.ages.MOSS_LAYER])  # fmt: skip
        objects = [o for o in objects if o.name not in ("Footsteps", "Ossery_Holder")]
        objects = [Obj(o.name, o.class_type, stone.encode(), 15) if o.name == "Ossery_Stone" else o for o in objects]
    return objects


def _gate(version: str) -> list[Obj]:
    if version == "old":
        return ib.gate()
    gate = ob.SceneObject(ib.PELLAM_GATE, modifiers=[ib.ages.DOOR_SCRIPT, ib.ages.DOOR_RESPONDER], scene_node=None)
    holder = bytearray(ib.holder())
    holder[4:8] = ib.GATE.to_bytes(4, "little")  # its own key's location: it lies in the gate page now
    return [
        Obj("Pellam_Gate", ob.SCENE_OBJECT, gate.encode(), 1),
        Obj("Pellam_Bell", ob.DRAW_INTERFACE, raw(ob.DRAW_INTERFACE, 9), 2),
        Obj("Ossery_Holder", ob.OMNI_LIGHT, bytes(holder), 3),
    ]


def _write_install_version(root: Path, version: str) -> None:
    written = ib.write_install(root)
    dat = written.dat
    (dat / "Ossery_District_Commons.prp").write_bytes(
        build_page(_commons(version), "Ossery", "Commons", sequence_number=ib.COMMONS)
    )
    (dat / "Pellam_District_Gate.prp").write_bytes(
        build_page(_gate(version), "Pellam", "Gate", sequence_number=ib.GATE)
    )
    if version == "old":
        return
    commons = bytearray((dat / "Ossery_District_Commons.prp").read_bytes())
    commons[8] = 0x04  # the header's flags
    (dat / "Ossery_District_Commons.prp").write_bytes(bytes(commons))
    textures = dat / "Kalamos_District_Textures.prp"
    page = bytearray(textures.read_bytes())
    stone_pixels = page.index(ib.ages.texture(ib.ages.STONE_TEXTURE)) + len(ob.Mipmap(ib.ages.STONE_TEXTURE).header())
    page[stone_pixels + STONE_INDEX_BIT] ^= 0x01
    textures.write_bytes(bytes(page))
    (dat / "Kalamos_District_Logic.prp").unlink()
    kalamos = dict(ib.KALAMOS.pages)
    del kalamos["Logic"]
    (dat / "Kalamos.age").write_text(ib.age_text(ib.Age("Kalamos", ib.KALAMOS.prefix, kalamos)))
    pellam = dict(ib.PELLAM.pages, Garden=2)
    (dat / "Pellam.age").write_text(ib.age_text(ib.Age("Pellam", ib.PELLAM.prefix, pellam)))
    garden = [Obj("Pellam_Garden_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE, 4), 1)]
    (dat / "Pellam_District_Garden.prp").write_bytes(
        build_page(garden, "Pellam", "Garden", sequence_number=ib.location(ib.PELLAM.prefix, 2))
    )
    (dat / "Shared_District_Props.prp").write_bytes(b"not a page any more")


def write_install_versions(folder: Path) -> Versions:
    """Two versions of the install of `install_builder` into `folder/old` and `folder/new`: the old one
    with a physical added to Ossery's Commons, the new one with the changes of INSTALL_CHANGES and
    INSTALL_RENUMBERED."""
    versions = Versions(folder / "old", folder / "new")
    _write_install_version(versions.old, "old")
    _write_install_version(versions.new, "new")
    return versions
