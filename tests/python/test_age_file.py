import errno
import math
import os
from pathlib import Path

import pytest

import tessaly

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "age"


def write_bytes(path, data):
    path.write_bytes(data)
    return str(path)


def pages_of(age):
    return [(p.name, p.seq_suffix, p.flags, p.auto_load) for p in age.pages]


def settings_of(age):
    return (age.sequence_prefix, age.max_capacity, age.day_length)


@pytest.mark.parametrize(
    "content, pages",
    [
        ("Page=Alpha\nPage=Beta\nPage=Gamma", [("Alpha", 1, 0, True), ("Beta", 2, 0, True), ("Gamma", 3, 0, True)]),
        (
            "Page=Alpha,5\nPage=Beta\nPage=Gamma,2,1",
            [("Alpha", 5, 0, True), ("Beta", 6, 0, True), ("Gamma", 2, 1, False)],
        ),
        ("Page=Alpha, 5, 1", [("Alpha", 1, 0, True)]),
        ("Page=Alpha ,5", [("Alpha ", 5, 0, True)]),
        ("Page=", [("", 1, 0, True)]),
        ("Page=A,3,300", [("A", 3, 0, True)]),
        ("Page=A,1,2\nPage=B,2,3\nPage=C,3,255", [("A", 1, 2, True), ("B", 2, 3, False), ("C", 3, 255, False)]),
        ("Page=Last,4294967295\nPage=Next", [("Last", 4294967295, 0, True), ("Next", 0, 0, True)]),
        ("#Page=A\n[Page=B]\nPage\nPages=C\nX=Y=Page=D", []),
        ("Page=A\rPage=B", [("A\rPage=B", 1, 0, True)]),
        ("\u3000Page\u00a0=\u2003Forêt\u2028", [("Forêt", 1, 0, True)]),
        ("Page=\ud800,2", [("\ud800", 2, 0, True)]),
    ],
)
def test_pages(content, pages):
    assert pages_of(tessaly.AgeFile.parse("Garden", content)) == pages


@pytest.mark.parametrize(
    "content, settings",
    [
        ("", (0, -1, 24.0)),
        ("DayLength = 30.5 ", (0, -1, 30.5)),
        ("  DayLength=30.5\t", (0, -1, 30.5)),
        ("DayLength=abc", (0, -1, 24.0)),
        ("DayLength=30\nDayLength=abc", (0, -1, 24.0)),
        ("daylength=30", (0, -1, 24.0)),
        ("DayLength=1.1", (0, -1, 1.100000023841858)),
        ("DayLength=1e39", (0, -1, float("inf"))),
        ("DayLength=-INFINITY", (0, -1, float("-inf"))),
        ("MaxCapacity=10 #", (0, -1, 24.0)),
        ("MaxCapacity=+10", (0, 10, 24.0)),
        ("MaxCapacity=-5", (0, -5, 24.0)),
        ("MaxCapacity=99999999999", (0, -1, 24.0)),
        ("MaxCapacity=0x10", (0, -1, 24.0)),
        ("SequencePrefix=-100", (-100, -1, 24.0)),
        ("SequencePrefix=5\nSequencePrefix=x", (0, -1, 24.0)),
        ("SequencePrefix=2147483647\nMaxCapacity=-2147483648", (2147483647, -2147483648, 24.0)),
        ("MaxCapacity=5\rSequencePrefix=2", (0, -1, 24.0)),
        ("SequencePrefix=5\r\nMaxCapacity=6\r\n", (5, 6, 24.0)),
    ],
)
def test_settings(content, settings):
    assert settings_of(tessaly.AgeFile.parse("Garden", content)) == settings


@pytest.mark.parametrize("word", ["nan", "NaN", "-nan"])
def test_not_a_number_day_length(word):
    assert math.isnan(tessaly.AgeFile.parse("G", f"DayLength={word}").day_length)


def test_empty_content():
    age = tessaly.AgeFile.parse("Empty", "")
    assert (age.age_name, age.pages, settings_of(age)) == ("Empty", [], (0, -1, 24.0))
    assert repr(age) == "AgeFile('Empty', 0 pages, prefix=0)"


def test_reprs_show_names_unescaped():
    age = tessaly.AgeFile.parse("It's", 'SequencePrefix=-3\nPage=Forest,2,1\nPage=Pond\'s "Edge"')
    assert repr(age) == "AgeFile('It's', 2 pages, prefix=-3)"
    assert [repr(p) for p in age.pages] == [
        "PageEntry('Forest', seq=2, auto_load=false)",
        "PageEntry('Pond's \"Edge\"', seq=3, auto_load=true)",
    ]


def test_crlf_parses_like_lf():
    lf = (FIXTURES / "Corvenna.age").read_text()
    crlf = lf.replace("\n", "\r\n")
    a, b = tessaly.AgeFile.parse("C", lf), tessaly.AgeFile.parse("C", crlf)
    assert (pages_of(a), settings_of(a)) == (pages_of(b), settings_of(b))


def test_pages_are_new_objects_on_every_read():
    age = tessaly.AgeFile.parse("G", "Page=A")
    first = age.pages
    first.append(None)
    first[0] = None
    again = age.pages
    assert again is not first and pages_of(age) == [("A", 1, 0, True)]
    assert again[0] is not age.pages[0]


@pytest.mark.parametrize(
    "page_name, filename",
    [
        ("Forest", "Garden_District_Forest.prp"),
        ("Pond Side", "Garden_District_Pond Side.prp"),
        ("", "Garden_District_.prp"),
        ("forest", None),
        ("Forest ", None),
        ("Cave", None),
    ],
)
def test_prp_filename(page_name, filename):
    age = tessaly.AgeFile.parse("Garden", "SequencePrefix=9\nPage=Forest,4\nPage=Pond Side\nPage=")
    assert age.prp_filename(page_name) == filename
    assert age.prp_filename(page_name=page_name) == filename


@pytest.mark.parametrize(
    "name, age_name, settings, pages",
    [
        (
            "Corvenna.age",
            "Corvenna",
            (147, 12, 26.25),
            [
                ("Harbor", 0, 0, True), ("Lighthouse", 1, 0, True), ("Tidepools", 2, 0, True),
                ("Greenhouse", 3, 0, True), ("HarborSky", 10, 0, True), ("Textures", 98, 1, False),
                ("BuiltIn", 99, 1, False),
            ],
        ),
        (
            "Thalassine.age",
            "Thalassine",
            (-31, 8, 19.799999237060547),
            [
                ("Atrium", 1, 0, True), ("Cistern", 2, 0, True), ("Observatory", 12, 0, True),
                ("ObservatoryDome", 13, 0, True), ("Textures", 98, 1, False), ("BuiltIn", 99, 1, False),
            ],
        ),
        (
            "Ubrecht.age",
            "Ubrecht",
            (2204, 20, 24.0),
            [
                ("Millrace", 1, 0, True), ("MillInterior", 2, 0, True), ("Orchard", 5, 0, True),
                ("OrchardCellar", 6, 2, True), ("Textures", 98, 1, False), ("BuiltIn", 99, 1, False),
            ],
        ),
        ("Vessoa.age", "Vessoa", (88, 1, 1.100000023841858), [("Study", 1, 0, True)]),
    ],
)  # fmt: skip
def test_fixture_files(name, age_name, settings, pages):
    age = tessaly.AgeFile.load(str(FIXTURES / name))
    assert (age.age_name, settings_of(age), pages_of(age)) == (age_name, settings, pages)
    assert repr(age) == f"AgeFile('{age_name}', {len(pages)} pages, prefix={settings[0]})"
    assert age.prp_filename(pages[0][0]) == f"{age_name}_District_{pages[0][0]}.prp"


@pytest.mark.parametrize(
    "file_name, age_name",
    [("Garden.age", "Garden"), ("Garden.old.age", "Garden.old"), (".age", ".age"), ("Garden", "Garden"),
     ("Jardín.age", "Jardín")],
)  # fmt: skip
def test_load_names_the_age_after_the_file(tmp_path, file_name, age_name):
    path = tmp_path / file_name
    path.write_text("Page=Forest\n", encoding="utf-8")
    assert tessaly.AgeFile.load(str(path)).age_name == age_name
    assert tessaly.AgeFile.load(path=str(path)).age_name == age_name


def test_load_keeps_undecodable_file_names(tmp_path):
    path = os.path.join(os.fsdecode(bytes(tmp_path)), os.fsdecode(b"G\xffrden.age"))
    with open(path, "w") as f:
        f.write("Page=A")
    age = tessaly.AgeFile.load(path)
    assert age.age_name == "G\udcffrden"
    assert age.prp_filename("A") == "G\udcffrden_District_A.prp"


def test_load_of_a_directory_path_ending_in_a_slash(tmp_path):
    with pytest.raises(OSError) as e:
        tessaly.AgeFile.load(str(tmp_path) + "/")
    assert e.value.args == (f"Failed to read {tmp_path}/",)


@pytest.mark.parametrize(
    ("make", "kind", "code", "note"),
    [
        (lambda d: str(d / "missing.age"), FileNotFoundError, errno.ENOENT, "no such file"),
        (lambda d: str(d), IsADirectoryError, errno.EISDIR, "is a directory"),
        (lambda d: write_bytes(d / "bad.age", b"Page=\xff\n"), OSError, None, "stream did not contain valid UTF-8"),
        (lambda d: str(d / 'it\'s "here".age'), FileNotFoundError, errno.ENOENT, "no such file"),
        (lambda d: str(d / "nul\0.age"), OSError, None, "file name contained an unexpected NUL byte"),
        (lambda d: os.fsdecode(bytes(d) + b"/\xff.age"), FileNotFoundError, errno.ENOENT, "no such file"),
    ],
    ids=["missing", "directory", "not utf-8", "quotes", "nul", "undecodable"],
)
def test_load_failures(tmp_path, make, kind, code, note):
    path = make(tmp_path)
    with pytest.raises(OSError) as e:
        tessaly.AgeFile.load(path)
    # The message stays the outermost one; the type, errno and note say why.
    assert type(e.value) is kind and e.value.args == (f"Failed to read {path}",)
    assert (e.value.errno, e.value.__notes__) == (code, [note])
    assert e.value.__cause__ is None and e.value.__context__ is None


def test_no_constructors():
    for cls in (tessaly.AgeFile, tessaly.PageEntry):
        with pytest.raises(TypeError) as e:
            cls()
        assert e.value.args == (f"No constructor defined for {cls.__name__}",)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: tessaly.AgeFile.load(), "AgeFile.load() missing 1 required positional argument: 'path'"),
        (lambda: tessaly.AgeFile.load(b"x.age"), "argument 'path': 'bytes' object cannot be converted to 'str'"),
        (lambda: tessaly.AgeFile.parse("A"), "AgeFile.parse() missing 1 required positional argument: 'content'"),
        (
            lambda: tessaly.AgeFile.parse(),
            "AgeFile.parse() missing 2 required positional arguments: 'age_name' and 'content'",
        ),
        (lambda: tessaly.AgeFile.parse(1, ""), "argument 'age_name': 'int' object cannot be converted to 'str'"),
        (
            lambda: tessaly.AgeFile.parse("A", None),
            "argument 'content': 'NoneType' object cannot be converted to 'str'",
        ),
        (
            lambda: tessaly.AgeFile.parse("A", "", ""),
            "AgeFile.parse() takes 2 positional arguments but 3 were given",
        ),
        (
            lambda: tessaly.AgeFile.parse("A", age_name="B"),
            "AgeFile.parse() got multiple values for argument 'age_name'",
        ),
        (
            lambda: tessaly.AgeFile.parse(name="A", content=""),
            "AgeFile.parse() got an unexpected keyword argument 'name'",
        ),
        (
            lambda: tessaly.AgeFile.parse("A", "").prp_filename(7),
            "argument 'page_name': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: tessaly.AgeFile.parse("A", "").prp_filename(),
            "AgeFile.prp_filename() missing 1 required positional argument: 'page_name'",
        ),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert e.value.args == (message,)


def test_parse_by_keyword():
    age = tessaly.AgeFile.parse(content="Page=A", age_name="Kw")
    assert (age.age_name, pages_of(age)) == ("Kw", [("A", 1, 0, True)])


@pytest.mark.parametrize(
    "member, signature, doc",
    [
        (tessaly.AgeFile.load, "(path)", "Load an .age file from disk."),
        (tessaly.AgeFile.parse, "(age_name, content)", "Parse .age content string."),
        (tessaly.AgeFile.prp_filename, "($self, page_name)", "Get the .prp filename for a page."),
    ],
)
def test_signatures_and_docstrings(member, signature, doc):
    assert (member.__text_signature__, member.__doc__) == (signature, doc)


def test_class_docstrings():
    assert tessaly.AgeFile.__doc__ == "Parsed .age file."
    assert tessaly.PageEntry.__doc__ is None


@pytest.mark.parametrize(
    "obj, attribute",
    [
        (tessaly.AgeFile.parse("A", "Page=B"), a)
        for a in ("age_name", "sequence_prefix", "max_capacity", "day_length", "pages")
    ]
    + [(tessaly.AgeFile.parse("A", "Page=B").pages[0], a) for a in ("name", "seq_suffix", "flags", "auto_load")],
)
def test_attributes_are_read_only(obj, attribute):
    with pytest.raises(AttributeError):
        setattr(obj, attribute, None)
