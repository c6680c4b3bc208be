"""DecodeError and PageError: the message of every failure as before, the
offset where the failing read started, and the types callers already catch."""

import errno
import pickle

import pytest

import tessaly
from tessaly_testing.packing import u16, u32
from tessaly_testing.pages import Group, Key, header, page_with_groups
from tessaly_testing.placing import place

SCENE_OBJECT, MIPMAP, MATERIAL = 0x0001, 0x0004, 0x0007

# A scene object whose self key stores a name of five bytes but holds two: the
# key's flag, contents, location (6), class (2), id (4) and name length (2)
# end at byte 18, where the read of the name starts.
CUT_KEY = u16(SCENE_OBJECT) + b"\x01\x00" + u32(0x10021) + u16(0) + u16(SCENE_OBJECT) + u32(7)
CUT_KEY += u16(0xF005) + b"\xbd\xbe"
# A mipmap with a null self key whose bitmap version, at byte 3, is 9.
BAD_BITMAP_VERSION = u16(MIPMAP) + b"\x00" + b"\x09" + bytes(40)
# A negative class prefix marks a null object.
NULL_MATERIAL = u16(0x8007) + bytes(16)


@pytest.mark.parametrize(
    "data, class_type, method, message, offset",
    [
        (CUT_KEY, SCENE_OBJECT, "as_scene_object", "failed to fill whole buffer", 18),
        (BAD_BITMAP_VERSION, MIPMAP, "as_mipmap", "Unsupported bitmap version: 9", 3),
        (NULL_MATERIAL, MATERIAL, "as_material", "Null creatable", 0),
        (b"", MIPMAP, "as_mipmap", "failed to fill whole buffer", 0),
        (CUT_KEY, MIPMAP, "as_scene_object", "Not a plSceneObject (class 0x0004)", None),
    ],
)
def test_views_raise_decode_errors_with_offsets(data, class_type, method, message, offset):
    with pytest.raises(ValueError) as caught:
        getattr(place(data, class_type), method)()
    error = caught.value
    assert (type(error), error.args, error.offset) == (tessaly.DecodeError, (message,), offset)
    assert error.__cause__ is None and error.__context__ is None


def version_7_page() -> bytes:
    return u32(7) + bytes(60)


def index_past_the_end() -> bytes:
    return header(data_start=0, index_start=500)


@pytest.mark.parametrize(
    "make, message, offset",
    [
        (version_7_page, "Failed to parse PRP header from bytes", 0),
        (index_past_the_end, "failed to fill whole buffer", 500),
        (lambda: b"", "Failed to parse PRP header from bytes", 0),
    ],
)
def test_pages_raise_page_errors_with_offsets(make, message, offset):
    with pytest.raises(OSError) as caught:
        tessaly.PrpFile.from_bytes(make())
    error = caught.value
    assert (type(error), error.args, error.offset) == (tessaly.PageError, (message,), offset)
    assert error.__cause__ is None and error.__context__ is None


def test_a_page_error_without_a_single_offset(tmp_path):
    missing = tmp_path / "missing.prp"
    with pytest.raises(OSError) as caught:
        tessaly.PrpFile.load(str(missing))
    assert (type(caught.value), caught.value.args) == (tessaly.PageNotFoundError, (f'Failed to read "{missing}"',))
    assert caught.value.offset is None
    assert caught.value.errno == errno.ENOENT


def test_object_data_outside_the_page_names_where_it_was_sought():
    key = Key("far", MIPMAP, object_id=1, data_offset=4000, data_len=2)
    (far,) = tessaly.PrpFile.from_bytes(page_with_groups([Group(MIPMAP, [key])])).objects()
    with pytest.raises(OSError) as caught:
        far.as_mipmap()
    assert (type(caught.value), caught.value.args, caught.value.offset) == (
        tessaly.PageError,
        ("Object data not found",),
        4000,
    )


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_errors_keep_message_and_offset_through_pickling(protocol):
    with pytest.raises(tessaly.DecodeError) as decode:
        place(CUT_KEY, SCENE_OBJECT).as_scene_object()
    with pytest.raises(tessaly.PageError) as page:
        tessaly.PrpFile.from_bytes(index_past_the_end())
    for error in (decode.value, page.value):
        copy = pickle.loads(pickle.dumps(error, protocol))
        assert (type(copy), copy.args, copy.offset, str(copy)) == (
            type(error),
            error.args,
            error.offset,
            str(error),
        )


# From protocol 3: protocol 2 writes Python's own FileNotFoundError as OSError, for Python 2.
@pytest.mark.parametrize("protocol", range(3, pickle.HIGHEST_PROTOCOL + 1))
def test_loading_errors_keep_type_errno_and_notes_through_pickling(tmp_path, protocol):
    (tmp_path / "v7.prp").write_bytes(version_7_page())
    errors = []
    for load in (
        lambda: tessaly.PrpFile.load(str(tmp_path / "missing.prp")),
        lambda: tessaly.PrpFile.load(str(tmp_path)),
        lambda: tessaly.PrpFile.load(str(tmp_path / "v7.prp")),
        lambda: tessaly.AgeFile.load(str(tmp_path / "missing.age")),
    ):
        with pytest.raises(OSError) as caught:
            load()
        errors.append(caught.value)
    for error in errors:
        copy = pickle.loads(pickle.dumps(error, protocol))
        seen = (type(copy), copy.args, getattr(copy, "offset", None), copy.errno, copy.__notes__, str(copy))
        assert seen == (
            type(error),
            error.args,
            getattr(error, "offset", None),
            error.errno,
            error.__notes__,
            str(error),
        )
    assert [(type(e), e.errno) for e in errors] == [
        (tessaly.PageNotFoundError, errno.ENOENT),
        (tessaly.PageIsADirectoryError, errno.EISDIR),
        (tessaly.PageError, None),
        (FileNotFoundError, errno.ENOENT),
    ]


def test_error_types_are_reachable_but_not_exported():
    assert tessaly.DecodeError.__mro__[1:] == ValueError.__mro__
    assert tessaly.PageError.__mro__[1:] == OSError.__mro__
    assert tessaly.InternalError.__mro__[1:] == BaseException.__mro__
    assert not issubclass(tessaly.InternalError, Exception)
    for name in ("DecodeError", "PageError", "InternalError"):
        assert getattr(tessaly, name).__module__ == "tessaly"
        assert name not in tessaly.__all__
    assert tessaly.DecodeError.offset is None and tessaly.PageError.offset is None
