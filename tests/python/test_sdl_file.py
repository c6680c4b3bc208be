import errno
import logging
import os
import subprocess
import sys
from pathlib import Path

import pytest

import tessaly

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "sdl"
LOGGER = "tessaly.sdl.descriptor"

DOOR_AND_LAMP = """\
STATEDESC Door
{
    VERSION 2
    VAR BOOL open[1] DEFAULT=false
}
STATEDESC Door
{
    VERSION 5
    VAR BOOL open[1] DEFAULT=true
    VAR INT code[4]
}
STATEDESC Lamp
{
    VAR RGB8 tint[1] DEFAULT=(255,200,0)
}
"""


def write(path: Path, text: str) -> str:
    path.write_text(text, encoding="utf-8")
    return str(path)


def variables_of(descriptor):
    return [(v.name, v.var_type, v.count, v.default_value) for v in descriptor.variables]


def found(sdl, name, version):
    d = sdl.find(name, version)
    return None if d is None else (d.name, d.version, len(d.variables))


def system_message(code):
    return f"{os.strerror(code)} (os error {code})"


def test_new_registry_is_empty():
    sdl = tessaly.SdlFile()
    assert (len(sdl), repr(sdl), bool(sdl)) == (0, "SdlFile(0 descriptors)", False)
    assert sdl.find("Door", 0) is None and sdl.find("", 4294967295) is None


@pytest.mark.parametrize(
    "name, version, expected",
    [
        ("Door", 0, ("Door", 5, 2)),
        ("Door", 2, ("Door", 2, 1)),
        ("Door", 5, ("Door", 5, 2)),
        ("Door", 3, None),
        ("Lamp", 0, ("Lamp", 0, 1)),
        ("Lamp", 1, None),
        ("door", 0, None),
        ("", 0, None),
    ],
)
def test_find(tmp_path, name, version, expected):
    sdl = tessaly.SdlFile()
    assert sdl.load_file(write(tmp_path / "doors.sdl", DOOR_AND_LAMP)) == 3
    assert (len(sdl), repr(sdl)) == (3, "SdlFile(3 descriptors)")
    assert found(sdl, name, version) == expected
    assert found(sdl, name=name, version=version) == expected


def test_loading_again_appends_copies(tmp_path):
    path = write(tmp_path / "doors.sdl", DOOR_AND_LAMP)
    other = write(tmp_path / "more.sdl", "STATEDESC Door\nVERSION 5\nVAR INT later[1]\n}\n")
    sdl = tessaly.SdlFile()
    sdl.load_file(path)
    first = sdl.find("Door", 0)
    assert sdl.load_file(path=path) == 3 and len(sdl) == 6
    assert sdl.load_file(other) == 1 and len(sdl) == 7
    # Newest: the one loaded last; an exact version: the one loaded first.
    assert variables_of(sdl.find("Door", 0)) == [("later", "Int", 1, None)]
    assert variables_of(sdl.find("Door", 5)) == [("open", "Bool", 1, "true"), ("code", "Int", 4, None)]
    assert found(sdl, "Door", 2) == ("Door", 2, 1)
    # A snapshot does not follow later loads.
    assert variables_of(first) == [("open", "Bool", 1, "true"), ("code", "Int", 4, None)]


def test_descriptors_in_load_order_and_versions_ascending(tmp_path):
    sdl = tessaly.SdlFile()
    assert (sdl.descriptors(), sdl.versions("Door")) == ([], [])
    sdl.load_file(write(tmp_path / "late.sdl", "STATEDESC Door\nVERSION 9\nVAR INT late[1]\n}\nSTATEDESC Amp\n}\n"))
    sdl.load_file(write(tmp_path / "doors.sdl", DOOR_AND_LAMP))
    sdl.load_file(write(tmp_path / "again.sdl", "STATEDESC Door\nVERSION 2\n}\n"))
    listed = sdl.descriptors()
    assert [repr(d) for d in listed] == [
        "SdlDescriptor('Door', v9, 1 vars)",
        "SdlDescriptor('Amp', v0, 0 vars)",
        "SdlDescriptor('Door', v2, 1 vars)",
        "SdlDescriptor('Door', v5, 2 vars)",
        "SdlDescriptor('Lamp', v0, 1 vars)",
        "SdlDescriptor('Door', v2, 0 vars)",
    ]
    assert variables_of(listed[3]) == [("open", "Bool", 1, "true"), ("code", "Int", 4, None)]
    assert all(type(d) is tessaly.SdlDescriptor for d in listed)
    assert sdl.descriptors()[0] is not listed[0]
    assert (sdl.versions("Door"), sdl.versions(name="Lamp"), sdl.versions("Amp"), sdl.versions("door")) == (
        [2, 5, 9], [0], [0], [],
    )  # fmt: skip


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: s.versions(), TypeError, "SdlFile.versions() missing 1 required positional argument: 'name'"),
        (lambda s: s.versions(1), TypeError, "argument 'name': 'int' object cannot be converted to 'str'"),
        (lambda s: s.versions("a", "b"), TypeError, "SdlFile.versions() takes 1 positional arguments but 2 were given"),
        (lambda s: s.descriptors(1), TypeError, "SdlFile.descriptors() takes no arguments (1 given)"),
    ],
)
def test_listing_argument_errors(call, error, message):
    with pytest.raises(error) as e:
        call(tessaly.SdlFile())
    assert type(e.value) is error and e.value.args == (message,)


def test_version_zero_is_hidden_by_higher_versions(tmp_path):
    sdl = tessaly.SdlFile()
    sdl.load_file(write(tmp_path / "a.sdl", "STATEDESC A\n}\nSTATEDESC A\nVERSION 7\n}\n"))
    assert found(sdl, "A", 0) == ("A", 7, 0)
    assert found(sdl, "A", 7) == ("A", 7, 0)


def test_load_directory_takes_only_lower_case_sdl_files(tmp_path, caplog):
    write(tmp_path / "a.sdl", "STATEDESC A\n}\n")
    write(tmp_path / "b.SDL", "STATEDESC B\n}\n")
    write(tmp_path / "c.sdl.bak", "STATEDESC C\n}\n")
    write(tmp_path / "d.x.sdl", "STATEDESC D\n}\nSTATEDESC D\nVERSION 2\n}\n")
    write(tmp_path / "g.Sdl", "STATEDESC G\n}\n")
    write(tmp_path / ".sdl", "STATEDESC H\n}\n")
    (tmp_path / "e").mkdir()
    write(tmp_path / "e" / "inner.sdl", "STATEDESC E\n}\n")
    (tmp_path / "f.sdl").mkdir()
    sdl = tessaly.SdlFile()
    with caplog.at_level(logging.DEBUG, logger=LOGGER):
        assert sdl.load_directory(str(tmp_path)) == 3
    assert len(sdl) == 3
    assert [n for n in "ABCDEGH" if sdl.find(n, 0)] == ["A", "D"]
    f = tmp_path / "f.sdl"
    assert [(r.name, r.levelname, r.getMessage()) for r in caplog.records] == [
        (LOGGER, "WARNING", f'Failed to load "{f}": Failed to read {f}'),
        (LOGGER, "INFO", f"Loaded 3 SDL descriptors from {tmp_path}"),
    ]


def test_load_directory_skips_a_file_that_is_not_utf8(tmp_path, caplog):
    (tmp_path / "broken.sdl").write_bytes(b"STATEDESC A\n}\n\xff\xfe")
    sdl = tessaly.SdlFile()
    with caplog.at_level(logging.WARNING, logger=LOGGER):
        assert sdl.load_directory(str(tmp_path)) == 0
    assert len(sdl) == 0
    broken = tmp_path / "broken.sdl"
    assert [r.getMessage() for r in caplog.records] == [f'Failed to load "{broken}": Failed to read {broken}']


@pytest.mark.parametrize(
    "make, message, kind",
    [
        (lambda d: str(d / "missing"), system_message(errno.ENOENT), FileNotFoundError),
        (lambda d: write(d / "plain.sdl", ""), system_message(errno.ENOTDIR), OSError),
        (lambda d: "", system_message(errno.ENOENT), FileNotFoundError),
        (lambda d: str(d) + "\0", "file name contained an unexpected NUL byte", OSError),
    ],
    ids=["missing", "regular file", "empty", "nul"],
)
def test_load_directory_failures(tmp_path, make, message, kind):
    sdl = tessaly.SdlFile()
    with pytest.raises(OSError) as e:
        sdl.load_directory(make(tmp_path))
    # The message is the system's own, which says why: no note.
    assert type(e.value) is kind and e.value.args == (message,)
    assert not hasattr(e.value, "__notes__")
    assert len(sdl) == 0


@pytest.mark.parametrize(
    "make, kind, code, note",
    [
        (lambda d: str(d / "missing.sdl"), FileNotFoundError, errno.ENOENT, "no such file"),
        (lambda d: str(d), IsADirectoryError, errno.EISDIR, "is a directory"),
        (lambda d: str(d / "it's.sdl"), FileNotFoundError, errno.ENOENT, "no such file"),
        (lambda d: os.fsdecode(bytes(d) + b"/\xff.sdl"), FileNotFoundError, errno.ENOENT, "no such file"),
    ],
    ids=["missing", "directory", "quote", "undecodable"],
)
def test_load_file_failures(tmp_path, make, kind, code, note):
    sdl = tessaly.SdlFile()
    path = make(tmp_path)
    with pytest.raises(OSError) as e:
        sdl.load_file(path)
    assert type(e.value) is kind and e.value.args == (f"Failed to read {path}",)
    assert (e.value.errno, e.value.__notes__, e.value.__cause__) == (code, [note], None)
    assert len(sdl) == 0


def test_load_file_of_bytes_that_are_not_utf8(tmp_path):
    path = tmp_path / "bad.sdl"
    path.write_bytes(b"STATEDESC A\n}\n\xc3\x28")
    sdl = tessaly.SdlFile()
    with pytest.raises(OSError) as e:
        sdl.load_file(str(path))
    assert e.value.args == (f"Failed to read {path}",)
    assert (len(sdl), sdl.find("A", 0)) == (0, None)


@pytest.mark.parametrize(
    "line, expected, shown",
    [
        ("VAR INT x[1] DEFAULT=0", ("x", "Int", 1, "0"), "SdlVariable('x', type=Int, count=1, default=Some(\"0\"))"),
        ("VAR INT x[1]", ("x", "Int", 1, None), "SdlVariable('x', type=Int, count=1, default=None)"),
        ("VAR INT x[1] DEFAULT=", ("x", "Int", 1, ""), "SdlVariable('x', type=Int, count=1, default=Some(\"\"))"),
        ("VAR INT history[]", ("history", "Int", 0, None), None),
        ("VAR INT x[3][4]", ("x", "Int", 1, None), None),
        ("VAR int x[2]", ("x", "Int", 2, None), None),
        ("VAR \u0131nt x[2]", ("x", "Int", 2, None), None),
        ("VAR plKey k[1]", ("k", "Key", 1, None), None),
        ("VAR $doorState d[1] DEFAULT=5", ("d", "StateDescriptor", 1, None), None),
        ("VAR STATEDESC s[1] DEFAULT=abc", ("s", "StateDescriptor", 1, "abc"), None),
        ("VAR INT x[1] DEFAULT=1 # DEFAULT=2", ("x", "Int", 1, "2"), None),
        ("VAR STRING32 s[1] DEFAULT=hello world", ("s", "String32", 1, "hello"), None),
        (
            'VAR STRING32 it\'s[1] DEFAULT="a\\b"\t\u00e9',
            ("it's", "String32", 1, '"a\\b"'),
            'SdlVariable(\'it\'s\', type=String32, count=1, default=Some("\\"a\\\\b\\""))',
        ),
        (
            "VAR STRING32 z[1] DEFAULT=\u200b\u00e9",
            ("z", "String32", 1, "\u200b\u00e9"),
            "SdlVariable('z', type=String32, count=1, default=Some(\"\\u{200b}\u00e9\"))",
        ),
    ],
)
def test_variables(tmp_path, line, expected, shown):
    sdl = tessaly.SdlFile()
    sdl.load_file(write(tmp_path / "t.sdl", f"STATEDESC T\n{{\n{line}\n}}\n"))
    (variable,) = sdl.find("T", 0).variables
    assert (variable.name, variable.var_type, variable.count, variable.default_value) == expected
    if shown is not None:
        assert repr(variable) == shown


def test_descriptor_repr_and_fresh_lists(tmp_path):
    sdl = tessaly.SdlFile()
    sdl.load_file(write(tmp_path / "d.sdl", DOOR_AND_LAMP))
    door = sdl.find("Door", 5)
    assert repr(door) == "SdlDescriptor('Door', v5, 2 vars)"
    first = door.variables
    first.clear()
    assert len(door.variables) == 2 and door.variables[0] is not door.variables[0]
    assert door is not sdl.find("Door", 5)


def test_fixture_directory(caplog):
    sdl = tessaly.SdlFile()
    with caplog.at_level(logging.INFO, logger=LOGGER):
        assert sdl.load_directory(str(FIXTURES)) == 11
    assert [r.getMessage() for r in caplog.records] == [f"Loaded 11 SDL descriptors from {FIXTURES}"]
    assert repr(sdl) == "SdlFile(11 descriptors)"
    assert [found(sdl, n, v) for n, v in [("Corvenna", 0), ("Corvenna", 3), ("Thalassine", 0), ("Thalassine", 1)]] == [
        ("Corvenna", 4, 11), ("Corvenna", 3, 6), ("Thalassine", 3, 8), ("Thalassine", 1, 2),
    ]  # fmt: skip
    assert variables_of(sdl.find("genericBrain", 3))[-1] == ("stages", "StateDescriptor", 0, None)
    assert variables_of(sdl.find("avatar", 0)) == [
        ("brainStack", "StateDescriptor", 0, None),
        ("physical", "StateDescriptor", 1, None),
        ("invisibilityLevel", "Byte", 1, "0"),
        ("nickname", "String32", 1, "Visitor"),
        ("clothing", "Creatable", 1, None),
        ("worldTransform", "Matrix44", 1, None),
        ("skinTint", "Rgba", 1, "(1,0.86,0.78,1)"),
        ("lastSeen", "Double", 1, None),
    ]
    assert variables_of(sdl.find("Ubrecht", 5)) == [
        ("ubreMillTurning", "Bool", 1, "1"),
        ("ubreOrchardHarvest", "Short", 1, "0"),
        ("ubreSluiceGates", "Byte", 3, "0"),
    ]
    assert variables_of(sdl.find("corvLighthouseLamp", 1)) == [
        ("tint", "Rgb8", 1, "(255,214,160)"),
        ("brightness", "Float", 1, "0.75"),
        ("focus", "Point3", 1, "(0,0,12.5)"),
    ]
    assert ("thalLastObserver", "String32", 1, "") in variables_of(sdl.find("Thalassine", 2))


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (("Door", -1), {}, OverflowError, "out of range integral type conversion attempted"),
        (("Door", 4294967296), {}, OverflowError, "out of range integral type conversion attempted"),
        (("Door", 2**70), {}, OverflowError, "out of range integral type conversion attempted"),
        (("Door", None), {}, TypeError, "argument 'version': 'NoneType' object cannot be interpreted as an integer"),
        (("Door", 1.0), {}, TypeError, "argument 'version': 'float' object cannot be interpreted as an integer"),
        ((3, 0), {}, TypeError, "argument 'name': 'int' object cannot be converted to 'str'"),
        (("Door",), {}, TypeError, "SdlFile.find() missing 1 required positional argument: 'version'"),
        ((), {"version": 0}, TypeError, "SdlFile.find() missing 1 required positional argument: 'name'"),
        (("Door", 0, 1), {}, TypeError, "SdlFile.find() takes 2 positional arguments but 3 were given"),
        (("Door", 0), {"name": "x"}, TypeError, "SdlFile.find() got multiple values for argument 'name'"),
        (("Door",), {"ver": 0}, TypeError, "SdlFile.find() got an unexpected keyword argument 'ver'"),
    ],
)
def test_find_argument_errors(args, kwargs, error, message):
    with pytest.raises(error) as e:
        tessaly.SdlFile().find(*args, **kwargs)
    assert type(e.value) is error and e.value.args == (message,)


def test_find_accepts_bool_and_index_versions(tmp_path):
    class Index:
        def __index__(self):
            return 5

    sdl = tessaly.SdlFile()
    sdl.load_file(write(tmp_path / "d.sdl", DOOR_AND_LAMP))
    assert found(sdl, "Door", Index()) == ("Door", 5, 2)
    assert found(sdl, "Door", False) == ("Door", 5, 2)
    assert found(sdl, "Door", 4294967295) is None


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: s.load_file(), "SdlFile.load_file() missing 1 required positional argument: 'path'"),
        (lambda s: s.load_file(1), "argument 'path': 'int' object cannot be converted to 'str'"),
        (lambda s: s.load_directory(Path(".")), "argument 'path': 'PosixPath' object cannot be converted to 'str'"),
        (lambda s: s.load_directory(dir="."), "SdlFile.load_directory() got an unexpected keyword argument 'dir'"),
    ],
)
def test_path_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call(tessaly.SdlFile())
    assert e.value.args == (message,)


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1,), {}, "SdlFile.__new__() takes 0 positional arguments but 1 was given"),
        (("a", "b"), {}, "SdlFile.__new__() takes 0 positional arguments but 2 were given"),
        ((), {"path": "x"}, "SdlFile.__new__() got an unexpected keyword argument 'path'"),
    ],
)
def test_constructor_takes_no_arguments(args, kwargs, message):
    with pytest.raises(TypeError) as e:
        tessaly.SdlFile(*args, **kwargs)
    assert e.value.args == (message,)


def test_no_constructors_for_snapshots():
    for cls in (tessaly.SdlDescriptor, tessaly.SdlVariable):
        with pytest.raises(TypeError) as e:
            cls()
        assert e.value.args == (f"No constructor defined for {cls.__name__}",)


@pytest.mark.parametrize(
    "member, signature, doc",
    [
        (tessaly.SdlFile, "()", "SDL state descriptor manager."),
        (tessaly.SdlFile.load_file, "($self, path)", "Load a single .sdl file."),
        (tessaly.SdlFile.load_directory, "($self, path)", "Load all .sdl files from a directory."),
        (tessaly.SdlFile.find, "($self, name, version)", "Find a descriptor by name. Returns None if not found."),
        (tessaly.SdlFile.descriptors, "($self)", "Every loaded descriptor, in load order, duplicates included."),
        (tessaly.SdlFile.versions, "($self, name)", "The versions loaded for a name, ascending, each once."),
    ],
)
def test_signatures_and_docstrings(member, signature, doc):
    assert (member.__text_signature__, member.__doc__) == (signature, doc)


def test_snapshot_classes_have_no_docstrings():
    assert (tessaly.SdlDescriptor.__doc__, tessaly.SdlVariable.__doc__) == (None, None)


def test_nothing_is_printed_by_default(tmp_path):
    (tmp_path / "f.sdl").mkdir()
    code = "import sys, tessaly\nprint(tessaly.SdlFile().load_directory(sys.argv[1]))\n"
    out = subprocess.run([sys.executable, "-c", code, str(tmp_path)], capture_output=True, text=True, check=True)
    assert (out.stdout, out.stderr) == ("0\n", "")


def test_tessaly_logger_has_a_null_handler():
    handlers = logging.getLogger("tessaly").handlers
    assert [type(h) for h in handlers if isinstance(h, logging.NullHandler)] == [logging.NullHandler]


def test_records_go_to_the_target_logger_only_when_enabled(tmp_path):
    (tmp_path / "f.sdl").mkdir()
    seen = []

    class Collect(logging.Handler):
        def emit(self, record):
            seen.append((record.name, record.levelno, record.getMessage()))

    logger = logging.getLogger(LOGGER)
    handler = Collect()
    logger.addHandler(handler)
    old_level = logger.level
    try:
        logger.setLevel(logging.WARNING)
        tessaly.SdlFile().load_directory(str(tmp_path))
        logger.setLevel(logging.ERROR)
        tessaly.SdlFile().load_directory(str(tmp_path))
    finally:
        logger.removeHandler(handler)
        logger.setLevel(old_level)
    f = tmp_path / "f.sdl"
    assert seen == [(LOGGER, logging.WARNING, f'Failed to load "{f}": Failed to read {f}')]


def test_a_failing_log_handler_is_reported_as_unraisable(tmp_path, monkeypatch):
    (tmp_path / "f.sdl").mkdir()
    write(tmp_path / "a.sdl", "STATEDESC A\n}\n")
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: reported.append(type(u.exc_value)))

    class Broken(logging.Filter):
        def filter(self, record):
            raise ZeroDivisionError

    logger = logging.getLogger(LOGGER)
    broken = Broken()
    logger.addFilter(broken)
    old_level = logger.level
    try:
        logger.setLevel(logging.INFO)
        sdl = tessaly.SdlFile()
        assert sdl.load_directory(str(tmp_path)) == 1
    finally:
        logger.removeFilter(broken)
        logger.setLevel(old_level)
    assert (len(sdl), reported) == (1, [ZeroDivisionError, ZeroDivisionError])


def test_a_handler_may_use_the_registry_being_loaded(tmp_path):
    (tmp_path / "f.sdl").mkdir()
    write(tmp_path / "a.sdl", "STATEDESC A\n}\n")
    sdl = tessaly.SdlFile()
    extra = write(tmp_path / "extra.txt", "STATEDESC X\n}\n")
    seen = []

    class Reenter(logging.Handler):
        def emit(self, record):
            seen.append((len(sdl), sdl.load_file(extra)))

    logger = logging.getLogger(LOGGER)
    handler = Reenter()
    logger.addHandler(handler)
    old_level = logger.level
    try:
        logger.setLevel(logging.INFO)
        total = sdl.load_directory(str(tmp_path))
    finally:
        logger.removeHandler(handler)
        logger.setLevel(old_level)
    assert total == 1 and len(seen) == 2 and len(sdl) == 3
    assert sdl.find("X", 0) is not None
