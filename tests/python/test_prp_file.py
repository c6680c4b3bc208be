import errno
import os
from pathlib import Path

import pytest

import tessaly
from tessaly_testing.packing import safe_string, u32
from tessaly_testing.pages import Group, Key, Obj, build_page, header, page_with_groups

SCENE, MATERIAL, SPANS = 0x0001, 0x0007, 0x004C


def sample() -> bytes:
    return build_page(
        [
            Obj("Door", SCENE, b"\x01\x00door"),
            Obj("Stone", MATERIAL, b"\x07\x00stone"),
            Obj("Lamp", SCENE, b"\x01\x00lamp"),
            Obj("Spans", SPANS, b"\x4c\x00"),
            Obj("Odd", 0x0150, b"?"),
            Obj("Odder", 0x0500, b"??"),
        ]
    )


@pytest.fixture
def page():
    return tessaly.PrpFile.from_bytes(sample())


def test_header_fields_and_representations(page):
    h = page.header
    assert (h.version, h.sequence_number, h.flags, h.age_name, h.page_name, h.major_version, h.checksum) == (
        6, 0x10021, 0, "Alpha", "Beta", 0x46, 0,
    )  # fmt: skip
    assert h.data_start == 47 and h.index_start == 47 + 24
    assert repr(h) == "PageHeader(age='Alpha', page='Beta', v6)"
    assert repr(page) == "PrpFile('Alpha', 'Beta', 6 objects)"
    assert (page.age_name, page.page_name, len(page), bool(page)) == ("Alpha", "Beta", 6, True)
    again = page.header
    assert again is not h and (again.checksum, again.index_start) == (h.checksum, h.index_start)


def test_names_are_shown_unescaped():
    data = build_page([], "It's", 'Say "hi"\n')
    assert repr(tessaly.PrpFile.from_bytes(data)) == "PrpFile('It's', 'Say \"hi\"\n', 0 objects)"


def test_empty_page():
    page = tessaly.PrpFile.from_bytes(build_page([]))
    assert (len(page), bool(page), page.objects(), page.count_by_type(), list(page)) == (0, False, [], {}, [])


def test_listing_keeps_key_index_order(page):
    names = [(o.name, o.class_type) for o in page.objects()]
    assert names == [("Door", 1), ("Lamp", 1), ("Stone", 7), ("Spans", 0x4C), ("Odd", 0x150), ("Odder", 0x500)]
    assert [o.name for o in page] == [n for n, _ in names]


def test_filtering_by_type_and_by_name(page):
    by_type = page.objects_of_type(SCENE)
    assert [o.name for o in by_type] == ["Door", "Lamp"]
    assert [o.name for o in page.objects_by_name("plSceneObject")] == ["Door", "Lamp"]
    assert [o.name for o in page.objects_of_type(class_type=0x500)] == ["Odder"]
    assert page.objects_of_type(0x0150 + 1) == []
    assert [o.name for o in page.objects_by_name(class_name="Unknown")] == ["Odd", "Odder"]
    for miss in ["plsceneobject", "plSceneObject ", "plScene", "", "nothing\udc80"]:
        assert page.objects_by_name(miss) == []


def test_count_by_type(page):
    assert page.count_by_type() == {
        "plSceneObject": 2, "hsGMaterial": 1, "plDrawableSpans": 1, "Unknown": 2,
    }  # fmt: skip
    assert sum(page.count_by_type().values()) == len(page)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda p: p.objects_of_type(70000), OverflowError, "out of range integral type conversion attempted"),
        (lambda p: p.objects_of_type(-1), OverflowError, "out of range integral type conversion attempted"),
        (lambda p: p.objects_of_type("1"), TypeError,
         "argument 'class_type': 'str' object cannot be interpreted as an integer"),
        (lambda p: p.objects_by_name(1), TypeError, "argument 'class_name': 'int' object cannot be converted to 'str'"),
        (lambda p: p.objects_by_name(), TypeError,
         "PrpFile.objects_by_name() missing 1 required positional argument: 'class_name'"),
        (lambda p: p.objects_of_type(1, 2), TypeError,
         "PrpFile.objects_of_type() takes 1 positional arguments but 2 were given"),
        (lambda p: p.objects(1), TypeError, "PrpFile.objects() takes no arguments (1 given)"),
        (lambda p: p.count_by_type(x=1), TypeError, "PrpFile.count_by_type() takes no keyword arguments"),
    ],
)  # fmt: skip
def test_listing_argument_errors(page, call, error, message):
    with pytest.raises(error) as e:
        call(page)
    assert type(e.value) is error and e.value.args == (message,)


def test_iterators_are_independent(page):
    first, second = iter(page), iter(page)
    assert iter(first) is first
    assert next(first).name == "Door" and next(first).name == "Lamp"
    assert next(second).name == "Door"
    rest = list(first)
    assert [o.name for o in rest] == ["Stone", "Spans", "Odd", "Odder"]
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(first)


def test_objects_outlive_their_page_file():
    page = tessaly.PrpFile.from_bytes(sample())
    it = iter(page)
    objects = page.objects()
    del page
    assert objects[0].data == b"\x01\x00door"
    assert next(it).name == "Door"


def test_objects_are_fresh_each_call(page):
    a, b = page.objects()[0], page.objects()[0]
    assert a is not b and (a.name, a.object_id, a.data) == (b.name, b.object_id, b.data)


def test_from_bytes_copies_its_argument():
    data = bytearray(sample())
    page = tessaly.PrpFile.from_bytes(bytes(data))
    data[:] = b"\0" * len(data)
    assert page.objects()[0].data == b"\x01\x00door"


def version_7() -> bytes:
    return b"\x07\x00\x00\x00" + sample()[4:]


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "Failed to parse PRP header from bytes"),
        (b"\x06\x00\x00", "Failed to parse PRP header from bytes"),
        (version_7(), "Failed to parse PRP header from bytes"),
        (sample()[:45], "Failed to parse PRP header from bytes"),  # inside the class version list
        (header(data_start=0, index_start=0)[:-4], "Failed to parse PRP header from bytes"),
        (header(data_start=0, index_start=len(header(data_start=0, index_start=0))), "failed to fill whole buffer"),
        (header(data_start=0, index_start=1 << 31), "failed to fill whole buffer"),
    ],
)
def test_from_bytes_errors(data, message):
    with pytest.raises(OSError) as e:
        tessaly.PrpFile.from_bytes(data)
    assert type(e.value) is tessaly.PageError and e.value.args == (message,)


@pytest.mark.parametrize(
    "value, kind", [(bytearray(b"x"), "bytearray"), (memoryview(b"x"), "memoryview"), ("x", "str")]
)
def test_from_bytes_refuses_other_buffers(value, kind):
    with pytest.raises(TypeError) as e:
        tessaly.PrpFile.from_bytes(value)
    assert e.value.args == (f"argument 'data': '{kind}' object cannot be converted to 'bytes'",)


def test_load(tmp_path):
    path = tmp_path / "Alpha_District_Beta.prp"
    path.write_bytes(sample())
    page = tessaly.PrpFile.load(str(path))
    assert [o.name for o in page] == ["Door", "Lamp", "Stone", "Spans", "Odd", "Odder"]
    assert tessaly.PrpFile.load(path=str(path)).to_bytes() == sample()


def test_load_errors(tmp_path):
    missing = tmp_path / "a.prp"
    not_found = (tessaly.PageNotFoundError, errno.ENOENT, ["no such file"])
    cases = [
        (str(missing), f'Failed to read "{missing}"', not_found),
        ("", 'Failed to read ""', not_found),
        (str(tmp_path), f'Failed to read "{tmp_path}"',
         (tessaly.PageIsADirectoryError, errno.EISDIR, ["is a directory"])),
        (str(tmp_path / "it's\t\0x"), f'Failed to read "{tmp_path}/it\\\'s\\t\\0x"',
         (tessaly.PageError, None, ["file name contained an unexpected NUL byte"])),
    ]  # fmt: skip
    (tmp_path / "v7.prp").write_bytes(version_7())
    cases.append((str(tmp_path / "v7.prp"), f'Failed to parse header of "{tmp_path}/v7.prp"',
                  (tessaly.PageError, None, ["Unsupported .prp version: 7 (expected 6) at offset 0"])))  # fmt: skip
    (tmp_path / "cut.prp").write_bytes(header(data_start=0, index_start=40))
    cases.append((str(tmp_path / "cut.prp"), "failed to fill whole buffer", (tessaly.PageError, None, None)))
    for path, message, (kind, code, notes) in cases:
        with pytest.raises(OSError) as e:
            tessaly.PrpFile.load(path)
        # The message stays the outermost one; the type, errno and note say why.
        assert type(e.value) is kind and e.value.args == (message,), path
        assert (e.value.errno, getattr(e.value, "__notes__", None)) == (code, notes), path
        assert e.value.__cause__ is None and e.value.__context__ is None and e.value.filename is None


@pytest.mark.parametrize(
    ("kind", "builtin"),
    [
        (tessaly.PageNotFoundError, FileNotFoundError),
        (tessaly.PagePermissionError, PermissionError),
        (tessaly.PageIsADirectoryError, IsADirectoryError),
    ],
)
def test_the_errors_of_loading_are_page_errors_and_the_matching_builtins(kind, builtin):
    assert issubclass(kind, tessaly.PageError) and issubclass(kind, builtin)
    assert kind.__module__ == "tessaly" and kind.__name__ not in tessaly.__all__


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_a_page_that_may_not_be_read(tmp_path):
    path = tmp_path / "locked.prp"
    path.write_bytes(version_7())
    path.chmod(0)
    with pytest.raises(PermissionError) as e:
        tessaly.PrpFile.load(str(path))
    assert type(e.value) is tessaly.PagePermissionError and e.value.errno == errno.EACCES
    assert e.value.__notes__ == ["permission denied"]


@pytest.mark.parametrize(
    ("data", "note", "offset"),
    [
        (b"", "failed to fill whole buffer at offset 0", 0),
        (b"\x06\x00", "failed to fill whole buffer at offset 0", 0),
        (None, "Unsupported .prp version: 7 (expected 6) at offset 0", 0),
    ],
)
def test_from_bytes_says_in_a_note_what_was_short_or_wrong_and_where(data, note, offset):
    with pytest.raises(OSError) as e:
        tessaly.PrpFile.from_bytes(version_7() if data is None else data)
    assert type(e.value) is tessaly.PageError and e.value.args == ("Failed to parse PRP header from bytes",)
    assert (e.value.__notes__, e.value.offset, e.value.errno) == ([note], offset, None)


def test_the_path_a_page_was_loaded_from(tmp_path):
    path = tmp_path / "sample.prp"
    path.write_bytes(sample())
    assert tessaly.PrpFile.load(str(path)).path == str(path)
    assert tessaly.PrpFile.from_bytes(sample()).path is None
    undecodable = os.fsdecode(bytes(tmp_path) + b"/\xff.prp")
    Path(undecodable).write_bytes(sample())
    assert tessaly.PrpFile.load(undecodable).path == undecodable


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((), {}, TypeError, "PrpFile.load() missing 1 required positional argument: 'path'"),
        ((), {"path": 42}, TypeError, "argument 'path': 'int' object cannot be converted to 'str'"),
        ((b"a.prp",), {}, TypeError, "argument 'path': 'bytes' object cannot be converted to 'str'"),
        (("a", "b"), {}, TypeError, "PrpFile.load() takes 1 positional arguments but 2 were given"),
        (("a",), {"path": "b"}, TypeError, "PrpFile.load() got multiple values for argument 'path'"),
        ((), {"file": "a"}, TypeError, "PrpFile.load() got an unexpected keyword argument 'file'"),
    ],
)
def test_load_argument_errors(args, kwargs, error, message):
    with pytest.raises(error) as e:
        tessaly.PrpFile.load(*args, **kwargs)
    assert e.value.args == (message,)


def test_load_accepts_undecodable_file_names(tmp_path):
    path = str(tmp_path) + "/\udcff.prp"  # the file system byte 0xFF
    with open(path, "wb") as f:
        f.write(sample())
    assert len(tessaly.PrpFile.load(path)) == 6


def test_key_index_quirks_reach_python():
    # A key cut short in the last group: the keys before it stay, nothing is reported.
    keys = [Key(f"k{i}", SCENE) for i in range(3)]
    data = page_with_groups([Group(SCENE, keys)])
    page = tessaly.PrpFile.from_bytes(data[:-5])
    assert [o.name for o in page] == ["k0", "k1"]
    # Groups sharing a class type keep their own order.
    data = page_with_groups([Group(SCENE, [Key("a", SCENE)]), Group(MATERIAL, [Key("m", MATERIAL)]),
                             Group(SCENE, [Key("b", SCENE)])])  # fmt: skip
    assert [o.name for o in tessaly.PrpFile.from_bytes(data)] == ["a", "m", "b"]
    # Names stored in the plain form, with a trailing zero and with ill-formed UTF-8.
    stored = [safe_string(b"Ab\0", plain=True), safe_string(b"A\xff", plain=True, marker=8), safe_string("é")]
    data = page_with_groups([Group(SCENE, [Key("", SCENE, stored_name=s) for s in stored])])
    assert [o.name for o in tessaly.PrpFile.from_bytes(data)] == ["Ab", "A\ufffd", "é"]
    assert u32(0) == b"\0\0\0\0"
