"""PageSet: pages loaded by folder or by .age file, objects resolved and found
across them, the references of every view, who refers to what, dangling
references and pickling (sharing between threads: test_threads.py)."""

from __future__ import annotations

import ast
import errno
import pickle
import shutil
from functools import cache
from pathlib import Path

import pytest

import tessaly
from tessaly_testing import ages
from tessaly_testing import objects as ob
from tessaly_testing.ages import COURTYARD, EXTERNAL, write_age
from tessaly_testing.logic import door_responder, door_script
from tessaly_testing.objects import Ref
from tessaly_testing.pages import Obj, build_page
from tessaly_testing.samples import fountain, lamp, stone, water, wood

STUBS = Path(__file__).resolve().parents[2] / "src" / "python" / "tessaly-stubs" / "__init__.pyi"


@cache
def stub_attributes() -> dict[str, list[str]]:
    """Each class's properties in the order the stubs list them."""
    tree = ast.parse(STUBS.read_text(encoding="utf-8"))
    out = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            out[node.name] = [
                f.name
                for f in node.body
                if isinstance(f, ast.FunctionDef)
                and any(getattr(d, "id", None) == "property" for d in f.decorator_list)
            ]
    return out


def keys_of(value: object, path: str):
    """Every Key reachable from `value` through the stubs' attributes, with its path, in stub order."""
    if isinstance(value, tessaly.Key):
        yield path, value
    elif isinstance(value, list):
        for i, item in enumerate(value):
            yield from keys_of(item, f"{path}[{i}]")
    elif type(value).__module__ == "tessaly":
        for name in stub_attributes()[type(value).__name__]:
            yield from keys_of(getattr(value, name), f"{path}.{name}")


def view_keys(obj: tessaly.PrpObject) -> list[tuple[str, tessaly.Key]]:
    """What the references of an object should be, worked out from its view alone."""
    view = obj.view()
    if view is None:
        return []
    names = [n for n in stub_attributes()[type(view).__name__] if n != "key"]
    return [(path[1:], key) for name in names for path, key in keys_of(getattr(view, name), "." + name)]


def fields(references: list[tessaly.Reference]) -> list[tuple[str, str]]:
    return [(r.source.name, r.field) for r in references]


@pytest.fixture
def clean(tmp_path) -> ages.WrittenAge:
    return write_age(tmp_path / "clean")


@pytest.fixture
def problems(tmp_path) -> ages.WrittenAge:
    return write_age(tmp_path / "problems", problems=True)


# --- loading ---


def test_an_age_loads_the_pages_it_lists_in_its_order(clean):
    for path in (clean.age_file, str(clean.age_file)):
        pages = tessaly.PageSet.load_age(path)
        assert [p.page_name for p in pages.pages] == ["Courtyard", "Logic", "Textures"]
        assert [p.page_name for p in pages] == ["Courtyard", "Logic", "Textures"]
        assert len(pages) == 3 and pages.failures == []
        assert repr(pages.age) == "AgeFile('Kalamos', 3 pages, prefix=1)"
        assert repr(pages) == "PageSet(3 pages, 0 failures)"
        assert [p.to_bytes() for p in pages] == [
            clean.pages[n].read_bytes() for n in ("Courtyard", "Logic", "Textures")
        ]


def test_a_folder_loads_its_prp_files_in_name_order(clean):
    (clean.folder / "Kalamos_District_Logic.prp").rename(clean.folder / "A_Logic.PRP")
    (clean.folder / "sub").mkdir()
    shutil.copy(clean.pages["Textures"], clean.folder / "sub" / "Nested.prp")
    (clean.folder / "notes.txt").write_text("not a page")
    pages = tessaly.PageSet.load_directory(clean.folder)
    assert [p.page_name for p in pages] == ["Logic", "Courtyard", "Textures"]
    assert pages.age is None and pages.failures == []
    assert [p.page_name for p in tessaly.PageSet.load_directory(str(clean.folder))] == [
        "Logic",
        "Courtyard",
        "Textures",
    ]


def test_an_age_finds_pages_whose_file_names_differ_in_case(clean):
    clean.pages["Logic"].rename(clean.folder / "KALAMOS_district_logic.prp")
    pages = tessaly.PageSet.load_age(clean.age_file)
    assert [p.page_name for p in pages] == ["Courtyard", "Logic", "Textures"] and pages.failures == []


def age_listing(folder: Path, *names: str) -> Path:
    """Kalamos.age in `folder`, listing these page names."""
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "Kalamos.age"
    path.write_text("".join(f"Page={name},{n}\n" for n, name in enumerate(names, 1)), encoding="utf-8")
    return path


@pytest.mark.parametrize(
    ("listed", "file", "found"),
    [
        ("Logic", "kalamos_DISTRICT_LOGIC.PRP", True),
        ("\u00c4rger", "Kalamos_District_\u00c4RGER.prp", True),
        ("\u00e4rger", "Kalamos_District_\u00c4RGER.prp", True),
        ("Stra\u00dfe", "Kalamos_District_STRA\u1e9eE.prp", True),  # capital sharp s folds to sharp s
        ("Stra\u00dfe", "Kalamos_District_STRASSE.prp", False),  # simple folding never expands sharp s
        ("Kelvin", "Kalamos_District_\u212aelvin.prp", True),  # the Kelvin sign folds to k
        ("Logic", "Kalamos_District_Log\u0131c.prp", False),  # dotless i is a letter of its own
    ],
)
def test_an_age_finds_a_page_file_whose_name_differs_in_case_as_windows_ignores_it(clean, tmp_path, listed, file,
                                                                                     found):  # fmt: skip
    age_file = age_listing(tmp_path / "age", listed)
    shutil.copy(clean.pages["Logic"], tmp_path / "age" / file)
    pages = tessaly.PageSet.load_age(age_file)
    if found:
        assert [p.path for p in pages] == [str(tmp_path / "age" / file)] and pages.failures == []
    else:
        wanted = str(tmp_path / "age" / f"Kalamos_District_{listed}.prp")
        assert len(pages) == 0
        assert [(path, type(e), e.args) for path, e in pages.failures] == [
            (wanted, tessaly.PageNotFoundError, (f'Failed to read "{wanted}"',))
        ]


def test_an_age_prefers_the_file_of_its_exact_name(clean, tmp_path):
    age_file = age_listing(tmp_path / "age", "Logic")
    for name in ("Kalamos_District_LOGIC.prp", "Kalamos_District_Logic.prp"):
        shutil.copy(clean.pages["Logic"], tmp_path / "age" / name)
    exact = str(tmp_path / "age" / "Kalamos_District_Logic.prp")
    assert [p.path for p in tessaly.PageSet.load_age(age_file)] == [exact]


@pytest.mark.parametrize(
    ("name", "shown"),
    [
        ("/../../Other_District_Tower", '"/../../Other_District_Tower"'),
        ("..\\..\\Other_District_Tower", '"..\\\\..\\\\Other_District_Tower"'),
        ("sub/Tower", '"sub/Tower"'),
        ("C:Tower", '"C:Tower"'),
        ("Tow\0er", '"Tow\\0er"'),
    ],
)
def test_a_listed_page_name_that_is_no_file_name_fails_that_page(clean, tmp_path, name, shown):
    folder = tmp_path / "age"
    age_file = age_listing(folder, name, "Logic")
    shutil.copy(clean.pages["Logic"], folder / "Kalamos_District_Logic.prp")
    # Where the name would lead, were it taken as a path.
    (folder / "Kalamos_District_").mkdir()
    (folder / "Kalamos_District_sub").mkdir()
    for target in (tmp_path.parent / "Other_District_Tower.prp", folder / "Kalamos_District_sub" / "Tower.prp"):
        shutil.copy(clean.pages["Textures"], target)
    pages = tessaly.PageSet.load_age(str(age_file))
    assert [p.path for p in pages] == [str(folder / "Kalamos_District_Logic.prp")]
    assert [(path, type(e), e.args, e.offset) for path, e in pages.failures] == [
        (f"{folder}/Kalamos_District_{name}.prp", tessaly.PageError, (f"{shown} is not a file name",), None)
    ]


def test_the_pages_of_a_set_keep_their_paths(clean):
    by_age = tessaly.PageSet.load_age(clean.age_file)
    assert [p.path for p in by_age] == [str(clean.pages[n]) for n in ("Courtyard", "Logic", "Textures")]
    by_folder = tessaly.PageSet.load_directory(str(clean.folder) + "/")
    assert [p.path for p in by_folder] == [str(clean.pages[n]) for n in ("Courtyard", "Logic", "Textures")]
    copy = pickle.loads(pickle.dumps(by_age))
    assert [p.path for p in copy] == [p.path for p in by_age]


def test_a_set_of_page_files(clean):
    loaded = [tessaly.PrpFile.load(str(clean.pages[n])) for n in ("Textures", "Courtyard")]
    pages = tessaly.PageSet(loaded)
    assert pages.pages == loaded and pages.pages[0] is loaded[0]
    assert pages.age is None and pages.failures == [] and len(tessaly.PageSet([])) == 0
    assert tessaly.PageSet(pages=iter(loaded)).pages == loaded


def test_loading_goes_on_past_bad_pages(problems):
    pages = tessaly.PageSet.load_age(problems.age_file)
    assert [p.page_name for p in pages] == ["Courtyard", "Logic", "Textures", "Cellar", "Yard", "Loft"]
    garden, vault = (str(problems.folder / f"Kalamos_District_{n}.prp") for n in ("Garden", "Vault"))
    assert [(path, type(e), str(e), e.errno, e.__notes__) for path, e in pages.failures] == [
        (garden, tessaly.PageError, f'Failed to parse header of "{garden}"', None,
         ["Unsupported .prp version: 544501614 (expected 6) at offset 0"]),
        (vault, tessaly.PageNotFoundError, f'Failed to read "{vault}"', errno.ENOENT, ["no such file"]),
    ]  # fmt: skip
    # Each failure is what loading that page alone raises.
    for path, error in pages.failures:
        with pytest.raises(tessaly.PageError) as raised:
            tessaly.PrpFile.load(path)
        alone = raised.value
        assert (type(alone), alone.args, alone.offset, alone.errno, alone.__notes__) == (
            type(error),
            error.args,
            error.offset,
            error.errno,
            error.__notes__,
        )
    by_folder = tessaly.PageSet.load_directory(problems.folder)
    assert [p.page_name for p in by_folder] == ["Attic", "Cellar", "Courtyard", "Loft", "Logic", "Textures", "Yard"]
    assert [path for path, _ in by_folder.failures] == [garden]


def test_a_folder_or_age_file_that_cannot_be_read_raises_oserror(tmp_path):
    missing = tmp_path / "nowhere"
    with pytest.raises(FileNotFoundError) as listing:
        tessaly.PageSet.load_directory(missing)
    assert listing.value.args == (f'Failed to list "{missing}"',)
    assert (listing.value.errno, listing.value.__notes__) == (errno.ENOENT, ["no such file"])
    with pytest.raises(OSError):
        tessaly.PageSet.load_age(tmp_path / "Nowhere.age")
    (tmp_path / "Bad.age").write_bytes(b"\xff\xfe")
    with pytest.raises(OSError):
        tessaly.PageSet.load_age(str(tmp_path / "Bad.age"))


def cannot_convert(argument: str, value: str, to: str) -> str:
    return f"argument '{argument}': '{value}' object cannot be converted to '{to}'"


EMPTY = tessaly.PageSet([])


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda: tessaly.PageSet(5), TypeError, "'int' object is not iterable"),
        (lambda: tessaly.PageSet([1]), TypeError, "PageSet() takes PrpFile objects, not 'int'"),
        (lambda: tessaly.PageSet(), TypeError, "PageSet() missing 1 required positional argument: 'pages'"),
        (lambda: tessaly.PageSet.load_directory(3), TypeError, cannot_convert("path", "int", "str")),
        (lambda: tessaly.PageSet.load_age(None), TypeError, cannot_convert("path", "NoneType", "str")),
        (lambda: EMPTY.page_at(-1), OverflowError, None),
        (lambda: EMPTY.resolve("Door"), TypeError, cannot_convert("key", "str", "Key")),
        (lambda: EMPTY.references(1), TypeError, cannot_convert("obj", "int", "PrpObject")),
        (lambda: EMPTY.referrers("x"), TypeError, cannot_convert("target", "str", "PrpObject or Key")),
    ],
)
def test_wrong_arguments(call, error, message):
    with pytest.raises(error) as raised:
        call()
    if message is not None:
        assert str(raised.value) == message


# --- finding ---


def test_page_at_names_the_first_page_with_that_location(clean, problems):
    pages = tessaly.PageSet.load_age(clean.age_file)
    assert pages.page_at(COURTYARD) is pages.pages[0]
    assert pages.page_at(ages.TEXTURES) is pages.pages[2]
    assert pages.page_at(EXTERNAL) is None
    doubled = tessaly.PageSet.load_age(problems.age_file)  # Yard names the courtyard's location too
    assert doubled.page_at(COURTYARD).page_name == "Courtyard"
    assert tessaly.PageSet(list(reversed(doubled.pages))).page_at(COURTYARD).page_name == "Yard"


def test_resolve_follows_a_key_into_the_page_its_location_names(clean):
    pages = tessaly.PageSet.load_age(clean.age_file)
    door = pages.find("Door", "plSceneObject")[0]
    modifiers = door.as_scene_object().modifiers
    script = pages.resolve(modifiers[0])
    assert repr(script) == "PrpObject('cPythDoor', class=0x00A2/plPythonFileMod)"
    assert script.key == modifiers[0] and pages.pages[0].resolve(modifiers[0]) is None
    assert repr(pages.resolve(modifiers[2])) == "PrpObject('RespDoorOpen', class=0x007C/plResponderModifier)"
    assert pages.resolve(door.as_scene_object().sim_interface) is None  # another age's
    assert pages.resolve(None) is None
    for page in pages:
        for obj in page:
            assert pages.resolve(obj.key).key == obj.key == page.resolve(obj.key).key


def test_find_looks_through_every_page_in_load_order(clean):
    courtyard, logic, textures = (tessaly.PrpFile.load(str(clean.pages[n])) for n in ("Courtyard", "Logic", "Textures"))
    pages = tessaly.PageSet([logic, courtyard, textures, courtyard])
    found = pages.find("Door")
    assert [o.class_name for o in found] == ["plSceneObject", "plDrawInterface", "plCoordinateInterface"] * 2
    assert [repr(o) for o in pages.find("Door", 0x0015)] == [
        "PrpObject('Door', class=0x0015/plCoordinateInterface)"
    ] * 2
    assert [repr(o) for o in pages.find("cPythDoor", class_type="plPythonFileMod")] == [
        "PrpObject('cPythDoor', class=0x00A2/plPythonFileMod)"
    ]
    assert pages.find("Door", "plMipmap") == [] and pages.find("door") == []


# --- references ---


def sample_page() -> tessaly.PrpFile:
    """The realistic objects of every view with references, on one page."""
    objects = [
        Obj("Lamp", ob.SCENE_OBJECT, lamp().encode(), 12),
        Obj("Stone", ob.MATERIAL, stone().encode(), 20),
        Obj("Water_Layer", ob.LAYER, water().encode(), 31),
        Obj("Fountain_Sound", ob.STATIC_SOUND, fountain().encode(), 40),
        Obj("cPythDoor", ob.PYTHON_FILE_MOD, door_script().encode(), 51),
        Obj("RespDoorOpen", ob.RESPONDER, door_responder().encode(), 50),
        Obj("wood*1#0.hsm", ob.MIPMAP, wood(8, 8, 4).encode(), 3),
    ]
    return tessaly.PrpFile.from_bytes(build_page(objects))


def test_every_key_of_every_view_is_a_reference_in_stub_order():
    page = sample_page()
    pages = tessaly.PageSet([page])
    for obj in page:
        references = pages.references(obj)
        assert [(r.field, r.key) for r in references] == view_keys(obj), obj.name
        assert all(r.source is obj and r.decoded is True for r in references)
    # Every kind of reference field occurs.
    every = {r.field.split(".")[-1].split("[")[0] for o in page for r in pages.references(o)}
    assert every == {"draw_interface", "coord_interface", "audio_interface", "generic_interfaces", "modifiers",
                     "scene_node", "layers", "texture", "underlay", "buffer", "first_reference", "typed_value",
                     "receivers", "notify_receivers", "key"}  # fmt: skip


def test_references_name_attribute_paths():
    pages = tessaly.PageSet([sample_page()])
    lamp_object, stone_object, water_object, sound = (pages.find(n)[0] for n in ("Lamp", "Stone", "Water_Layer",
                                                                                  "Fountain_Sound"))  # fmt: skip
    assert [r.field for r in pages.references(lamp_object)] == [
        "draw_interface", "coord_interface", "audio_interface", "generic_interfaces[0]", "modifiers[0]",
        "modifiers[2]", "scene_node",
    ]  # fmt: skip
    assert [r.field for r in pages.references(stone_object)] == ["layers[0]", "layers[1]"]
    assert [r.field for r in pages.references(water_object)] == ["texture", "underlay"]
    assert [r.field for r in pages.references(sound)] == ["buffer", "first_reference"]
    script = [r.field for r in pages.references(pages.find("cPythDoor")[0])]
    assert script[:3] == ["params[4].typed_value", "params[5].typed_value", "params[6].typed_value"]
    assert "params[8].typed_value" not in script  # a null key
    responder = [r.field for r in pages.references(pages.find("RespDoorOpen")[0])]
    assert responder[:4] == [
        "states[0].commands[0].receivers[0]",
        "states[0].commands[0].notify_receivers[0]",
        "states[0].commands[1].receivers[0]",
        "states[0].commands[1].callbacks[0].key",
    ]
    assert pages.references(pages.find("wood*1#0.hsm")[0]) == []


def test_references_resolve_within_the_set_or_lie_outside_it(clean):
    pages = tessaly.PageSet.load_age(clean.age_file)
    door = pages.find("Door", "plSceneObject")[0]
    assert [(r.field, r.target and r.target.name, r.external) for r in pages.references(door)] == [
        ("draw_interface", "Door", False),
        ("sim_interface", None, True),
        ("coord_interface", "Door", False),
        ("modifiers[0]", "cPythDoor", False),
        ("modifiers[2]", "RespDoorOpen", False),
        ("scene_node", "Kalamos_District_Courtyard", False),
    ]
    for page in pages:
        for obj in page:
            for r in pages.references(obj):
                assert r.target is None or r.target.key == r.key


def test_the_issue_repr_and_a_read_only_reference():
    modifiers = [Ref("xOther", ob.PYTHON_FILE_MOD, 60), Ref("cPythDoor", ob.PYTHON_FILE_MOD, 61)]
    door = ob.SceneObject(Ref("Door", ob.SCENE_OBJECT, 1), modifiers=modifiers)
    page = tessaly.PrpFile.from_bytes(build_page([Obj("Door", ob.SCENE_OBJECT, door.encode(), 1)]))
    reference = tessaly.PageSet([page]).references(next(iter(page)))[1]
    assert repr(reference) == (
        "Reference(modifiers[1] -> Key('cPythDoor', plPythonFileMod, id=61, location=0x00010021))"
    )
    assert reference.target is None and reference.external is False and reference.decoded is True
    for name in ("source", "field", "key", "target", "external", "decoded"):
        with pytest.raises(AttributeError):
            setattr(reference, name, None)
    with pytest.raises(TypeError, match="^No constructor defined for Reference$"):
        tessaly.Reference()
    assert "PageSet" not in tessaly.__all__ and "Reference" not in tessaly.__all__


def test_an_object_that_does_not_decode_holds_no_references():
    cut = ob.Material(Ref("Stone", ob.MATERIAL, 1), layers=[Ref("Stone_Layer", ob.LAYER, 2)]).encode()[:-3]
    whole = ob.Material(Ref("Moss", ob.MATERIAL, 3), layers=[Ref("Stone", ob.MATERIAL, 1)]).encode()
    page = tessaly.PrpFile.from_bytes(
        build_page([Obj("Stone", ob.MATERIAL, cut, 1), Obj("Moss", ob.MATERIAL, whole, 3)])
    )
    pages = tessaly.PageSet([page])
    stone_object, moss = page.objects()
    with pytest.raises(tessaly.DecodeError):
        stone_object.view()
    assert pages.references(stone_object) == [] and pages.dangling() == []
    assert fields(pages.referrers(stone_object)) == [("Moss", "layers[0]")]


def test_references_of_an_object_outside_the_set(clean):
    pages = tessaly.PageSet.load_age(clean.age_file)
    door = tessaly.PrpFile.load(str(clean.pages["Courtyard"])).find("Door", 1)[0]
    references = pages.references(door)
    assert (references[3].field, references[3].target.name) == ("modifiers[0]", "cPythDoor")
    assert references[3].target.key == pages.find("cPythDoor")[0].key and references[0].source is door
    # Such an object's key still finds its referrers through the page of its location.
    assert fields(pages.referrers(door)) == fields(pages.referrers(pages.find("Door", 1)[0]))


# --- referrers and dangling references ---


def test_referrers_of_a_texture_a_layer_and_a_script(clean):
    pages = tessaly.PageSet.load_age(clean.age_file)
    texture = pages.find("stone*1#0.hsm")[0]
    assert fields(pages.referrers(texture)) == [("Stone_Layer", "texture")]
    layer = pages.find("Stone_Layer")[0]
    assert fields(pages.referrers(layer)) == [
        ("Stone", "layers[0]"),
        ("Moss_Layer", "underlay"),
        ("cPythDoor", "params[3].typed_value"),
    ]
    script = pages.find("cPythDoor")[0]
    assert fields(pages.referrers(script)) == [
        ("Door", "modifiers[0]"),
        ("RespDoorOpen", "states[0].commands[0].receivers[0]"),
        ("RespDoorOpen", "states[0].commands[0].notify_receivers[0]"),
    ]
    for target in (texture, layer, script):
        by_key = pages.referrers(target.key)
        assert fields(by_key) == fields(pages.referrers(target))
        assert all(r.target.key == target.key and r.key == target.key and not r.external for r in by_key)
    assert pages.referrers(pages.find("Door", "plDrawInterface")[0])[0].field == "draw_interface"
    assert pages.referrers(pages.find("RespDoorOpen")[0])[0].source.name == "Door"
    assert pages.referrers(pages.find("Fountain_Sound")[0]) == []
    external = pages.references(pages.find("Door", 1)[0])[1].key
    assert pages.referrers(external) == []


def test_dangling_references_are_those_into_the_set_that_find_nothing(clean, problems):
    assert tessaly.PageSet.load_age(clean.age_file).dangling() == []
    pages = tessaly.PageSet.load_age(problems.age_file)
    (dangling,) = pages.dangling()
    assert repr(dangling) == "Reference(modifiers[3] -> Key('Door_Handle', plSceneObject, id=77, location=0x00010021))"
    assert dangling.source.name == "Door" and dangling.target is None and dangling.external is False
    # Without the courtyard, the same reference lies outside the set.
    rest = tessaly.PageSet([p for p in pages if p.page_name not in ("Courtyard", "Yard")])
    assert rest.dangling() == []


def test_the_index_costs_at_most_48_bytes_per_reference():
    objects = [Obj("Lamp", ob.SCENE_OBJECT, lamp().encode(), 12)]
    objects += [Obj(f"Lamp_{n}", ob.SCENE_OBJECT, lamp(self_key=Ref(f"Lamp_{n}", ob.SCENE_OBJECT, 100 + n)).encode(),
                    100 + n) for n in range(2000)]  # fmt: skip
    pages = tessaly.PageSet([tessaly.PrpFile.from_bytes(build_page(objects))])
    count, size = pages._index_size()
    assert count == 2001 * 7
    assert size / count <= 48


# --- pickling ---


def test_a_pickled_set_stores_each_page_once(clean, problems):
    courtyard, logic = (tessaly.PrpFile.load(str(clean.pages[n])) for n in ("Courtyard", "Logic"))
    pages = tessaly.PageSet([courtyard, logic, courtyard])
    buffers: list[pickle.PickleBuffer] = []
    again = pickle.loads(pickle.dumps(pages, 5, buffer_callback=buffers.append), buffers=buffers)
    assert len(buffers) == 2
    assert again.pages[0] is again.pages[2] and [p.to_bytes() for p in again] == [p.to_bytes() for p in pages]
    assert fields(again.referrers(again.find("cPythDoor")[0])) == fields(pages.referrers(pages.find("cPythDoor")[0]))
    for protocol in (3, 4):  # protocol 2 stores bytes as text
        assert pickle.dumps(pages, protocol).count(courtyard.to_bytes()) == 1
    loaded = tessaly.PageSet.load_age(problems.age_file)
    failures = pickle.loads(pickle.dumps(loaded)).failures
    assert [(p, type(e), str(e)) for p, e in failures] == [(p, type(e), str(e)) for p, e in loaded.failures]
    assert repr(pickle.loads(pickle.dumps(loaded)).age) == repr(loaded.age)
