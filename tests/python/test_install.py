"""Installs: a folder holding a dat folder, loaded as one set (PageSet.load_install) or age by age
(Install), each age's set resolving references into the others through the keys of every page;
PageSet.ages; the loaders' errors; pickling."""

from __future__ import annotations

import errno
import os
import pickle
import shutil
from pathlib import Path

import pytest

import tessaly
from tessaly_testing import ages
from tessaly_testing import install_builder as ib
from tessaly_testing import objects as ob
from tessaly_testing.pages import Obj, build_page


@pytest.fixture
def clean(tmp_path) -> ib.WrittenInstall:
    return ib.write_install(tmp_path / "clean")


@pytest.fixture
def bad(tmp_path) -> ib.WrittenInstall:
    return ib.write_install(tmp_path / "bad", problems=True)


def names(pages) -> list[str]:
    return [os.path.basename(p.path) for p in pages]


def outcome(reference: tessaly.Reference) -> tuple:
    """A reference as two sets may tell it apart: its source, field, target's name and how it ends."""
    target = None if reference.target is None else (reference.target.name, reference.target.location_sequence)
    return (reference.source.name, reference.field, target, reference.external, reference.elsewhere)


# --- loading ---


def test_an_install_loads_as_one_set(clean):
    whole = tessaly.PageSet.load_install(clean.root)
    assert names(whole) == sorted(n for n in os.listdir(clean.dat) if n.endswith(".prp"))
    assert [a.age_name for a in whole.ages] == ["Kalamos", "Ossery", "Pellam"]
    assert (whole.age, whole.install, whole.failures) == (None, None, [])
    assert whole.dangling() == []
    assert {p.path for p in whole} == {str(p) for p in clean.pages.values()}


def test_an_install_reads_its_folders_in_any_case(clean):
    install = tessaly.Install.load(str(clean.root))
    assert (install.path, install.dat, install.sdl) == (str(clean.root), str(clean.dat), str(clean.sdl))
    assert install.age_paths == [str(clean.age_files[n]) for n in ("Kalamos", "Ossery", "Pellam")]
    assert [a.age_name for a in install.ages] == ["Kalamos", "Ossery", "Pellam"]
    assert install.unlisted == [str(clean.dat / "Shared_District_Props.prp")]
    assert repr(install) == f"Install({str(clean.root)!r}, 3 ages)"
    shutil.rmtree(clean.sdl)
    (clean.dat).rename(clean.root / "DAT")
    install = tessaly.Install.load(clean.root)
    assert (install.dat, install.sdl) == (str(clean.root / "DAT"), None)


def test_ages_are_those_a_set_was_loaded_with(clean, tmp_path):
    (clean.dat / "Broken.age").write_bytes(b"\xff\xfe")  # does not read: left out
    by_folder = tessaly.PageSet.load_directory(clean.dat)
    assert [a.age_name for a in by_folder.ages] == ["Kalamos", "Ossery", "Pellam"]
    assert by_folder.age is None
    by_age = tessaly.PageSet.load_age(clean.age_files["Ossery"])
    assert [a.age_name for a in by_age.ages] == ["Ossery"] and by_age.ages[0].age_name == by_age.age.age_name
    assert tessaly.PageSet([]).ages == []
    assert tessaly.PageSet.load_directory(tmp_path).ages == []


def test_each_age_loads_the_pages_it_lists(bad):
    install = tessaly.Install.load(bad.root)
    sets = [install.load_age(n) for n in range(len(install.ages))]
    assert [names(s) for s in sets] == [
        ["Kalamos_District_Courtyard.prp", "Kalamos_District_Logic.prp", "Kalamos_District_Textures.prp"],
        ["Ossery_District_Commons.prp", "Ossery_District_Cistern.prp"],
        ["Pellam_District_Gate.prp", "Pellam_District_Tower.prp"],
        ["Quillon_District_Dock.prp"],
    ]
    assert [(s.age.age_name, [a.age_name for a in s.ages], s.install) for s in sets] == [
        (a.age_name, [a.age_name], install) for a in install.ages
    ]
    well = str(bad.dat / "Ossery_District_Well.prp")
    assert [(p, type(e)) for p, e in sets[1].failures] == [(well, tessaly.PageNotFoundError)]
    unlisted = install.load_unlisted()
    assert names(unlisted) == ["Pellam_District_Crypt.prp", "Shared_District_Props.prp"]
    assert (unlisted.age, unlisted.ages, unlisted.install) == (None, [], install)


def test_age_by_age_every_reference_ends_as_in_the_whole(bad):
    """A reference into another age's page resolves elsewhere in its age's set, and exactly those
    that the whole install's set resolves into another age do."""
    whole = tessaly.PageSet.load_install(bad.root)
    install = tessaly.Install.load(bad.root)
    sets = [install.load_age(n) for n in range(len(install.ages))] + [install.load_unlisted()]
    elsewhere, dangling = [], []
    for part in sets:
        own = {p.header.sequence_number for p in part}
        dangling += [outcome(r) for r in part.dangling()]
        for page in part:
            whole_page = next(p for p in whole if p.path == page.path)
            for obj, whole_obj in zip(page, whole_page, strict=True):
                for r, w in zip(part.references(obj), whole.references(whole_obj), strict=True):
                    if w.target is not None and w.target.location_sequence not in own:
                        assert (r.target, r.external, r.elsewhere) == (None, False, True)
                        elsewhere.append(outcome(w)[:3])
                    else:
                        assert outcome(r) == outcome(w) and r.elsewhere is False
    assert dangling == [outcome(r) for r in whole.dangling()]
    assert elsewhere == [
        ("Door", "sim_interface", ("Door_Phys", ib.COMMONS)),
        ("Fountain_Sound", "first_reference", ("Footsteps", ib.COMMONS)),
        ("Ossery_Stone", "layers[0]", ("Stone_Layer", ages.COURTYARD)),
        ("Ossery_Stone", "layers[1]", ("Moss_Layer", ages.COURTYARD)),
        # Found in the bytes of an object without a view, through the install's keys; the bytes that
        # only look like a key of the courtyard name nothing, in the age's set as in the whole.
        ("Ossery_Holder", "data[0x21]", ("Stone_Layer", ages.COURTYARD)),
        ("Pellam_Gate", "modifiers[0]", ("cPythDoor", ages.LOGIC)),
        ("Pellam_Gate", "modifiers[1]", ("Ossery_Post", ib.COMMONS)),
        ("Props_Script", "params[0].typed_value", ("Footsteps", ib.COMMONS)),
        ("Props_Script", "receivers[0]", ("Pellam_Gate", ib.GATE)),
    ]


def stray(dat: Path, refs: list[ob.Ref | None], *, name: str = "Shared_District_Stray.prp") -> None:
    """A page no age lists whose scene object names `refs` as its modifiers."""
    self_key = ages.at(ib.location(30, 0), "Stray", ob.SCENE_OBJECT, 1)
    scene = ob.SceneObject(self_key, modifiers=refs, scene_node=None)
    objects = [Obj("Stray", ob.SCENE_OBJECT, scene.encode(), 1)]
    (dat / name).write_bytes(build_page(objects, "Shared", "Stray", sequence_number=ib.location(30, 0)))


def test_a_key_into_another_age_that_names_nothing_dangles(clean):
    """Into a page of the install that lacks the object: dangling, as in the whole set; into no page
    of the install: external; into a page that does not load: external, as it is in the whole set."""
    nowhere = ages.at(ib.location(40, 0), "Far", ob.SCENE_OBJECT, 1)
    wrong_name = ages.at(ages.COURTYARD, "door", ob.SCENE_OBJECT, 1)  # Door's class and id, another name
    stray(clean.dat, [ages.MISSING, ages.DOOR, nowhere, wrong_name, ages.DOOR_SCRIPT])
    logic = clean.dat / "Kalamos_District_Logic.prp"
    logic.write_bytes(b"not a page")
    install = tessaly.Install.load(clean.root)
    part = install.load_unlisted()
    whole = tessaly.PageSet.load_install(clean.root)
    stray_of = {s: next(o for p in s for o in p if o.name == "Stray") for s in (part, whole)}
    ends = [(r.field, r.external, r.elsewhere, r.target is None) for r in part.references(stray_of[part])]
    assert ends == [
        ("modifiers[0]", False, False, True),  # dangling
        ("modifiers[1]", False, True, True),
        ("modifiers[2]", True, False, True),
        ("modifiers[3]", False, False, True),  # dangling
        ("modifiers[4]", True, False, True),  # its page does not load
    ]
    # The whole set holds the door's page; the rest ends alike.
    whole_ends = [(r.field, r.external, r.elsewhere, r.target is None) for r in whole.references(stray_of[whole])]
    assert whole_ends == [ends[0], ("modifiers[1]", False, False, False), *ends[2:]]
    assert [r.field for r in part.dangling()] == ["modifiers[0]", "modifiers[3]"]
    assert [(r.source.name, r.field) for r in whole.dangling()] == [
        ("Stray", "modifiers[0]"),
        ("Stray", "modifiers[3]"),
    ]
    door = whole.find("Door", "plSceneObject")[0].key
    assert (part.resolve(door), part.referrers(door)) == (None, [])


def test_each_set_counts_only_its_own_referrers(clean):
    install = tessaly.Install.load(clean.root)
    kalamos = install.load_age(0)
    stone_layer = kalamos.find("Stone_Layer")[0]
    # Ossery's material names the layer too, but its bytes are not in this set.
    assert [(r.source.name, r.field) for r in kalamos.referrers(stone_layer)] == [
        ("Stone", "layers[0]"),
        ("Moss_Layer", "underlay"),
        ("cPythDoor", "params[3].typed_value"),
    ]
    whole = tessaly.PageSet.load_install(clean.root)
    assert ("Ossery_Stone", "layers[0]") in [(r.source.name, r.field) for r in whole.referrers(stone_layer.key)]


# --- errors ---


@pytest.mark.parametrize("load", [tessaly.PageSet.load_install, tessaly.Install.load], ids=["PageSet", "Install"])
def test_what_is_no_install_raises_oserror(load, clean, tmp_path):
    missing = tmp_path / "nowhere"
    with pytest.raises(FileNotFoundError) as raised:
        load(missing)
    assert raised.value.args == (f'Failed to list "{missing}"',)
    assert (raised.value.errno, raised.value.__notes__) == (errno.ENOENT, ["no such file"])
    age_file = str(clean.age_files["Kalamos"])
    with pytest.raises(OSError) as raised:  # as load_directory raises for a file
        load(age_file)
    assert type(raised.value) is OSError and raised.value.args == (f'Failed to list "{age_file}"',)
    assert (raised.value.errno, raised.value.__notes__) == (errno.ENOTDIR, ["Not a directory (os error 20)"])
    with pytest.raises(FileNotFoundError) as raised:
        load(clean.dat)  # a folder of pages, not an install
    assert raised.value.args == (f'No dat folder in "{clean.dat}"',) and raised.value.errno == errno.ENOENT


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda i: tessaly.PageSet.load_install(3), TypeError,
         "argument 'path': 'int' object cannot be converted to 'str'"),
        (lambda i: tessaly.Install.load(None), TypeError,
         "argument 'path': 'NoneType' object cannot be converted to 'str'"),
        (lambda i: i.load_age(3), IndexError, "age index out of range"),
        (lambda i: i.load_age(-1), OverflowError, None),
        (lambda i: i.load_age("Kalamos"), TypeError,
         "argument 'index': 'str' object cannot be interpreted as an integer"),
        (lambda i: i.load_unlisted(1), TypeError, "Install.load_unlisted() takes no arguments (1 given)"),
        (lambda i: tessaly.Install(), TypeError, "No constructor defined for Install"),
    ],
)  # fmt: skip
def test_wrong_arguments(clean, call, error, message):
    install = tessaly.Install.load(clean.root)
    with pytest.raises(error) as raised:
        call(install)
    if message is not None:
        assert str(raised.value) == message


# --- pickling ---


def test_an_install_pickles_as_its_path_and_its_sets_with_it(clean):
    install = tessaly.Install.load(clean.root)
    kalamos = install.load_age(0)
    data = pickle.dumps([install, kalamos])
    again, again_kalamos = pickle.loads(data)
    assert again_kalamos.install is again
    door = again_kalamos.find("Door", "plSceneObject")[0]
    assert [r.elsewhere for r in again_kalamos.references(door)] == [False, True, False, False, False, False]
    shutil.rmtree(clean.root)
    with pytest.raises(FileNotFoundError):
        pickle.loads(data)  # read again from where it lay
