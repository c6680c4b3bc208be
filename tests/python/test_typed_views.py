"""The checks every typed view of PrpObject passes, one table driving them
(tessaly_testing.views.VIEWS): the method and the view's type, the class
check, the object's data range, cuts and mutations of a realistic sample, any
bytes at all, and a view that outlives its page."""

import gc

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tessaly
from tessaly_testing import mutations
from tessaly_testing.packing import safe_string
from tessaly_testing.pages import Group, Key, Obj, build_page, page_with_groups
from tessaly_testing.placing import place, place_cuts
from tessaly_testing.views import VIEWS, TypedView, outcome, snapshot

END = "failed to fill whole buffer"
each_view = pytest.mark.parametrize("row", VIEWS, ids=str)


def reference(row: TypedView) -> str:
    """The snapshot of the sample's view, on a page of its own."""
    return snapshot(getattr(place(row.sample, row.class_type), row.method)(), row.attributes)


def test_table_has_every_view_method():
    methods = sorted(name for name in dir(tessaly.PrpObject) if name.startswith("as_"))
    assert sorted(row.method for row in VIEWS) == methods
    assert len({row.view_type for row in VIEWS}) == len(VIEWS)


@each_view
def test_method(row):
    method = getattr(tessaly.PrpObject, row.method)
    assert method.__doc__ == row.doc
    assert method.__text_signature__ == "($self)"
    with pytest.raises(TypeError) as err:
        method(place(row.sample, row.class_type), 1)
    assert err.value.args == (f"PrpObject.{row.method}() takes no arguments (1 given)",)


@each_view
def test_view_type(row):
    cls = row.view_type
    assert getattr(tessaly, cls.__name__) is cls
    assert (cls.__module__, cls.__doc__) == ("tessaly", None)
    with pytest.raises(TypeError) as err:
        cls()
    assert err.value.args == (f"No constructor defined for {cls.__name__}",)
    assert tuple(sorted(k for k in vars(cls) if not k.startswith("__"))) == tuple(sorted(row.attributes + row.methods))


@each_view
def test_attributes_are_read_only(row):
    view = getattr(place(row.sample, row.class_type), row.method)()
    for attribute in row.attributes:
        with pytest.raises(AttributeError):
            setattr(view, attribute, 0)
    with pytest.raises(AttributeError):
        view.extra = 1
    assert snapshot(view, row.attributes) == reference(row)


@each_view
def test_each_call_gives_a_new_view(row):
    obj = place(row.sample, row.class_type)
    first, second = getattr(obj, row.method)(), getattr(obj, row.method)()
    assert type(first) is type(second) is row.view_type
    assert first is not second
    assert snapshot(first, row.attributes) == snapshot(second, row.attributes)


CLASSES = [(0x0000, "0x0000"), (0x0001, "0x0001"), (0x0007, "0x0007"), (0x004C, "0x004C"), (0x00A2, "0x00A2"),
           (0xFFFF, "0xFFFF")]  # fmt: skip


@each_view
@pytest.mark.parametrize("class_type, shown", CLASSES, ids=[c[1] for c in CLASSES])
def test_class_check(row, class_type, shown):
    """Only the scene object view refuses the other classes; every other view
    decodes the bytes whatever the object's class."""
    obj = place(row.sample, class_type)
    if row.required_class is not None and class_type != row.required_class:
        assert row.required_class == 0x0001
        with pytest.raises(ValueError) as err:
            getattr(obj, row.method)()
        assert err.value.args == (f"Not a plSceneObject (class {shown})",)
    else:
        assert outcome(obj, row) == reference(row)


def edge_page(data: bytes, class_types: tuple[int, ...]) -> dict[str, tessaly.PrpObject]:
    """Objects of each class at the page's last bytes, one byte past them, empty,
    and far outside the page."""

    def keys(total):
        out = []
        for class_type in class_types:
            out += [
                Key(f"end{class_type}", class_type, data_offset=total - len(data), data_len=len(data)),
                Key(f"over{class_type}", class_type, data_offset=total - len(data), data_len=len(data) + 1),
                Key(f"empty{class_type}", class_type, data_offset=total - 1, data_len=0),
                Key(f"huge{class_type}", class_type, data_offset=0xFFFFFFFF, data_len=0xFFFFFFFF),
            ]
        return [Group(k.class_type, [k]) for k in out]

    total = len(page_with_groups(keys(1 << 20))) + len(data)  # offsets do not change the length
    page = tessaly.PrpFile.from_bytes(page_with_groups(keys(total)) + data)
    return {o.name: o for o in page}


@each_view
def test_object_ranges(row):
    """An object whose bytes are not all on the page gives an OSError; the
    class check comes first."""
    foreign = 0x004C
    objects = edge_page(row.sample, (row.class_type, foreign))
    for class_type in (row.class_type, foreign):
        refused = row.required_class is not None and class_type != row.required_class
        message = f"Not a plSceneObject (class 0x{class_type:04X})"
        assert objects[f"end{class_type}"].data == row.sample
        if refused:
            for name in ("end", "over", "empty", "huge"):
                with pytest.raises(ValueError) as err:
                    getattr(objects[f"{name}{class_type}"], row.method)()
                assert (type(err.value), err.value.args) == (tessaly.DecodeError, (message,)), name
            continue
        assert outcome(objects[f"end{class_type}"], row) == reference(row)
        for name in ("over", "huge"):
            with pytest.raises(OSError) as err:
                getattr(objects[f"{name}{class_type}"], row.method)()
            assert (type(err.value), err.value.args) == (tessaly.PageError, ("Object data not found",)), name
        with pytest.raises(ValueError) as err:
            getattr(objects[f"empty{class_type}"], row.method)()
        assert err.value.args == (END,)


@each_view
def test_every_cut(row):
    """Every prefix shorter than what the decoder needs fails at the end of the
    data; every longer one decodes a view of the same repr (a mipmap's image is
    what is there of it). A view whose decoder may stop early (needed None)
    gives a view or a ValueError for every prefix."""
    whole = getattr(place(row.sample, row.class_type), row.method)()
    for n, obj in enumerate(place_cuts(row.sample, row.class_type)):
        if n == len(row.sample):
            assert outcome(obj, row) == reference(row)
        elif row.needed is None:
            outcome(obj, row)
        elif n < row.needed:
            with pytest.raises(ValueError) as err:
                getattr(obj, row.method)()
            assert err.value.args == (END,), n
        else:
            assert repr(getattr(obj, row.method)()) == repr(whole), n


@each_view
def test_views_outlive_their_page(row):
    page = tessaly.PrpFile.from_bytes(build_page([Obj("Obj", row.class_type, row.sample)]))
    obj = page.objects()[0]
    view = getattr(obj, row.method)()
    del page, obj
    gc.collect()
    assert snapshot(view, row.attributes) == reference(row)


def with_self_name(sample: bytes, stored: bytes) -> bytes:
    """The sample with its self key's stored name (length word and body) replaced by `stored`."""
    contents = sample[3]
    name_at = 2 + 1 + 1 + 4 + 2 + (1 if contents & 0x02 else 0) + 2 + 4
    length = int.from_bytes(sample[name_at : name_at + 2], "little") & 0x0FFF
    return sample[:name_at] + stored + sample[name_at + 2 + length :]


# Every repr but the material's shows the self key's name, decoded as the name attribute decodes it:
# one stored terminator dropped, ill-formed UTF-8 replaced, whichever the form, also where the name
# ends past the room a representation of usual length takes.
@pytest.mark.parametrize("row", [row for row in VIEWS if row.method != "as_material"], ids=str)
@pytest.mark.parametrize(
    "stored, name",
    [
        (safe_string("Lamp"), "Lamp"),
        (safe_string(b"Caf\xc3\xa9"), "Caf\u00e9"),
        (safe_string(b"Bad\xff\xfeName", plain=True), "Bad\ufffd\ufffdName"),
        (safe_string(b"Bad\xffName", plain=False), "Bad\ufffdName"),
        (safe_string(b"Name\x00"), "Name"),
        (safe_string(b"\x00", plain=True), ""),
        (safe_string(""), ""),
        (safe_string("n" * 220), "n" * 220),
        (safe_string("n" * 240), "n" * 240),
        (safe_string(b"\xff" + b"m" * 300, plain=True), "\ufffd" + "m" * 300),
    ],
    ids=["ascii", "utf8", "ill-formed-plain", "ill-formed", "terminator", "terminator-only", "empty", "220",
         "240", "long-ill-formed"],
)  # fmt: skip
def test_repr_shows_the_stored_name(row, stored, name):
    view = getattr(place(with_self_name(row.sample, stored), row.class_type), row.method)()
    assert view.name == name
    assert repr(view).startswith(f"{row.view_type.__name__}('{name}', ")


@each_view
@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(data=st.binary(max_size=400))
def test_any_bytes_give_a_view_or_value_error(row, data):
    first = outcome(place(data, row.class_type), row)
    assert outcome(place(data, row.class_type), row) == first


@each_view
@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(data=st.data())
def test_mutated_samples_give_a_view_or_value_error(row, data):
    mutated = data.draw(mutations.mutated(row.sample))
    first = outcome(place(mutated, row.class_type), row)
    assert outcome(place(mutated, row.class_type), row) == first
