"""A generated install: a folder holding `Dat/` (every page and `.age` file) and `SDL/` (state
descriptors), both named in odd case as an install on a case-blind file system may name them, for the
tests of install-wide work (page sets, `check`, `extract`, the index, diffs).

`write_install(root)` writes a clean install of four ages whose pages refer into each other:

    Kalamos (prefix 1)   the age of `tessaly_testing.ages`: Courtyard, Logic, Textures; its door's
                         simulation and its fountain's first buffer lie in Ossery's Commons
    Ossery  (prefix 7)   Commons: what Kalamos names, a material whose layers are Kalamos' layers, and
                         an object of a class without a view that stores keys in its bytes (one of a
                         Kalamos object, one that names no key of the install)
    Pellam  (prefix 9)   Gate: a scene object whose modifiers are Kalamos' door script and Ossery's
                         material's scene object
    and Shared_District_Props.prp, a page no `.age` file lists (nor names: no age is called Shared)

With `problems=True` it also holds exactly one problem of each kind that only an install (or a folder
of several ages) has, and one missing and one unlisted page (see PROBLEMS):

    prefix-collision    Quillon.age takes Pellam's SequencePrefix (its page Dock lies elsewhere)
    location-collision  Ossery's page Cistern names the location of Kalamos' Textures
    foreign-page        Pellam's page Tower, whose header names the age Quillon
    missing-page        Ossery lists Well, which Dat/ lacks
    unlisted-page       Pellam_District_Crypt.prp, which Pellam.age does not list
"""

from __future__ import annotations

from dataclasses import dataclass, field
from pathlib import Path

from tessaly_testing import ages
from tessaly_testing import objects as ob
from tessaly_testing.ages import raw
from tessaly_testing.logic import Param, PythonFileMod
from tessaly_testing.objects import key
from tessaly_testing.packing import u16
from tessaly_testing.pages import Obj, build_page

DAT, SDL = "Dat", "SDL"  # the folders' names as written: any case counts


def location(prefix: int, suffix: int) -> int:
    """The location sequence number of the page of this suffix of the age of this prefix."""
    return (prefix << 16) + suffix + 0x21


@dataclass(frozen=True)
class Age:
    name: str
    prefix: int
    pages: dict[str, int]  # listed page names and their sequence suffixes


KALAMOS = Age(ages.AGE, ages.PREFIX, dict(ages.PAGES))
OSSERY = Age("Ossery", 7, {"Commons": 0})
PELLAM = Age("Pellam", 9, {"Gate": 1})
COMMONS = location(OSSERY.prefix, 0)
GATE = location(PELLAM.prefix, 1)
SHARED = location(20, 0)  # the page no .age file lists
assert COMMONS == ages.EXTERNAL  # where Kalamos' pages refer outside their age

# The objects of Ossery's Commons that Kalamos names, and its own.
DOOR_PHYSICS = ages.AVATAR_PHYSICS
FOOTSTEPS = ages.GLOBAL_FOOTSTEPS
OSSERY_STONE = ages.at(COMMONS, "Ossery_Stone", ob.MATERIAL, 5)
OSSERY_POST = ages.at(COMMONS, "Ossery_Post", ob.SCENE_OBJECT, 6)
HOLDER = ages.at(COMMONS, "Ossery_Holder", ob.OMNI_LIGHT, 7)  # a class without a view
# What the viewless object stores after its own key: a key of Kalamos' stone layer, and bytes that read
# as a key of Kalamos' courtyard that names no object.
HELD = ages.STONE_LAYER
NOT_A_KEY = ages.at(ages.COURTYARD, "Nobody", ob.LAYER, 99)
# Pellam's Gate and the shared page.
PELLAM_GATE = ages.at(GATE, "Pellam_Gate", ob.SCENE_OBJECT, 1)
PROPS = ages.at(SHARED, "Props_Script", ob.PYTHON_FILE_MOD, 1)

# The kinds of problem of an install written with problems=True: exactly one of each.
PROBLEMS = ("prefix-collision", "location-collision", "foreign-page", "missing-page", "unlisted-page")
QUILLON = Age("Quillon", PELLAM.prefix, {"Dock": 5})
CISTERN = ages.TEXTURES  # Ossery's Cistern names this location of Kalamos'


@dataclass
class WrittenInstall:
    root: Path
    dat: Path
    sdl: Path
    age_files: dict[str, Path]  # by age name
    pages: dict[str, Path] = field(default_factory=dict)  # every page file written, by file name


def holder() -> bytes:
    """An object of a class without a view: its class and own key, then bytes holding two keys."""
    return u16(ob.OMNI_LIGHT) + key(HOLDER) + b"\x00\x01" + key(HELD) + b"\x7f" * 5 + key(NOT_A_KEY) + b"\x00" * 4


def commons() -> list[Obj]:
    stone = ob.Material(OSSERY_STONE, layers=[ages.STONE_LAYER, ages.MOSS_LAYER])
    post = ob.SceneObject(OSSERY_POST, draw=None, coordinate=None, simulation=DOOR_PHYSICS, scene_node=None)
    return [
        Obj("Door_Phys", ob.SIMULATION_INTERFACE, raw(ob.SIMULATION_INTERFACE), 3),
        Obj("Footsteps", ob.SOUND_BUFFER, raw(ob.SOUND_BUFFER), 4),
        Obj("Ossery_Stone", ob.MATERIAL, stone.encode(), 5),
        Obj("Ossery_Post", ob.SCENE_OBJECT, post.encode(), 6),
        Obj("Ossery_Holder", ob.OMNI_LIGHT, holder(), 7),
    ]  # fmt: skip


def gate() -> list[Obj]:
    scene = ob.SceneObject(PELLAM_GATE, modifiers=[ages.DOOR_SCRIPT, OSSERY_POST], scene_node=None)
    return [Obj("Pellam_Gate", ob.SCENE_OBJECT, scene.encode(), 1)]


def props() -> list[Obj]:
    script = PythonFileMod(PROPS, python_file="xProps", receivers=[PELLAM_GATE], params=[Param(1, 5, key(FOOTSTEPS))])
    return [Obj("Props_Script", ob.PYTHON_FILE_MOD, script.encode(), 1)]


def age_text(age: Age) -> str:
    lines = ["StartDateTime=0000000000", "DayLength=24.000000", "MaxCapacity=10", f"SequencePrefix={age.prefix}"]
    lines += [f"Page={name},{suffix}" for name, suffix in age.pages.items()]
    return "\n".join(lines) + "\n"


SDL_TEXT = """\
STATEDESC Ossery
{
    VERSION 1
    VAR BOOL    wellOpen[1]    DEFAULT=0
}
"""


def write_install(root: Path, *, problems: bool = False) -> WrittenInstall:
    """Writes the install into `root` (created if need be)."""
    dat, sdl = root / DAT, root / SDL
    sdl.mkdir(parents=True, exist_ok=True)
    written_age = ages.write_age(dat)
    out = WrittenInstall(root, dat, sdl, {KALAMOS.name: written_age.age_file})
    out.pages.update({p.name: p for p in written_age.pages.values()})
    (sdl / "Ossery.sdl").write_text(SDL_TEXT)

    def page(age: str, name: str, objects: list[Obj], sequence: int, header_age: str | None = None) -> None:
        path = dat / f"{age}_District_{name}.prp"
        path.write_bytes(build_page(objects, header_age or age, name, sequence_number=sequence))
        out.pages[path.name] = path

    ossery, pellam = (
        Age(OSSERY.name, OSSERY.prefix, dict(OSSERY.pages)),
        Age(PELLAM.name, PELLAM.prefix, dict(PELLAM.pages)),
    )
    page("Ossery", "Commons", commons(), COMMONS)
    page("Pellam", "Gate", gate(), GATE)
    page("Shared", "Props", props(), SHARED)
    written = [ossery, pellam]
    if problems:
        cistern = [Obj("Cistern_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE), 1)]
        ossery.pages.update({"Cistern": 3, "Well": 6})
        page("Ossery", "Cistern", cistern, CISTERN)
        pellam.pages["Tower"] = 4
        page("Pellam", "Tower", [Obj("Tower_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE), 1)], location(PELLAM.prefix, 4),
             header_age=QUILLON.name)  # fmt: skip
        page("Pellam", "Crypt", [Obj("Crypt_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE), 1)], location(PELLAM.prefix, 2))
        page("Quillon", "Dock", [Obj("Dock_Node", ob.SCENE_NODE, raw(ob.SCENE_NODE), 1)], location(QUILLON.prefix, 5))
        written.append(QUILLON)
    for age in written:
        path = dat / f"{age.name}.age"
        path.write_text(age_text(age))
        out.age_files[age.name] = path
    return out
