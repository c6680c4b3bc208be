import errno
import os

import pytest

import tessaly
from tessaly_testing.packing import safe_string, u32
from tessaly_testing.pages import Group, Key, Obj, build_page, header, header_length, page_with_groups

SCENE, MATERIAL = 0x0001, 0x0007


def well_formed() -> bytes:
    return build_page(
        [
            Obj("Door", SCENE, b"\x01\x00door"),
            Obj("Stone", MATERIAL, b"\x07\x00stone", load_mask=0x12),
            Obj("Door", SCENE, b"\x01\x00clone", clone_id=3, clone_player_id=77),
            Obj("Kürbis", 0x0150, b""),
        ],
        checksum=0xDEADBEEF,
    )


def test_round_trip_is_byte_identical(tmp_path):
    data = well_formed()
    page = tessaly.PrpFile.from_bytes(data)
    assert page.to_bytes() == data
    path = tmp_path / "out.prp"
    assert page.save(str(path)) is None
    assert path.read_bytes() == data
    assert tessaly.PrpFile.load(path=str(path)).to_bytes() == data
    path.write_bytes(b"x" * 100000)  # an existing file is replaced whole
    page.save(path=str(path))
    assert path.read_bytes() == data


def test_what_is_written_again_rather_than_copied():
    plain_age = safe_string("Alpha", plain=True)
    data = build_page([Obj("Door", SCENE, b"\x01\x00")], trailing=b"junk")
    data = data[:10] + plain_age + data[10 + len(plain_age) :]
    out = tessaly.PrpFile.from_bytes(data).to_bytes()
    # Same text, now complemented; the bytes after the key index are gone.
    assert out == data[:10] + safe_string("Alpha") + data[10 + len(plain_age) : -4]


def test_zero_groups():
    data = build_page([])
    assert data.endswith(u32(0))
    assert tessaly.PrpFile.from_bytes(data).to_bytes() == data


def test_contents_byte_is_derived_from_the_fields():
    region = b"\x01\x00"
    loose = [
        Key("a", SCENE, contents=0x03),  # declares a mask and clone ids that are the defaults
        Key("b", SCENE, contents=0xFC),  # only unknown bits
        Key("c", SCENE, load_mask=0x05, contents=0x02),
        Key("d", SCENE, clone_id=1, contents=0x01),
    ]
    written = tessaly.PrpFile.from_bytes(page_with_groups([Group(SCENE, loose)], region)).to_bytes()
    tight = [Key("a", SCENE), Key("b", SCENE), Key("c", SCENE, load_mask=0x05), Key("d", SCENE, clone_id=1)]
    assert written == page_with_groups([Group(SCENE, tight)], region)
    assert [len(k.encode()) for k in tight] == [21 + 3, 21 + 3, 22 + 3, 29 + 3]


def test_group_keeps_its_flags_and_gets_exact_lengths():
    groups = [
        Group(SCENE, [Key("a", SCENE), Key("b", SCENE)], flags=0x5A, surplus=b"surplus"),
        Group(MATERIAL, [], flags=1),  # empty group: length 5
    ]
    written = tessaly.PrpFile.from_bytes(page_with_groups(groups)).to_bytes()
    groups[0].surplus = b""
    assert written == page_with_groups(groups)
    assert written.endswith(b"\x07\x00" + u32(5) + b"\x01" + u32(0))


def test_groups_sharing_a_class_type_keep_their_own_keys():
    groups = [
        Group(SCENE, [Key("a", SCENE)]),
        Group(MATERIAL, [Key("m", MATERIAL), Key("stray", 0x0150)]),
        Group(SCENE, [Key("b", SCENE)]),
    ]
    data = page_with_groups(groups)
    page = tessaly.PrpFile.from_bytes(data)
    assert page.to_bytes() == data
    assert [o.name for o in tessaly.PrpFile.from_bytes(page.to_bytes())] == ["a", "m", "stray", "b"]


def test_key_counts_follow_the_keys_read():
    groups = [Group(SCENE, [Key("a", SCENE)], key_count=5)]  # claims more keys than it holds
    written = tessaly.PrpFile.from_bytes(page_with_groups(groups)).to_bytes()
    groups[0].key_count = None
    assert written == page_with_groups(groups)


def test_data_start_beyond_the_page_writes_no_data_region():
    body = u32(0)
    head = header(data_start=1000, index_start=header_length())
    out = tessaly.PrpFile.from_bytes(head + body).to_bytes()
    assert out == head + body


def test_data_start_zero_writes_the_loaded_bytes_after_the_header():
    head_len = len(header(data_start=0, index_start=0))
    region = b"\x01\x00objectbytes"
    index = u32(1) + Group(SCENE, [Key("o", SCENE, data_offset=head_len, data_len=len(region))]).encode()
    data = header(data_start=0, index_start=head_len + len(region)) + region + index
    page = tessaly.PrpFile.from_bytes(data)
    assert page.to_bytes() == data
    assert page.objects()[0].data == region


def test_padding_up_to_data_start():
    base = build_page([Obj("a", SCENE, b"\x01\x00")])
    head_len = header_length(class_versions=[(1, 5), (7, 2)])
    pad = 5
    index_start = tessaly.PrpFile.from_bytes(base).header.index_start + pad
    data = bytearray(header(data_start=head_len + pad, index_start=index_start, class_versions=[(1, 5), (7, 2)]))
    data += b"\0" * pad + base[head_len:]
    data[-8:-4] = u32(head_len + pad)  # the key's offset moves with its bytes
    page = tessaly.PrpFile.from_bytes(bytes(data))
    assert page.to_bytes() == bytes(data)
    assert page.objects()[0].data == b"\x01\x00"


@pytest.mark.parametrize(
    "make, message",
    [
        # Header longer than data_start: the region would start before the stored offset.
        (lambda: header(data_start=10, index_start=header_length()) + u32(0),
         f"Page header re-encodes to {header_length()} bytes, past its data start 10"),
        (lambda: header(data_start=header_length() + 4, index_start=header_length()) + u32(0) * 2,
         f"Page data start {header_length() + 4} lies past its index start {header_length()}"),
        # A plain name with a trailing zero shrinks by one byte when written again.
        (lambda: header(data_start=0, index_start=len(header(data_start=0, index_start=0)) + 1,
                        age_bytes=safe_string(b"Alpha\0", plain=True)) + u32(0),
         "Page header re-encodes to 37 bytes, not the 38 bytes its objects follow"),
        (lambda: header(data_start=0, index_start=29),  # the group count is the stored data_start, 0
         "Page index start 29 lies inside its header of 37 bytes"),
        # Each ill-formed byte becomes a three-byte replacement character: 4095 bytes grow past the limit.
        (lambda: page_with_groups(
            [Group(SCENE, [Key("", SCENE, stored_name=safe_string(b"\xff" * 4095, plain=True))])]
        ),
         "Text of 12285 bytes is too long for a safe string (at most 4095)"),
    ],
)  # fmt: skip
def test_pages_that_cannot_be_written_faithfully_are_refused(tmp_path, make, message):
    page = tessaly.PrpFile.from_bytes(make())
    with pytest.raises(OSError) as e:
        page.to_bytes()
    assert type(e.value) is tessaly.PageError and e.value.args == (message,)
    target = tmp_path / "refused.prp"
    with pytest.raises(OSError) as e:
        page.save(str(target))
    assert e.value.args == (message,) and not target.exists()


def test_save_errors(tmp_path):
    page = tessaly.PrpFile.from_bytes(well_formed())
    missing = tmp_path / "no" / "such" / "dir.prp"
    with pytest.raises(OSError) as e:
        page.save(str(missing))
    assert type(e.value) is tessaly.PageNotFoundError and e.value.args == (f'Failed to write "{missing}"',)
    assert (e.value.errno, e.value.__notes__) == (errno.ENOENT, ["no such file"])
    with pytest.raises(OSError) as e:
        page.save("")
    assert e.value.args == ('Failed to write ""',)
    with pytest.raises(TypeError) as e:
        page.save(os.fspath(tmp_path).encode())
    assert e.value.args == ("argument 'path': 'bytes' object cannot be converted to 'str'",)
    with pytest.raises(TypeError) as e:
        page.save()
    assert e.value.args == ("PrpFile.save() missing 1 required positional argument: 'path'",)
    with pytest.raises(TypeError) as e:
        page.to_bytes(1)
    assert e.value.args == ("PrpFile.to_bytes() takes no arguments (1 given)",)
