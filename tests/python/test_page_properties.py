"""Properties over generated pages: well-formed pages round-trip, and any
mutation or truncation ends in a page or an OSError."""

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tessaly
from tessaly_testing.pages import Obj, build_page

# A stored name's final zero byte is dropped on reading, so such names cannot round-trip.
names = st.text(st.characters(codec="utf-8", exclude_categories=["Cs"]), max_size=12).filter(
    lambda s: not s.endswith("\0")
)
objects = st.lists(
    st.builds(
        Obj,
        name=names,
        class_type=st.sampled_from([0x0001, 0x0004, 0x0007, 0x004C, 0x0150, 0x0500]),
        data=st.binary(max_size=24),
        object_id=st.integers(1, 2**32 - 1),
        load_mask=st.sampled_from([0xFF, 0x00, 0x12]),
        clone_id=st.sampled_from([0, 1, 0xFFFF]),
        clone_player_id=st.sampled_from([0, 7]),
    ),
    max_size=8,
)


@settings(max_examples=200, deadline=None)
@given(objects, names, names)
def test_generated_pages_round_trip(objs, age, page_name):
    data = build_page(objs, age, page_name)
    page = tessaly.PrpFile.from_bytes(data)
    assert (page.age_name, page.page_name, len(page)) == (age, page_name, len(objs))
    assert page.to_bytes() == data
    by_name = sorted((o.name, o.class_type, o.data) for o in page)
    assert by_name == sorted((o.name, o.class_type, o.data) for o in objs)


def exercise(data: bytes) -> None:
    try:
        page = tessaly.PrpFile.from_bytes(data)
    except OSError:
        return
    for obj in page:
        assert obj.data is None or len(obj.data) == obj.data_len
        repr(obj)
    page.count_by_type()
    try:
        out = page.to_bytes()
    except OSError:
        return
    if page.header.data_start > len(data):
        return  # written without its data region, as stored offsets say nothing about it
    again = tessaly.PrpFile.from_bytes(out)
    # A text ending in NUL is written as it is, and reading drops a final zero byte again.
    shorten = lambda name: name[:-1] if name.endswith("\0") else name  # noqa: E731
    assert [(o.name, o.class_type, o.object_id) for o in again] == [
        (shorten(o.name), o.class_type, o.object_id) for o in page
    ]
    texts = [page.age_name, page.page_name] + [o.name for o in page]
    if not any(t.endswith("\0") for t in texts):
        assert again.to_bytes() == out


@st.composite
def mutated_pages(draw):
    data = bytearray(build_page(draw(objects), draw(names), draw(names)))
    for _ in range(draw(st.integers(0, 6))):
        if not data:
            break
        at = draw(st.integers(0, len(data) - 1))
        data[at] = draw(st.integers(0, 255))
    cut = draw(st.integers(0, len(data)))
    return bytes(data[:cut]) if draw(st.booleans()) else bytes(data)


@settings(max_examples=500, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(mutated_pages())
def test_mutated_and_truncated_pages_never_crash(data):
    exercise(data)


@settings(max_examples=300, deadline=None)
@given(st.binary(max_size=200))
def test_arbitrary_bytes_never_crash(data):
    exercise(b"\x06\x00\x00\x00" + data)
