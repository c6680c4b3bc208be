"""Pickling and copying every class of the module: a loaded copy equals its
original in every attribute and in repr; pages travel as their bytes and once
per pickle; the reconstructors take only what loading takes, and no forged
or damaged pickle does more than raise."""

from __future__ import annotations

import copy
import inspect
import io
import pickle
from collections.abc import Callable
from pathlib import Path

import pytest
from hypothesis import given
from hypothesis import strategies as st

import tessaly
from tessaly_testing.ages import write_age
from tessaly_testing.drawables import drawables_page
from tessaly_testing.floats import same
from tessaly_testing.install_builder import write_install
from tessaly_testing.logic import door_responder, door_script
from tessaly_testing.mutations import mutated
from tessaly_testing.objects import PYTHON_FILE_MOD, RESPONDER
from tessaly_testing.pages import Group, Key, Obj, build_page, page_with_groups
from tessaly_testing.sample_page import sample_page
from tessaly_testing.views import VIEWS

PROTOCOLS = list(range(2, pickle.HIGHEST_PROTOCOL + 1))
STUBS = Path(__file__).resolve().parents[2] / "src" / "python" / "tessaly-stubs" / "__init__.pyi"

AGE_TEXT = """\
# every setting, pages with and without suffix and flags, a name with a trailing space
StartDateTime=1234
DayLength=-nan
MaxCapacity=-3
LingerTime=180
SequencePrefix=-42
ReleaseVersion=7
Page=Courtyard ,5,1
Page=Garden
Page=Kitchen,4294967295,255
Page=,x,y
"""

SDL_TEXTS = [
    """\
STATEDESC Door
{
    VERSION 2
    VAR BOOL open[1] DEFAULT=false DISPLAYOPTION=hidden
    VAR INT codes[] DEFAULTOPTION=VAULT
}
STATEDESC Lamp
{
    VAR RGB8 tint[3] DEFAULT=(255,200,0)
    VAR $Door doors[2] DEFAULT=ignored
    VAR STATEDESC inner[4] DEFAULT=kept
}
""",
    """\
STATEDESC Door
{
    VERSION 2
    VAR FLOAT angle[1] DEFAULT=1.5
}
STATEDESC Door
{
    VERSION 9
    VAR plKey target[x]
}
""",
]


def state(value: object) -> object:
    """Everything Python sees of a value: for the module's objects their type,
    repr and every attribute (and what their methods give), recursively;
    compared with `same`, so that NaN equals NaN."""
    if isinstance(value, list):
        return [state(v) for v in value]
    if isinstance(value, tuple):
        return tuple(state(v) for v in value)
    if isinstance(value, BaseException):  # a page set's failures: their type, message, offset, errno and notes
        return (
            type(value).__name__,
            value.args,
            getattr(value, "offset", None),
            getattr(value, "errno", None),
            getattr(value, "__notes__", None),
        )
    if isinstance(value, dict):
        return sorted((k, state(v)) for k, v in value.items())
    if type(value).__module__ != "tessaly":
        return value
    attributes = [n for n, m in inspect.getmembers(type(value)) if inspect.isgetsetdescriptor(m)]
    out: list[object] = [type(value).__name__, repr(value), *((n, state(getattr(value, n))) for n in attributes)]
    if isinstance(value, tessaly.PrpFile):
        out += [len(value), value.to_bytes(), state(value.count_by_type()), state(value.objects())]
    elif isinstance(value, tessaly.AgeFile):
        out += [value.prp_filename(p.name) for p in value.pages]
    elif isinstance(value, tessaly.SdlFile):
        descriptors = value.descriptors()
        names = sorted({d.name for d in descriptors})
        out += [len(value), state(descriptors), [value.versions(n) for n in names]]
        out += [state(value.find(n, v)) for n in names for v in [0, *value.versions(n)]]
    elif isinstance(value, tessaly.PageSet):
        out += [len(value), state(value.dangling()), [state(value.referrers(o)) for p in value for o in p]]
        out += [state(value.references(o)) for p in value for o in p]
    elif isinstance(value, tessaly.Install):
        out += [value._key_table_size()]
    return tuple(out)


def all_views_page() -> tessaly.PrpFile:
    return tessaly.PrpFile.from_bytes(build_page([Obj(f"obj{i}", r.class_type, r.sample) for i, r in enumerate(VIEWS)]))


def malformed_page() -> tessaly.PrpFile:
    """A page that loads though its object lies beyond it and bytes follow its index."""
    data = page_with_groups([Group(PYTHON_FILE_MOD, [Key("Far", PYTHON_FILE_MOD, 1, data_offset=10**6, data_len=4)])])
    return tessaly.PrpFile.from_bytes(data + b"trailing")


def age() -> tessaly.AgeFile:
    return tessaly.AgeFile.parse("Kalamos \ud800", AGE_TEXT)


def sdl_file(tmp_path: Path) -> tessaly.SdlFile:
    sdl = tessaly.SdlFile()
    for n, text in enumerate(SDL_TEXTS):
        path = tmp_path / f"{n}.sdl"
        path.write_text(text, encoding="utf-8")
        sdl.load_file(str(path))
    sdl.load_file(str(tmp_path / "0.sdl"))  # loaded twice: its descriptors come twice
    return sdl


def odd_keys() -> tessaly.PrpFile:
    """Keys with a load mask (0xFF included), clone ids and names that end in NUL characters."""
    return tessaly.PrpFile.from_bytes(
        build_page([
            Obj("Masked\0\0", 0x0001, load_mask=0x12, clone_id=3, clone_player_id=9),
            Obj("", 0x0004, clone_player_id=1),
            Obj("\u00e9t\u00e9", 0x0006, load_mask=0x00),
        ])
    )  # fmt: skip


def states() -> list[tessaly.ResponderState]:
    page = tessaly.PrpFile.from_bytes(build_page([Obj("Door", RESPONDER, door_responder().encode())]))
    return next(iter(page)).as_responder().states


def commands() -> list[tessaly.ResponderCommand]:
    return [c for s in states() for c in s.commands]


def age_sets(tmp_path: Path) -> list[tessaly.PageSet]:
    """A clean generated age and one with failures and a dangling reference, loaded by their .age files."""
    return [tessaly.PageSet.load_age(write_age(tmp_path / kind, problems=kind == "bad").age_file)
            for kind in ("clean", "bad")]  # fmt: skip


def install_sets(tmp_path: Path) -> list[tessaly.PageSet]:
    """A generated install with problems: each age's set, the set of its unlisted pages, and the whole."""
    install = tessaly.Install.load(str(write_install(tmp_path / "install", problems=True).root))
    sets = [install.load_age(n) for n in range(len(install.ages))]
    return [*sets, install.load_unlisted(), tessaly.PageSet.load_install(install.path)]


def drawables_set() -> tessaly.PageSet:
    """The sample page and drawables whose bytes hold keys of it: references found, not decoded."""
    return tessaly.PageSet([tessaly.PrpFile.from_bytes(p) for p in (sample_page(), drawables_page())])


def every_reference(sets: list[tessaly.PageSet]) -> list[tessaly.Reference]:
    return [r for s in sets for p in s for o in p for r in s.references(o)]


def loaded_page(tmp_path: Path) -> tessaly.PrpFile:
    """A page loaded from a file, which keeps its path."""
    path = tmp_path / "loaded.prp"
    path.write_bytes(all_views_page().to_bytes())
    page = tessaly.PrpFile.load(str(path))
    assert page.path == str(path)
    return page


def script():
    return tessaly.PrpFile.from_bytes(build_page([Obj("Door", PYTHON_FILE_MOD, door_script().encode())]))


# One row per kind of value: its name and how to make the values (given a temporary directory).
CASES: list[tuple[str, Callable[[Path], list[object]]]] = [
    ("PrpFile", lambda tmp: [all_views_page(), malformed_page(), loaded_page(tmp)]),
    ("PageHeaderInfo", lambda _: [all_views_page().header, malformed_page().header]),
    ("PrpObject", lambda _: [*all_views_page().objects(), *malformed_page()]),
    ("views", lambda _: [getattr(o, r.method)() for o, r in zip(all_views_page(), VIEWS, strict=True)]),
    ("PythonParam", lambda _: next(iter(script())).as_python_file_mod().params),
    ("AgeFile", lambda _: [age(), tessaly.AgeFile.parse("", "")]),
    ("PageEntry", lambda _: age().pages),
    ("SdlFile", lambda tmp: [sdl_file(tmp), tessaly.SdlFile()]),
    ("SdlDescriptor", lambda tmp: sdl_file(tmp).descriptors()),
    ("SdlVariable", lambda tmp: [v for d in sdl_file(tmp).descriptors() for v in d.variables]),
    ("Key", lambda _: [o.key for p in (all_views_page(), malformed_page(), odd_keys()) for o in p]),
    ("ResponderState", lambda _: states()),
    ("ResponderCommand", lambda _: commands()),
    ("OneShotCallback", lambda _: [b for c in commands() for b in c.callbacks or []]),
    ("PageSet", lambda tmp: [*age_sets(tmp), tessaly.PageSet([]), *install_sets(tmp)]),
    ("Reference", lambda tmp: every_reference([*age_sets(tmp), *install_sets(tmp), drawables_set()])),
    ("Install", lambda tmp: [tessaly.Install.load(str(write_install(tmp / "install", problems=True).root))]),
]

COPIES: list[tuple[str, Callable[[object], object]]] = [
    *((f"protocol {p}", lambda v, p=p: pickle.loads(pickle.dumps(v, p))) for p in PROTOCOLS),
    ("copy.copy", copy.copy),
    ("copy.deepcopy", copy.deepcopy),
]


@pytest.mark.parametrize(("how", "duplicate"), COPIES, ids=[c[0] for c in COPIES])
@pytest.mark.parametrize(("kind", "make"), CASES, ids=[c[0] for c in CASES])
def test_a_copy_equals_its_original(tmp_path, kind, make, how, duplicate):
    values = make(tmp_path)
    assert values
    for value in values:
        again = duplicate(value)
        assert again is not value
        assert type(again) is type(value)
        assert same(state(again), state(value)), repr(value)
        if isinstance(value, tessaly.Key):
            assert again == value and hash(again) == hash(value)


def test_every_class_has_a_case():
    covered = {"PrpFile", "PageHeaderInfo", "PrpObject", "PythonParam", "AgeFile", "PageEntry", "SdlFile",
               "SdlDescriptor", "SdlVariable", "Key", "ResponderState", "ResponderCommand", "OneShotCallback",
               "PageSet", "Reference", "Install", *(r.view_type.__name__ for r in VIEWS)}  # fmt: skip
    classes = {n for n in dir(tessaly) if isinstance(getattr(tessaly, n), type)}
    assert covered == {n for n in classes if not issubclass(getattr(tessaly, n), BaseException)}


def test_a_page_travels_as_the_bytes_it_was_loaded_from():
    page = malformed_page()
    data = page_with_groups([Group(PYTHON_FILE_MOD, [Key("Far", PYTHON_FILE_MOD, 1, data_offset=10**6, data_len=4)])])
    for protocol in PROTOCOLS:
        again = pickle.loads(pickle.dumps(page, protocol))
        assert again.to_bytes() == page.to_bytes() == data  # the trailing bytes are not written back
        assert [o.data for o in again] == [None]
        assert pickle.dumps(again, protocol) == pickle.dumps(page, protocol)


def test_protocol_5_hands_the_page_bytes_out_of_band():
    page = all_views_page()
    buffers: list[pickle.PickleBuffer] = []
    pickled = pickle.dumps(page, 5, buffer_callback=buffers.append)
    assert len(buffers) == 1 and bytes(buffers[0].raw()) == page.to_bytes()
    assert len(pickled) < 100
    assert buffers[0].raw().readonly
    with pytest.raises(TypeError, match="^cannot modify read-only memory$"):
        buffers[0].raw()[0:1] = b"x"
    for given_back in (buffers[0], bytearray(buffers[0].raw()), memoryview(page.to_bytes())):
        assert same(state(pickle.loads(pickled, buffers=[given_back])), state(page))


def test_objects_of_one_page_store_it_once():
    data = build_page([Obj(f"Object_{n:03d}", 0x0001, bytes(40)) for n in range(100)])
    objects = tessaly.PrpFile.from_bytes(data).objects()
    for protocol in PROTOCOLS[1:]:  # protocol 2 stores bytes as text
        pickled = pickle.dumps(objects, protocol)
        assert pickled.count(data) == 1
        # Beside the page, each object costs its reduction: references to the memo and its position.
        assert len(pickled) - len(data) <= 100 * 12 + 120, len(pickled) - len(data)
        loaded = pickle.loads(pickled)
        assert [repr(o) for o in loaded] == [repr(o) for o in objects]
        # The loaded objects share their page: pickled again, it is stored once again.
        assert pickle.dumps(loaded, protocol).count(data) == 1


def test_views_and_values_travel_with_what_they_came_from():
    page = script()
    view = next(iter(page)).as_python_file_mod()
    param = view.params[3]
    reduced = param.__reduce__()
    assert reduced[0] is tessaly._restore_item and reduced[1][0].__class__ is tessaly.PythonFileMod
    assert reduced[1][1] == 3
    restorer, (obj, method) = view.__reduce__()
    assert restorer is tessaly._restore_view and method == "as_python_file_mod" and repr(obj) == repr(next(iter(page)))
    restorer, (owner, index) = next(iter(page)).__reduce__()
    assert restorer is tessaly._restore_object and index == 0 and owner.to_bytes() == page.to_bytes()


def test_reconstructors_are_private_and_classes_stay_unconstructible():
    restorers = sorted(n for n in dir(tessaly) if n.startswith("_restore_"))
    assert restorers == [f"_restore_{n}" for n in ("age", "descriptor", "header", "install", "item", "key", "object",
                                                   "page", "page_set", "reference", "sdl", "view")]  # fmt: skip
    assert not set(restorers) & set(tessaly.__all__)
    assert "_restore" not in STUBS.read_text(encoding="utf-8")
    with pytest.raises(TypeError, match="^No constructor defined for PrpFile$"):
        tessaly.PrpFile()
    # The page's bytes are lent to protocol 5 by an object no one can make.
    buffers: list[pickle.PickleBuffer] = []
    pickle.dumps(all_views_page(), 5, buffer_callback=buffers.append)
    kind = type(buffers[0].raw().obj)
    assert kind.__name__ == "PageBytes" and not hasattr(tessaly, "PageBytes")
    with pytest.raises(TypeError, match="^No constructor defined for PageBytes$"):
        kind()


# A key's stored form: no optional fields, name "k" with its terminator.
KEY = bytes([0, 1, 0, 0, 0, 0, 0, 1, 0, 7, 0, 0, 0, 2, 0xF0]) + bytes([0xFF - ord("k"), 0xFF])


def _argument_cases():
    page = all_views_page()
    obj = page.objects()[0]
    mod = next(iter(script())).as_python_file_mod()
    header = page.to_bytes()[: page.header.data_start]
    R = tessaly
    owners = "'PythonFileMod, AgeFile, SdlDescriptor, ResponderMod, ResponderState or ResponderCommand'"
    return [
        (R._restore_page, (), TypeError, "_restore_page() missing 1 required positional argument: 'data'"),
        (R._restore_page, (b"", None, 1), TypeError,
         "_restore_page() takes from 1 to 2 positional arguments but 3 were given"),
        (R._restore_page, (b"", b""), TypeError, "argument 'path': 'bytes' object cannot be converted to 'str'"),
        (R._restore_page, (1,), TypeError, "argument 'data': 'int' object cannot be converted to 'bytes'"),
        (R._restore_page, (b"\x06\x00",), tessaly.PageError, "Failed to parse PRP header from bytes"),
        (R._restore_object, (page, len(page)), ValueError, "index out of range"),
        (R._restore_object, (page, -1), ValueError, "index out of range"),
        (R._restore_object, (page, 2**80), ValueError, "index out of range"),
        (R._restore_object, (page, True), TypeError, "argument 'index': 'bool' object cannot be converted to 'int'"),
        (R._restore_object, (page, 0.0), TypeError, "argument 'index': 'float' object cannot be converted to 'int'"),
        (R._restore_object, (obj, 0), TypeError,
         "argument 'page': 'tessaly.PrpObject' object cannot be converted to 'PrpFile'"),
        (R._restore_header, (header + b"\x00",), ValueError, "bytes after the page header"),
        (R._restore_header, (header[:-1],), tessaly.PageError, "Failed to parse PRP header from bytes"),
        (R._restore_header, (bytearray(header),), TypeError,
         "argument 'data': 'bytearray' object cannot be converted to 'bytes'"),
        (R._restore_view, (obj, "as_nothing"), ValueError, "no view method named 'as_nothing'"),
        (R._restore_view, (obj, "objects"), ValueError, "no view method named 'objects'"),
        (R._restore_view, (obj, 0), TypeError, "argument 'method': 'int' object cannot be converted to 'str'"),
        (R._restore_view, (page, "as_layer"), TypeError,
         "argument 'object': 'tessaly.PrpFile' object cannot be converted to 'PrpObject or bytes'"),
        (R._restore_view, (bytearray(obj.data), "as_layer"), TypeError,
         "argument 'object': 'bytearray' object cannot be converted to 'PrpObject or bytes'"),
        (R._restore_view, (obj.data, "as_scene_object"), ValueError,
         "a view made by as_scene_object is made from its object"),
        (R._restore_view, (b"", "as_layer"), tessaly.DecodeError, "failed to fill whole buffer"),
        (R._restore_view, (page.objects()[1], "as_scene_object"), tessaly.DecodeError,
         "Not a plSceneObject (class 0x0004)"),
        (R._restore_item, (mod, len(mod.params)), ValueError, "index out of range"),
        (R._restore_item, (page, 0), TypeError,
         f"argument 'owner': 'tessaly.PrpFile' object cannot be converted to {owners}"),
        (R._restore_item, (mod.params[0], 0), TypeError,
         f"argument 'owner': 'tessaly.PythonParam' object cannot be converted to {owners}"),
        (R._restore_age, ("a",), TypeError, "_restore_age() missing 1 required positional argument: 'content'"),
        (R._restore_age, ("a", b""), TypeError, "argument 'content': 'bytes' object cannot be converted to 'str'"),
        (R._restore_sdl, (["x"],), TypeError, "argument 'texts': 'list' object cannot be converted to 'tuple'"),
        (R._restore_sdl, (("x", 1),), TypeError, "argument 'texts': 'int' object cannot be converted to 'str'"),
        (R._restore_descriptor, ("",), ValueError, "expected the text of one state descriptor"),
        (R._restore_descriptor, (SDL_TEXTS[1],), ValueError, "expected the text of one state descriptor"),
        (R._restore_reference, (obj, "f", obj.key, None, 0), TypeError,
         "argument 'external': 'int' object cannot be converted to 'bool'"),
        (R._restore_reference, (obj, "f", obj.key, None, False, 1), TypeError,
         "argument 'decoded': 'int' object cannot be converted to 'bool'"),
        (R._restore_key, (b"",), ValueError, "failed to fill whole buffer"),
        (R._restore_key, (KEY + b"\x00",), ValueError, "bytes after the key"),
        (R._restore_key, (KEY[:-1],), ValueError, "failed to fill whole buffer"),
        (R._restore_key, ("k",), TypeError, "argument 'data': 'str' object cannot be converted to 'bytes'"),
        (R._restore_descriptor, (None,), TypeError,
         "argument 'content': 'NoneType' object cannot be converted to 'str'"),
        (R._restore_install, (1,), TypeError, "argument 'path': 'int' object cannot be converted to 'str'"),
        (R._restore_page_set, ([], [], None, [1]), TypeError,
         "argument 'ages': 'int' object cannot be converted to 'AgeFile'"),
        (R._restore_page_set, ([], [], None, (age(),)), TypeError, "_restore_page_set() takes a list of ages"),
        (R._restore_page_set, ([], [], None, [], page), TypeError,
         "argument 'install': 'tessaly.PrpFile' object cannot be converted to 'Install'"),
        (R._restore_reference, (obj, "f", obj.key, None, False, True, 1), TypeError,
         "argument 'elsewhere': 'int' object cannot be converted to 'bool'"),
    ]  # fmt: skip


@pytest.mark.parametrize("case", range(len(_argument_cases())))
def test_reconstructor_arguments_are_checked(case):
    restorer, args, error, message = _argument_cases()[case]
    with pytest.raises(error) as raised:
        restorer(*args)
    assert type(raised.value) is error
    assert raised.value.args == (message,)


def test_reconstructors_rebuild_only_through_the_parsers():
    # An ".sdl" text of one block is a descriptor, a registry is its texts, an age its text.
    d = tessaly._restore_descriptor("STATEDESC X\n{\nVERSION 3\nVAR INT a[2] DEFAULT=1\n}\n")
    assert repr(d) == "SdlDescriptor('X', v3, 1 vars)"
    assert repr(d.variables[0]) == "SdlVariable('a', type=Int, count=2, default=Some(\"1\"))"
    sdl = tessaly._restore_sdl((SDL_TEXTS[1], SDL_TEXTS[1], ""))
    assert repr(sdl) == "SdlFile(4 descriptors)" and sdl.versions("Door") == [2, 9]
    assert repr(tessaly._restore_age("A", "Page=p,3")) == "AgeFile('A', 1 pages, prefix=0)"
    key = tessaly._restore_key(KEY)
    assert (key.name, key.class_type, key.object_id, key.location_sequence, key.load_mask) == ("k", 1, 7, 1, None)
    # A reference pickled before `decoded` was kept was read from a view.
    obj = all_views_page().objects()[0]
    assert tessaly._restore_reference(obj, "f", obj.key, None, False).decoded is True
    assert tessaly._restore_reference(obj, "f", obj.key, None, False, False).decoded is False


RESTRICTED = {f"_restore_{n}" for n in ("page", "object", "header", "view", "item", "age", "sdl", "descriptor", "key")}


class TessalyOnly(pickle.Unpickler):
    """An unpickler that resolves the module's reconstructors and nothing else."""

    def find_class(self, module: str, name: str) -> object:
        if module == "tessaly" and name in RESTRICTED:
            return getattr(tessaly, name)
        raise pickle.UnpicklingError(f"{module}.{name} is not allowed")


def restricted_loads(data: bytes) -> object:
    return TessalyOnly(io.BytesIO(data)).load()


def everything() -> list[object]:
    page = all_views_page()
    objects = page.objects()
    views = [getattr(o, r.method)() for o, r in zip(objects, VIEWS, strict=True)]
    sdl = tessaly._restore_sdl(tuple(SDL_TEXTS))
    keys = [o.key for o in odd_keys()]
    return [page, page.header, objects, views, age(), age().pages, sdl, sdl.descriptors(), views[5].params, keys,
            commands()]  # fmt: skip


PICKLED = pickle.dumps(everything(), pickle.HIGHEST_PROTOCOL)


def test_the_restricted_unpickler_loads_every_class():
    assert same(state(restricted_loads(PICKLED)), state(everything()))


def test_truncated_pickles_raise():
    for end in range(0, len(PICKLED) - 1, 7):
        with pytest.raises(Exception):  # noqa: B017,PT011 - any ordinary exception; InternalError is not one
            restricted_loads(PICKLED[:end])


@given(mutated(PICKLED))
def test_damaged_pickles_raise_or_load(data):
    try:
        loaded = restricted_loads(data)
    except Exception:  # noqa: BLE001 - any ordinary exception; InternalError is not one
        return
    repr(loaded)
    state(loaded)


ARGUMENT = st.one_of(
    st.binary(max_size=64),
    st.text(max_size=32),
    st.integers(min_value=-(2**70), max_value=2**70),
    st.none(),
    st.floats(),
    st.sampled_from([all_views_page(), age(), tessaly.SdlFile(), bytearray(b"\x06\x00\x00\x00"), ()]),
    st.tuples(st.text(max_size=8)),
    st.sampled_from(["as_layer", "as_scene_object", "as_physical"]),
)


@given(st.sampled_from(sorted(RESTRICTED)), st.lists(ARGUMENT, max_size=3))
def test_reconstructors_take_any_arguments_without_harm(name, args):
    try:
        result = getattr(tessaly, name)(*args)
    except (TypeError, ValueError, OSError):
        return
    repr(result)
    state(result)
