"""Generated ages: an `.age` file and its pages in a folder, with references
between the pages, into another age and into nothing, for the tests of page
sets and of the `refs` and `check` commands.

`write_age(folder)` writes the clean age Kalamos: every reference of its
pages resolves in the age or lies in another age (location EXTERNAL). With
`problems=True` the folder also holds exactly one problem of each kind the
check command knows (see PROBLEMS)."""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

from tessaly_testing import objects as ob
from tessaly_testing.logic import NOTIFY, ONE_SHOT, Cmd, Msg, Param, PythonFileMod, Responder, State, one_shots
from tessaly_testing.objects import Ref, key
from tessaly_testing.packing import u16
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import wood

AGE = "Kalamos"
PREFIX = 1


def location(suffix: int, prefix: int = PREFIX) -> int:
    """The location sequence number of a page of this age."""
    return (prefix << 16) + suffix + 0x21


# Pages of the clean age: name and sequence suffix.
PAGES = {"Courtyard": 0, "Logic": 1, "Textures": 98}
COURTYARD, LOGIC, TEXTURES = (location(s) for s in PAGES.values())
EXTERNAL = location(0, prefix=7)  # a page of another age

DRAW, COORD, SIM = ob.DRAW_INTERFACE, ob.COORDINATE_INTERFACE, ob.SIMULATION_INTERFACE


def at(page_location: int, name: str, class_type: int, object_id: int) -> Ref:
    return Ref(name, class_type, object_id, location_sequence=page_location)


# The objects that the references below name.
DOOR = at(COURTYARD, "Door", ob.SCENE_OBJECT, 1)
DOOR_DRAW = at(COURTYARD, "Door", DRAW, 2)
DOOR_COORD = at(COURTYARD, "Door", COORD, 3)
SCENE_NODE = at(COURTYARD, "Kalamos_District_Courtyard", ob.SCENE_NODE, 4)
STONE = at(COURTYARD, "Stone", ob.MATERIAL, 5)
STONE_LAYER = at(COURTYARD, "Stone_Layer", ob.LAYER, 6)
MOSS_LAYER = at(COURTYARD, "Moss_Layer", ob.LAYER, 7)
FOUNTAIN = at(COURTYARD, "Fountain_Sound", ob.STATIC_SOUND, 8)
FOUNTAIN_BUFFER = at(COURTYARD, "fountain_loop.ogg", ob.SOUND_BUFFER, 9)
DOOR_SCRIPT = at(LOGIC, "cPythDoor", ob.PYTHON_FILE_MOD, 61)
DOOR_RESPONDER = at(LOGIC, "RespDoorOpen", ob.RESPONDER, 62)
STONE_TEXTURE = at(TEXTURES, "stone*1#0.hsm", ob.MIPMAP, 90)
MOSS_TEXTURE = at(TEXTURES, "moss*1#0.hsm", ob.MIPMAP, 91)
# Into another age.
AVATAR_PHYSICS = at(EXTERNAL, "Door_Phys", SIM, 3)
GLOBAL_FOOTSTEPS = at(EXTERNAL, "Footsteps", ob.SOUND_BUFFER, 4)
# Into nothing: a page of the age, but no such object.
MISSING = at(COURTYARD, "Door_Handle", ob.SCENE_OBJECT, 77)


def raw(class_type: int, size: int = 12) -> bytes:
    """An object of a class without a view: the class prefix and filler."""
    return u16(class_type) + bytes((i * 7 + class_type) & 0xFF for i in range(size))


def door_script(receivers: list[Ref | None] | None = None) -> bytes:
    params = [
        Param(1, 1, b"\x07\x00\x00\x00"),
        Param(2, 5, key(DOOR)),
        Param(3, 5, key(None)),
        Param(4, 5, key(STONE_LAYER)),
    ]
    script = PythonFileMod(DOOR_SCRIPT, python_file="xDoor", receivers=receivers or [DOOR_RESPONDER], params=params)
    return script.encode()


def door_responder() -> bytes:
    notify = Cmd(NOTIFY, Msg(DOOR_RESPONDER, [DOOR_SCRIPT]).encode() + bytes(12) + b"\x00\x00\x00\x00")
    one_shot = Cmd(ONE_SHOT, Msg(DOOR_RESPONDER, [DOOR]).encode() + one_shots(("DoorPush", DOOR, 1), ("", None, 0)))
    return Responder(DOOR_RESPONDER, states=[State([notify, one_shot], 1, 0)], enabled=1).encode()


def texture(ref: Ref) -> bytes:
    return wood(16, 16, 5, self_key=ref).encode()


def courtyard(door_modifiers: list[Ref | None]) -> list[Obj]:
    door = ob.SceneObject(
        DOOR,
        draw=DOOR_DRAW,
        coordinate=DOOR_COORD,
        simulation=AVATAR_PHYSICS,
        modifiers=door_modifiers,
        scene_node=SCENE_NODE,
    )
    return [
        Obj("Door", ob.SCENE_OBJECT, door.encode(), 1),
        Obj("Door", DRAW, raw(DRAW), 2),
        Obj("Door", COORD, raw(COORD), 3),
        Obj("Kalamos_District_Courtyard", ob.SCENE_NODE, raw(ob.SCENE_NODE), 4),
        Obj("Stone", ob.MATERIAL, ob.Material(STONE, layers=[STONE_LAYER, None, MOSS_LAYER]).encode(), 5),
        Obj("Stone_Layer", ob.LAYER, ob.Layer(STONE_LAYER, texture=STONE_TEXTURE).encode(), 6),
        Obj("Moss_Layer", ob.LAYER, ob.Layer(MOSS_LAYER, texture=MOSS_TEXTURE, underlay=STONE_LAYER).encode(), 7),
        Obj("Fountain_Sound", ob.STATIC_SOUND,
            ob.Sound(FOUNTAIN, buffer=FOUNTAIN_BUFFER, first=GLOBAL_FOOTSTEPS).encode(), 8),
        Obj("fountain_loop.ogg", ob.SOUND_BUFFER, raw(ob.SOUND_BUFFER), 9),
    ]  # fmt: skip


def logic() -> list[Obj]:
    return [
        Obj("cPythDoor", ob.PYTHON_FILE_MOD, door_script(), 61),
        Obj("RespDoorOpen", ob.RESPONDER, door_responder(), 62),
    ]


def textures() -> list[Obj]:
    return [
        Obj("stone*1#0.hsm", ob.MIPMAP, texture(STONE_TEXTURE), 90),
        Obj("moss*1#0.hsm", ob.MIPMAP, texture(MOSS_TEXTURE), 91),
    ]


def page_file(folder: Path, page: str) -> Path:
    return folder / f"{AGE}_District_{page}.prp"


def age_text(pages: dict[str, int]) -> str:
    lines = ["StartDateTime=0000000000", "DayLength=24.000000", "MaxCapacity=10", f"SequencePrefix={PREFIX}"]
    lines += [f"Page={name},{suffix}" for name, suffix in pages.items()]
    return "\n".join(lines) + "\n"


# The kinds `tessaly check` reports, each once in an age written with problems=True.
PROBLEMS = (
    "unreadable-page",
    "cut-index",
    "undecodable-object",
    "dangling-reference",
    "duplicate-key",
    "duplicate-location",
    "location-mismatch",
    "bad-texture",
    "missing-page",
    "unlisted-page",
)


@dataclass
class WrittenAge:
    folder: Path
    age_file: Path
    pages: dict[str, Path]  # every page file written, by page name


def write_age(folder: Path, *, problems: bool = False) -> WrittenAge:
    """Writes Kalamos.age and its pages into `folder` (created if need be)."""
    folder.mkdir(parents=True, exist_ok=True)
    pages = dict(PAGES)
    door_modifiers: list[Ref | None] = [DOOR_SCRIPT, None, DOOR_RESPONDER]
    contents = {
        "Courtyard": courtyard(door_modifiers),
        "Logic": logic(),
        "Textures": textures(),
    }
    if problems:
        # dangling-reference: the door names a modifier that no page holds.
        door_modifiers.append(MISSING)
        contents["Courtyard"] = courtyard(door_modifiers)
        # undecodable-object: a layer cut short; duplicate-key: a second Moss_Layer.
        contents["Courtyard"].append(Obj("Broken_Layer", ob.LAYER, ob.Layer(None).encode()[:9], 10))
        contents["Courtyard"].append(Obj("Moss_Layer", ob.LAYER, ob.Layer(None).encode(), 11))
        # bad-texture: levels that add up to more than the stored image.
        bad = wood(16, 16, 5, self_key=at(TEXTURES, "bad*1#0.hsm", ob.MIPMAP, 92))
        bad.total_size = len(bad.pixels)
        bad.levels = 4
        contents["Textures"].append(Obj("bad*1#0.hsm", ob.MIPMAP, bad.encode(), 92))
        # cut-index: a page whose last key is cut short.
        pages["Cellar"] = 2
        # duplicate-location: a page that names the courtyard's location.
        pages["Yard"] = 3
        # location-mismatch: a page whose header names another location than its key (one byte flipped).
        pages["Loft"] = 7
        # unreadable-page: a listed file that is no page; missing-page: a listed page with no file.
        pages["Garden"] = 4
        pages["Vault"] = 5
    written: dict[str, Path] = {}
    for name, objects in contents.items():
        path = page_file(folder, name)
        path.write_bytes(build_page(objects, AGE, name, sequence_number=location(pages[name])))
        written[name] = path
    if problems:
        cellar = build_page([Obj("Cellar_Door", DRAW, raw(DRAW), 1), Obj("Cellar_Lamp", DRAW, raw(DRAW), 2)],
                            AGE, "Cellar", sequence_number=location(2))  # fmt: skip
        written["Cellar"] = page_file(folder, "Cellar")
        written["Cellar"].write_bytes(cellar[:-6])
        written["Yard"] = page_file(folder, "Yard")
        written["Yard"].write_bytes(build_page([Obj("Yard_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE), 1)], AGE,
                                                "Yard", sequence_number=COURTYARD))  # fmt: skip
        loft = bytearray(build_page([Obj("Loft_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE), 1)], AGE, "Loft",
                                    sequence_number=location(7)))  # fmt: skip
        loft[5] ^= 0x01  # the header's location, the second of its four bytes
        written["Loft"] = page_file(folder, "Loft")
        written["Loft"].write_bytes(bytes(loft))
        written["Garden"] = page_file(folder, "Garden")
        written["Garden"].write_bytes(b"not a page")
        # unlisted-page: a page of the age that the .age file does not list.
        written["Attic"] = page_file(folder, "Attic")
        written["Attic"].write_bytes(build_page([Obj("Attic_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE), 1)], AGE,
                                                "Attic", sequence_number=location(6)))  # fmt: skip
    age_file = folder / f"{AGE}.age"
    age_file.write_text(age_text(pages))
    return WrittenAge(folder, age_file, written)
