"""Any text given to the ".age" and ".sdl" readers, and any bytes in their
files, give the result that the plain-Python models in text_models give, or
the OSError of an unreadable file; nothing else happens."""

import os
import tempfile

from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

import tessaly
from tessaly_testing import text_models as model
from tessaly_testing.floats import same_float

WHITE = ["\t", " ", "\v", "\f", "\r", "\x85", "\xa0", "\u2003", "\u2028", "\u3000", "\x1c", "\u200b"]
NUMBERS = [
    "0", "1", "+5", "-5", "255", "256", "4294967295", "4294967296", "2147483648", "-2147483649", "007",
    "1.5", ".5", "5.", "1e3", "1E-3", "e5", "1e", "inf", "-Infinity", "NaN", "1e39", "1e-50", "0x10", "", "-",
]  # fmt: skip
AGE_KEYS = ["Page", "DayLength", "MaxCapacity", "SequencePrefix", "StartDateTime", "daylength", "#Page", "[Page", "X"]
TYPE_WORDS = ["INT", "int", "\u0131nt", "plKey", "STRING32", "AgeTimeOfDay", "STATEDESC", "$nested", "\ufb05RING32"]
NAME_TOKENS = ["x", "x[1]", "x[]", "x[", "x[3][4]", "y[\u00e9", "[2]", "z[+2]", "z[-2]", "w[5\u20ac"]
OPTIONS = ["DEFAULT=", "DEFAULT=7", "DEFAULT=(1,2)", "DEFAULTOPTION=VAULT", "DISPLAYOPTION=red", "#", "default=3"]
LINE_ENDS = ["\n", "\r\n", "\r"]

white = st.lists(st.sampled_from(WHITE), max_size=2).map("".join)
gap = st.lists(st.sampled_from(WHITE), min_size=1, max_size=2).map("".join)
atom = st.one_of(st.sampled_from(NUMBERS), st.text(max_size=3))


def joined(*parts):
    return st.tuples(*parts).map("".join)


def text_of(line):
    """Lines joined by line ends of every kind."""
    return st.lists(joined(line, st.sampled_from(LINE_ENDS)), max_size=12).map("".join)


age_value = st.lists(joined(white, atom, white), min_size=1, max_size=4).map(",".join)
age_line = st.one_of(
    joined(white, st.sampled_from(AGE_KEYS), white, st.sampled_from(["=", "", "=="]), white, age_value, white),
    st.text(max_size=8),
)
sdl_line = st.one_of(
    joined(white, st.sampled_from(["STATEDESC", "STATEDESCRIPTOR", "statedesc"]), gap,
           st.sampled_from(["Door", "Lamp", ""]), white),
    joined(white, st.sampled_from(["{", "}", "} #", "#"]), white),
    joined(white, st.just("VERSION"), gap, atom, white),
    joined(white, st.sampled_from(["VAR", "var"]), gap, st.sampled_from(TYPE_WORDS), gap, st.sampled_from(NAME_TOKENS),
           st.lists(joined(gap, st.sampled_from(OPTIONS)), max_size=3).map("".join), white),
    st.text(max_size=8),
)  # fmt: skip


def check_age(age, content):
    expected = model.parse_age(content)
    assert [(p.name, p.seq_suffix, p.flags, p.auto_load) for p in age.pages] == [
        (name, suffix, flags, flags & 1 == 0) for name, suffix, flags in expected.pages
    ]
    assert (age.max_capacity, age.sequence_prefix) == (expected.max_capacity, expected.sequence_prefix)
    assert same_float(age.day_length, expected.day_length), (age.day_length, expected.day_length)


def check_sdl(sdl, count, content):
    expected = model.parse_sdl(content)
    assert count == len(expected) == len(sdl)
    by_name = {}
    for name, version, variables in expected:
        by_name.setdefault(name, []).append((version, variables))
    for name, entries in by_name.items():
        newest = max(v for v, _ in entries)
        found = sdl.find(name, 0)
        assert (found.name, found.version) == (name, newest)
        expected_vars = [variables for v, variables in entries if v == newest][-1]
        assert [(v.name, v.var_type, v.count, v.default_value) for v in found.variables] == expected_vars
        assert repr(found) == f"SdlDescriptor('{name}', v{newest}, {len(expected_vars)} vars)"


@settings(max_examples=200, deadline=None)
@given(st.one_of(text_of(age_line), st.text(st.characters(blacklist_categories=()))))
@example("Page=A,5\nPage=B\nPage=C,2,1\nDayLength=30.5\nMaxCapacity=-5\nSequencePrefix=+3")
@example("DayLength=16777217\nPage=\ud800,1,2")
@example("DayLength=340282356779733661637539395458142568448\nPage=A,00000000000000000000000000000000000009")
@example("DayLength=340282356779733661637539395458142568447")
def test_age_text_matches_the_model(content):
    check_age(tessaly.AgeFile.parse("Any", content), content)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.one_of(text_of(age_line).map(str.encode), st.binary(max_size=200)))
def test_age_file_bytes(tmp_path, data):
    path = os.path.join(tmp_path, "Any.age")
    with open(path, "wb") as f:
        f.write(data)
    try:
        content = data.decode("utf-8")
    except UnicodeDecodeError:
        content = None
    try:
        age = tessaly.AgeFile.load(path)
    except OSError as e:
        assert content is None and e.args == (f"Failed to read {path}",)
        return
    assert content is not None and age.age_name == "Any"
    check_age(age, content)


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.one_of(text_of(sdl_line).map(str.encode), st.text().map(str.encode), st.binary(max_size=200)))
@example(data=b"STATEDESC Door\n{\nVERSION 3\nVAR BOOL open[1] DEFAULT=false\nVAR INT code[4]\n}\n")
@example(data="STATEDESC A\n VAR \u0131nt x[\u00e9\n VAR INT y[5\u00e9 DEFAULT=1\n}\n".encode())
def test_sdl_file_bytes(tmp_path, data):
    with tempfile.NamedTemporaryFile(dir=tmp_path, suffix=".sdl", delete=False) as f:
        f.write(data)
    try:
        content = data.decode("utf-8")
    except UnicodeDecodeError:
        content = None
    sdl = tessaly.SdlFile()
    try:
        count = sdl.load_file(f.name)
    except OSError as e:
        assert content is None and e.args == (f"Failed to read {f.name}",) and len(sdl) == 0
        return
    assert content is not None
    check_sdl(sdl, count, content)
