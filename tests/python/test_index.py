"""`tessaly index` and `tessaly_cli.index.index`: the rows of a generated age, runs that keep, replace,
add and remove files, labels, --verify, failures, one transaction per run, and the schema's version;
`--parquet`, the same tables row for row, one part per set, moved into place at the end, and written by
the workers of a local Dask cluster with `--scheduler`."""

import gc
import json
import os
import shutil
import sqlite3
import subprocess
import sys

import pytest

import tessaly
from tessaly_cli import page_sets
from tessaly_cli.index import IndexCounts, index, parquet, schema
from tessaly_cli.index import build as index_build
from tessaly_cli.index import rows as index_rows
from tessaly_cli.index import store as index_store
from tessaly_testing import ages, install_builder
from tessaly_testing import objects as ob
from tessaly_testing.pages import Obj, build_page

COMMAND = os.path.join(os.path.dirname(sys.executable), "tessaly")


def run(*args, cwd=None):
    return subprocess.run([COMMAND, *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=120)


def counts(read=0, kept=0, removed=0, failed=0):
    return {"read": read, "kept": kept, "removed": removed, "failed": failed}


def as_json(result: IndexCounts) -> dict[str, int]:
    return result.as_json()


@pytest.fixture
def age(tmp_path):
    return ages.write_age(tmp_path / "Kalamos")


def query(db, sql, *values):
    with sqlite3.connect(db) as connection:
        return connection.execute(sql, values).fetchall()


def canonical(db) -> dict[str, list]:
    """Every table with its ids replaced by what they stand for: a file by (label, root, path), a page by
    its file, an object row by its file and key; rows sorted. Two indexes of the same files, however
    they were numbered, are equal so."""
    connection = sqlite3.connect(db)
    files = {r[0]: r[1:4] for r in connection.execute("SELECT file_id, label, root, path FROM files")}
    pages = {r[0]: files[r[1]] for r in connection.execute("SELECT page_id, file_id FROM pages")}
    objects = {
        r[0]: (pages[r[1]], r[2], r[3], r[4], r[5])
        for r in connection.execute("SELECT object_row, page_id, class_type, object_id, name, rowid FROM objects")
    }
    ids = {"file_id": files, "page_id": pages}
    out = {}
    for table in schema.all_tables():
        rows = []
        for row in connection.execute(f'SELECT * FROM "{table.name}"'):
            named = []
            for column, value in zip(table.column_names, row, strict=True):
                if value is not None and column in ids:
                    value = ids[column][value]
                elif value is not None and column.endswith("_row"):
                    value = objects[value][:4]
                named.append(value)
            rows.append(tuple(named))
        out[table.name] = sorted(rows, key=repr)
    connection.close()
    return out


def fresh(paths, tmp_path, label=None, name="fresh.db") -> dict[str, list]:
    db = tmp_path / name
    if db.exists():
        db.unlink()
    index(paths, db, label)
    return canonical(db)


# ---- the rows


def test_an_age_folder_indexes_its_files_pages_objects_and_views(age, tmp_path):
    db = tmp_path / "kalamos.db"
    assert as_json(index([age.folder], db)) == counts(read=4)
    root = str(age.folder)
    assert query(db, "SELECT label, root, path, kind, error FROM files ORDER BY path") == [
        (None, root, "Kalamos.age", "age", None),
        (None, root, "Kalamos_District_Courtyard.prp", "page", None),
        (None, root, "Kalamos_District_Logic.prp", "page", None),
        (None, root, "Kalamos_District_Textures.prp", "page", None),
    ]
    size, mtime, sha = query(db, "SELECT size, mtime_ns, sha256 FROM files WHERE path LIKE '%Logic.prp'")[0]
    st = os.stat(age.pages["Logic"])
    assert (size, mtime) == (st.st_size, st.st_mtime_ns)
    assert sha == __import__("hashlib").sha256(age.pages["Logic"].read_bytes()).hexdigest()
    assert query(db, "SELECT age_name, page_name, location_sequence, object_count FROM pages ORDER BY page_name") == [
        ("Kalamos", "Courtyard", ages.COURTYARD, 9),
        ("Kalamos", "Logic", ages.LOGIC, 2),
        ("Kalamos", "Textures", ages.TEXTURES, 2),
    ]
    assert query(db, "SELECT age_name, sequence_prefix, max_capacity, day_length FROM ages") == [
        ("Kalamos", 1, 10, 24.0)
    ]
    assert query(
        db,
        "SELECT a.position, a.name, a.seq_suffix, p.page_name FROM age_pages a LEFT JOIN pages p USING (page_id) "
        "ORDER BY a.position",
    ) == [(0, "Courtyard", 0, "Courtyard"), (1, "Logic", 1, "Logic"), (2, "Textures", 98, "Textures")]
    page = tessaly.PrpFile.load(str(age.pages["Courtyard"]))
    expected = []
    for obj in page.objects():
        digest = __import__("hashlib").sha256(obj.data).hexdigest()
        expected.append((obj.class_type, obj.class_name, obj.object_id, obj.name, obj.data_len, digest,
                         tessaly.VIEW_CLASSES.get(obj.class_type)))  # fmt: skip
    assert (
        query(
            db,
            "SELECT class_type, class_name, object_id, o.name, size, o.sha256, view FROM objects o "
            "JOIN pages USING (page_id) WHERE page_name = 'Courtyard' ORDER BY object_row",
        )
        == expected
    )


def test_references_resolve_within_the_label_and_say_their_status(age, tmp_path):
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    rows = query(
        db,
        "SELECT s.name, r.field, r.decoded, r.name, t.name, r.status FROM refs r JOIN objects s "
        "ON s.object_row = r.source_row LEFT JOIN objects t ON t.object_row = r.target_row "
        "WHERE s.name IN ('Door', 'Fountain_Sound', 'Moss_Layer') ORDER BY r.rowid",
    )
    assert rows == [
        ("Door", "draw_interface", 1, "Door", "Door", "resolved"),
        ("Door", "sim_interface", 1, "Door_Phys", None, "external"),
        ("Door", "coord_interface", 1, "Door", "Door", "resolved"),
        ("Door", "modifiers[0]", 1, "cPythDoor", "cPythDoor", "resolved"),
        ("Door", "modifiers[2]", 1, "RespDoorOpen", "RespDoorOpen", "resolved"),
        ("Door", "scene_node", 1, "Kalamos_District_Courtyard", "Kalamos_District_Courtyard", "resolved"),
        ("Moss_Layer", "texture", 1, "moss*1#0.hsm", "moss*1#0.hsm", "resolved"),
        ("Moss_Layer", "underlay", 1, "Stone_Layer", "Stone_Layer", "resolved"),
        ("Fountain_Sound", "buffer", 1, "fountain_loop.ogg", "fountain_loop.ogg", "resolved"),
        ("Fountain_Sound", "first_reference", 1, "Footsteps", None, "external"),
    ]
    # The key columns of the views and their child tables point where the references do.
    assert query(
        db,
        "SELECT l.name, l.texture, t.name, l.underlay, u.name FROM layer l LEFT JOIN objects t "
        "ON t.object_row = l.texture_row LEFT JOIN objects u ON u.object_row = l.underlay_row ORDER BY l.name",
    ) == [("Moss_Layer", "moss*1#0.hsm", "moss*1#0.hsm", "Stone_Layer", "Stone_Layer"),
          ("Stone_Layer", "stone*1#0.hsm", "stone*1#0.hsm", None, None)]  # fmt: skip
    assert query(
        db,
        "SELECT m.position, m.name, t.class_name FROM scene_object_modifiers m LEFT JOIN objects t "
        "ON t.object_row = m.target_row ORDER BY m.position",
    ) == [(0, "cPythDoor", "plPythonFileMod"), (1, None, None), (2, "RespDoorOpen", "plResponderModifier")]
    assert query(db, "SELECT count(*) FROM scene_object WHERE key_row = object_row") == [(1,)]


def test_a_key_that_several_objects_have_resolves_to_the_first_of_them(age, tmp_path):
    moss = ages.textures()[1]
    replace_textures(age, [moss, *ages.textures(), moss])  # the moss texture's key three times
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    mosses = query(db, "SELECT object_row FROM objects WHERE name = 'moss*1#0.hsm' ORDER BY object_row")
    assert len(mosses) == 3
    assert query(
        db,
        "SELECT r.target_row, r.status, l.texture_row FROM refs r JOIN layer l ON l.object_row = r.source_row "
        "WHERE l.name = 'Moss_Layer' AND r.field = 'texture'",
    ) == [(mosses[0][0], "resolved", mosses[0][0])]


def test_references_into_a_location_that_two_pages_have_name_the_first_row_of_either(age, tmp_path):
    # A copy of the courtyard added later: its references into its own location name the first page's
    # objects, which have the lower rows, not the copy's own, whichever run read the pages.
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    shutil.copy(age.pages["Courtyard"], age.folder / "Kalamos_District_Courtyard2.prp")
    assert as_json(index([age.folder], db)) == counts(read=1, kept=4)
    assert canonical(db) == fresh([age.folder], tmp_path)
    assert query(
        db,
        "SELECT f.path, r.field, r.status, tf.path FROM refs r JOIN objects s ON s.object_row = r.source_row "
        "JOIN pages sp ON sp.page_id = s.page_id JOIN files f ON f.file_id = sp.file_id LEFT JOIN objects t "
        "ON t.object_row = r.target_row LEFT JOIN pages tp ON tp.page_id = t.page_id LEFT JOIN files tf "
        "ON tf.file_id = tp.file_id WHERE s.name = 'Moss_Layer' ORDER BY f.path, r.field",
    ) == [
        ("Kalamos_District_Courtyard.prp", "texture", "resolved", "Kalamos_District_Textures.prp"),
        ("Kalamos_District_Courtyard.prp", "underlay", "resolved", "Kalamos_District_Courtyard.prp"),
        ("Kalamos_District_Courtyard2.prp", "texture", "resolved", "Kalamos_District_Textures.prp"),
        ("Kalamos_District_Courtyard2.prp", "underlay", "resolved", "Kalamos_District_Courtyard.prp"),
    ]


def test_a_key_into_a_page_of_a_new_index_that_it_lacks_is_dangling(age, tmp_path):
    replace_textures(age, ages.textures()[:1])  # the moss texture is gone before the first run
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    stone = query(db, "SELECT object_row FROM objects WHERE name = 'stone*1#0.hsm'")[0][0]
    assert query(
        db,
        "SELECT r.status, r.target_row, l.texture_row FROM refs r JOIN layer l ON l.object_row = r.source_row "
        "WHERE r.field = 'texture' ORDER BY l.name",
    ) == [("dangling", None, None), ("resolved", stone, stone)]


def test_views_store_scalars_colours_json_counts_and_child_tables(age, tmp_path):
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    script = tessaly.PrpFile.load(str(age.pages["Logic"])).find("cPythDoor")[0].view()
    assert query(db, "SELECT name, python_file FROM python_file_mod") == [("cPythDoor", "xDoor")]
    assert query(db, "SELECT position, id, param_type, kind, value FROM python_file_mod_params ORDER BY position") == [
        (n, p.id, p.param_type, p.kind, p.value) for n, p in enumerate(script.params)
    ]
    assert query(db, "SELECT position, value FROM python_file_mod_receiver_names") == [(0, "RespDoorOpen")]
    layer = tessaly.PrpFile.load(str(age.pages["Courtyard"])).find("Stone_Layer")[0].view()
    colour = "preshade_color_r, preshade_color_g, preshade_color_b, preshade_color_a"
    assert query(db, f"SELECT {colour}, opacity, matrix FROM layer WHERE name = 'Stone_Layer'") == [
        (*layer.preshade_color, layer.opacity, None)
    ]
    texture = tessaly.PrpFile.load(str(age.pages["Textures"])).find("moss*1#0.hsm")[0].view()
    assert query(db, "SELECT width, height, num_levels, pixel_data FROM mipmap WHERE name = 'moss*1#0.hsm'") == [
        (texture.width, texture.height, texture.num_levels, len(texture.pixel_data))
    ]
    assert query(db, "SELECT name, num_states, enabled FROM responder_mod") == [("RespDoorOpen", 1, 1)]
    states = query(db, "SELECT position, state_byte_1, state_byte_2, commands FROM responder_mod_states")
    assert [s[:3] for s in states] == [(0, 1, 0)]
    commands = json.loads(states[0][3])
    assert [c["class_name"] for c in commands] == ["plNotifyMsg", "plOneShotMsg"]
    assert commands[1]["callbacks"][0]["marker"] == "DoorPush"


def test_every_attribute_of_every_view_has_a_column():
    for vt in schema.view_tables():
        names = [a for a, _ in vt.attributes]
        assert names == schema.view_attributes_of(vt.view)
    assert sorted(schema.snake_case(v) for v in schema.view_names()) == [
        "layer", "material", "mipmap", "physical_data", "python_file_mod", "responder_mod", "scene_object",
        "sound_info",
    ]  # fmt: skip


def test_an_attribute_without_a_kind_stops_the_schema(monkeypatch):
    kinds = dict(schema.ATTRIBUTE_KINDS)
    kinds["Layer"] = {k: v for k, v in kinds["Layer"].items() if k != "opacity"}
    monkeypatch.setattr(schema, "ATTRIBUTE_KINDS", kinds)
    with pytest.raises(RuntimeError, match=r"^the index has no column for Layer\.opacity$"):
        schema.view_tables()


def test_keyword_attributes_are_columns_of_their_own_name(tmp_path):
    db = tmp_path / "empty.db"
    index([], db)
    columns = [r[1] for r in query(db, "PRAGMA table_info(physical_data)")]
    assert {"group", "offset", "position", "vertices", "indices"} <= set(columns)


# ---- runs after the first


def test_a_second_run_with_nothing_changed_keeps_every_file_and_loads_nothing(age, tmp_path, monkeypatch):
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    before = canonical(db)

    def no_loading(path):
        raise AssertionError(f"loaded {path}")

    monkeypatch.setattr("tessaly_cli.page_sets.each_age", no_loading)
    assert as_json(index([age.folder], db)) == counts(kept=4)
    assert canonical(db) == before


def replace_textures(age, objects):
    path = age.pages["Textures"]
    path.write_bytes(build_page(objects, ages.AGE, "Textures", sequence_number=ages.TEXTURES))
    os.utime(path, ns=(os.stat(path).st_atime_ns, os.stat(path).st_mtime_ns + 1_000_000_000))


def test_a_changed_page_replaces_its_rows_and_references_into_it_resolve_anew(age, tmp_path):
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    replace_textures(age, ages.textures()[:1])  # the moss texture is gone
    assert as_json(index([age.folder], db)) == counts(read=1, kept=3)
    assert canonical(db) == fresh([age.folder], tmp_path)
    assert query(
        db,
        "SELECT r.status, r.target_row, l.texture_row FROM refs r JOIN layer l ON l.object_row = r.source_row "
        "WHERE r.field = 'texture' AND l.name = 'Moss_Layer'",
    ) == [("dangling", None, None)]


def courtyard_changed(change: str) -> list[Obj]:
    objects = ages.courtyard([ages.DOOR_SCRIPT, None, ages.DOOR_RESPONDER])
    moss = next(n for n, o in enumerate(objects) if o.name == "Moss_Layer")
    if change == "a name in the key index only":  # the layer's own key no longer the one the index lists
        objects[moss] = Obj("Moss_Layer2", ob.LAYER, objects[moss].data, objects[moss].object_id)
    elif change == "a layer's flags, its references the same":
        layer = ob.Layer(ages.MOSS_LAYER, texture=ages.MOSS_TEXTURE, underlay=ages.STONE_LAYER, blend_flags=4)
        objects[moss] = Obj("Moss_Layer", ob.LAYER, layer.encode(), objects[moss].object_id)
    elif change == "a layer's texture":
        layer = ob.Layer(ages.MOSS_LAYER, texture=ages.STONE_TEXTURE, underlay=ages.STONE_LAYER)
        objects[moss] = Obj("Moss_Layer", ob.LAYER, layer.encode(), objects[moss].object_id)
    elif change == "a layer's load mask in the key index only":  # its view's key no longer the listed one
        objects[moss] = Obj("Moss_Layer", ob.LAYER, objects[moss].data, objects[moss].object_id, load_mask=0x01)
    elif change == "objects fewer":
        del objects[moss]
    elif change in ("the page's location", "the page's name in its header"):
        pass  # the objects' bytes as they were
    else:  # more objects than the rows the page had
        objects.append(Obj("Moss_Layer", ob.LAYER, ob.Layer(None).encode(), 11))
        objects.append(Obj("Ivy_Layer", ob.LAYER, ob.Layer(None, texture=ages.MOSS_TEXTURE).encode(), 12))
    return objects


@pytest.mark.parametrize(
    "change",
    ["a name in the key index only", "a layer's flags, its references the same", "a layer's texture",
     "a layer's load mask in the key index only", "objects fewer", "objects more", "the page's location",
     "the page's name in its header"],
)  # fmt: skip
def test_a_page_written_over_its_old_rows_equals_a_fresh_index(age, tmp_path, change):
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    path = age.pages["Courtyard"]
    location = ages.location(5) if change == "the page's location" else ages.COURTYARD
    name = "Yard" if change == "the page's name in its header" else "Courtyard"
    path.write_bytes(build_page(courtyard_changed(change), ages.AGE, name, sequence_number=location))
    os.utime(path, ns=(os.stat(path).st_atime_ns, os.stat(path).st_mtime_ns + 1_000_000_000))
    assert as_json(index([age.folder], db)) == counts(read=1, kept=3)
    assert canonical(db) == fresh([age.folder], tmp_path)


def test_a_changed_page_builds_again_only_its_changed_objects_and_those_without_a_view(age, tmp_path, monkeypatch):
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    objects = courtyard_changed("a layer's flags, its references the same")
    path = age.pages["Courtyard"]
    path.write_bytes(build_page(objects, ages.AGE, "Courtyard", sequence_number=ages.COURTYARD))
    os.utime(path, ns=(os.stat(path).st_atime_ns, os.stat(path).st_mtime_ns + 1_000_000_000))
    built = []
    original = index_rows.object_rows

    def object_rows(out, pages, obj, row, page_id, resolve):
        built.append((obj.name, obj.class_type))
        original(out, pages, obj, row, page_id, resolve)

    monkeypatch.setattr(index_rows, "object_rows", object_rows)
    assert as_json(index([age.folder], db)) == counts(read=1, kept=3)
    viewless = [(o.name, o.class_type) for o in objects if tessaly.VIEW_CLASSES.get(o.class_type) is None]
    assert sorted(built) == sorted([("Moss_Layer", ob.LAYER), *viewless])
    monkeypatch.undo()
    assert canonical(db) == fresh([age.folder], tmp_path)


def test_added_and_removed_files_are_found_by_the_folder_times(age, tmp_path):
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    age.pages["Logic"].unlink()
    extra = age.folder / "Kalamos_District_Extra.prp"
    extra.write_bytes(build_page([Obj("Extra", ob.SCENE_NODE, ages.raw(ob.SCENE_NODE), 1)], ages.AGE, "Extra",
                                 sequence_number=ages.location(5)))  # fmt: skip
    assert as_json(index([age.folder], db)) == counts(read=1, kept=3, removed=1)
    assert canonical(db) == fresh([age.folder], tmp_path)
    assert query(db, "SELECT path FROM files WHERE kind = 'page' ORDER BY path") == [
        ("Kalamos_District_Courtyard.prp",), ("Kalamos_District_Extra.prp",), ("Kalamos_District_Textures.prp",)
    ]  # fmt: skip
    # Logic's location is no page of the label any more: the door's script lies outside it.
    assert query(db, "SELECT status FROM refs r JOIN objects o ON o.object_row = r.source_row "
                 "WHERE o.name = 'Door' AND r.field = 'modifiers[0]'") == [("external",)]  # fmt: skip
    assert query(db, "SELECT page_id FROM age_pages WHERE name = 'Logic'") == [(None,)]


def test_a_file_no_longer_in_its_root_is_removed(age, tmp_path):
    folder = tmp_path / "pages"
    folder.mkdir()
    for page in age.pages.values():
        shutil.copy(page, folder)
    db = tmp_path / "pages.db"
    assert as_json(index([folder], db)) == counts(read=3)
    (folder / age.pages["Logic"].name).unlink()
    assert as_json(index([folder], db)) == counts(kept=2, removed=1)
    assert canonical(db) == fresh([folder], tmp_path)


def test_verify_hashes_files_whose_size_and_time_were_kept(age, tmp_path):
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    path = age.pages["Courtyard"]
    st = os.stat(path)
    data = bytearray(path.read_bytes())
    node = tessaly.PrpFile.load(str(path)).find("Kalamos_District_Courtyard")[0].data
    at = data.index(node) + len(node) - 1
    data[at] ^= 0xFF  # same size, other bytes
    path.write_bytes(bytes(data))
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
    assert as_json(index([age.folder], db)) == counts(kept=4)
    assert as_json(index([age.folder], db, verify=True)) == counts(read=1, kept=3)
    assert canonical(db) == fresh([age.folder], tmp_path)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 5))  # touched only
    assert as_json(index([age.folder], db, verify=True)) == counts(kept=4)
    assert query(db, "SELECT mtime_ns FROM files WHERE path = ?", path.name) == [(st.st_mtime_ns + 5,)]


def owner_label(value):
    """The label of a canonical row's first column (a file's, page's or object's identity, or a label)."""
    while isinstance(value, tuple):
        value = value[0]
    return value


def of_label(tables, label):
    return {t: [r for r in rows if owner_label(r[0]) == label] for t, rows in tables.items()}


def test_a_label_is_a_release_and_the_same_bytes_are_read_once(age, tmp_path, monkeypatch):
    db = tmp_path / "releases.db"
    assert as_json(index([age.folder], db, label="2024-06")) == counts(read=4)
    june = fresh([age.folder], tmp_path, label="2024-06")
    replace_textures(age, ages.textures()[:1])
    built = []
    original = index_build.item_rows

    def item_rows(pages, item, resolve=None):
        built.append(item.stat.path)
        return original(pages, item, resolve)

    monkeypatch.setattr(index_build, "item_rows", item_rows)
    assert as_json(index([age.folder], db, label="2024-09")) == counts(read=1, kept=3)
    assert built == ["Kalamos_District_Textures.prp"]
    # Each label equals a fresh index of its files under that label alone, the copied files' rows too.
    tables = canonical(db)
    assert of_label(tables, "2024-06") == june
    assert of_label(tables, "2024-09") == fresh([age.folder], tmp_path, label="2024-09")
    assert query(
        db,
        "SELECT f.label, r.status FROM refs r JOIN objects o ON o.object_row = r.source_row JOIN pages "
        "USING (page_id) JOIN files f USING (file_id) WHERE o.name = 'Moss_Layer' AND r.field = 'texture' "
        "ORDER BY f.label",
    ) == [("2024-06", "resolved"), ("2024-09", "dangling")]


# ---- failures, transactions, the schema's version


def test_a_page_that_fails_has_its_error_and_the_command_exits_1(tmp_path):
    written = ages.write_age(tmp_path / "bad", problems=True)
    db = tmp_path / "bad.db"
    done = run("index", written.folder, "--db", db, "--json")
    assert (done.returncode, json.loads(done.stdout)) == (1, counts(read=9, failed=1))
    errors = query(db, "SELECT path, error FROM files WHERE error IS NOT NULL ORDER BY path")
    garden = written.folder / "Kalamos_District_Garden.prp"
    assert errors == [(garden.name, f'Failed to parse header of "{garden}" (Unsupported .prp version: 544501614 '
                       "(expected 6) at offset 0)")]  # fmt: skip
    assert done.stderr.splitlines() == [
        f"tessaly: warning: Key index of page 'Kalamos' / 'Cellar' in \"{written.pages['Cellar']}\" cut short in "
        "group 1 of 1 (class 0x0016 plDrawInterface) at offset 156: 1 of 2 keys read",
        f"tessaly: error: {errors[0][1]}",
    ]
    # A failed file is kept as any other on the next run.
    again = run("index", written.folder, "--db", db, "--json")
    assert (again.returncode, json.loads(again.stdout)["failed"]) == (0, 0)
    assert query(db, "SELECT object_name FROM (SELECT name AS object_name, error FROM objects) WHERE error "
                 "IS NOT NULL") == [("Broken_Layer",)]  # fmt: skip


def test_the_command_prints_its_counts(age, tmp_path):
    db = tmp_path / "kalamos.db"
    done = run("index", age.folder, "--db", db)
    assert (done.returncode, done.stdout, done.stderr) == (0, "4 read, 0 kept, 0 removed, 0 failed\n", "")
    done = run("index", age.folder, "--db", db, "--json")
    assert json.loads(done.stdout) == counts(kept=4)


@pytest.mark.parametrize(
    ("args", "message"),
    [
        (["--scheduler", "tcp://127.0.0.1:1", "--db", "x.db"], "--scheduler needs --parquet"),
        (["--db", "x.db", "--parquet", "out"], "argument --parquet: not allowed with argument --db"),
        ([], "one of the arguments --db --parquet is required"),
    ],
)
def test_usage_errors(age, tmp_path, args, message):
    done = run("index", age.folder, *args, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", f"tessaly: error: {message}\n")


def test_a_failing_run_leaves_the_database_as_it_was(age, tmp_path, monkeypatch):
    db = tmp_path / "kalamos.db"
    index([age.folder], db)
    before = canonical(db)
    replace_textures(age, ages.textures()[:1])
    age.pages["Logic"].unlink()

    def failing(self, label, locations, first):
        raise KeyboardInterrupt

    monkeypatch.setattr(index_store.Store, "resolve", failing)
    with pytest.raises(KeyboardInterrupt):
        index([age.folder], db)
    assert canonical(db) == before


def test_an_index_of_an_older_schema_is_rebuilt_with_a_message(age, tmp_path):
    db = tmp_path / "old.db"
    with sqlite3.connect(db) as connection:
        connection.execute("CREATE TABLE files (file_id INTEGER PRIMARY KEY, path TEXT)")
        connection.execute("INSERT INTO files VALUES (1, 'x')")
    done = run("index", age.folder, "--db", db, "--json")
    assert (done.returncode, json.loads(done.stdout)) == (0, counts(read=4))
    assert done.stderr == f"tessaly: warning: {db}: an index of an older schema (version 0), rebuilt\n"
    assert query(db, "PRAGMA user_version") == [(schema.SCHEMA_VERSION,)]
    assert canonical(db) == fresh([age.folder], tmp_path)


def test_an_index_of_a_newer_schema_is_left_alone(age, tmp_path):
    db = tmp_path / "new.db"
    with sqlite3.connect(db) as connection:
        connection.execute(f"PRAGMA user_version = {schema.SCHEMA_VERSION + 1}")
    done = run("index", age.folder, "--db", db)
    assert (done.returncode, done.stderr) == (
        1,
        f"tessaly: error: {db}: an index of a newer schema (version {schema.SCHEMA_VERSION + 1}); this is "
        f"version {schema.SCHEMA_VERSION}\n",
    )


def test_page_files_given_one_by_one_form_one_set(age, tmp_path):
    db = tmp_path / "loose.db"
    pages = [age.pages["Courtyard"], age.pages["Logic"]]
    assert as_json(index(pages, db)) == counts(read=2)
    assert query(db, "SELECT root, path FROM files ORDER BY path") == [
        (str(pages[0]), pages[0].name), (str(pages[1]), pages[1].name)
    ]  # fmt: skip
    assert query(db, "SELECT status FROM refs r JOIN objects o ON o.object_row = r.source_row "
                 "WHERE o.name = 'Door' AND r.field = 'modifiers[0]'") == [("resolved",)]  # fmt: skip
    assert as_json(index(pages, db)) == counts(kept=2)


def test_the_parallel_build_equals_the_serial_one(age, tmp_path, monkeypatch):
    serial = fresh([age.folder], tmp_path, name="serial.db")
    monkeypatch.setattr(index_build, "PARALLEL_OBJECTS", 0)
    assert fresh([age.folder], tmp_path, name="parallel.db") == serial


def test_part_databases_of_other_tables_are_copied_in_one_after_another(tmp_path):
    # Two parts with as many tables but not the same ones, copied in within one transaction: each
    # part's objects land as objects, though a table of the first part stands where they do in the second.
    parts = []
    for n, extra in [(1, ("mipmap", (1, "Tex"))), (2, ("pages", (2, 2, "Age", "Page")))]:
        rows = index_store.Rows()
        rows.add("files", (n, None, "/root", f"page{n}.prp", "page", 1, 2, None, None))
        rows.add("objects", (n, n, 7, "hsGMaterial", n, f"Object{n}", 1, None, None, None, None))
        table, values = extra
        rows.add(table, values + (None,) * (len(schema_columns(table)) - len(values)))
        parts.append(index_store.part_database(rows))
    db = tmp_path / "parts.db"
    store = index_store.Store(str(db))
    with store.transaction():
        store.prepare(lambda text: None)
        for part in parts:
            store.write(part)
    store.close()
    assert query(db, "SELECT file_id, path FROM files") == [(1, "page1.prp"), (2, "page2.prp")]
    assert query(db, "SELECT object_row, page_id, name FROM objects") == [(1, 1, "Object1"), (2, 2, "Object2")]
    assert query(db, "SELECT object_row, name FROM mipmap") == [(1, "Tex")]
    assert query(db, "SELECT page_id, file_id, page_name FROM pages") == [(2, 2, "Page")]


def schema_columns(table):
    return next(t.column_names for t in schema.all_tables() if t.name == table)


# ---- Parquet


@pytest.fixture(scope="module")
def install(tmp_path_factory):
    return install_builder.write_install(tmp_path_factory.mktemp("install") / "Install")


def paths_of(install):
    """The install age by age, and two of its pages given one by one as one more set."""
    return [install.root, install.pages["Shared_District_Props.prp"], install.pages["Pellam_District_Gate.prp"]]


def test_an_install_is_indexed_age_by_age_with_its_state_descriptors(install, tmp_path):
    db = tmp_path / "install.db"
    assert as_json(index([install.root], db)) == counts(read=10)
    assert query(db, "SELECT kind, path FROM files ORDER BY file_id") == [
        ("age", "Dat/Kalamos.age"),
        ("page", "Dat/Kalamos_District_Courtyard.prp"),
        ("page", "Dat/Kalamos_District_Logic.prp"),
        ("page", "Dat/Kalamos_District_Textures.prp"),
        ("age", "Dat/Ossery.age"),
        ("page", "Dat/Ossery_District_Commons.prp"),
        ("age", "Dat/Pellam.age"),
        ("page", "Dat/Pellam_District_Gate.prp"),
        ("page", "Dat/Shared_District_Props.prp"),  # listed by no .age file: a set of its own
        ("sdl", "SDL/Ossery.sdl"),
    ]
    assert query(db, "SELECT name, version FROM sdl_descriptors") == [("Ossery", 1)]
    assert query(db, "SELECT descriptor, position, name, var_type, count, default_value FROM sdl_variables") == [
        ("Ossery", 0, "wellOpen", "Bool", 1, "0")
    ]
    # References between ages resolve: Pellam's gate runs Kalamos' door script, Kalamos' door lies in Ossery.
    assert query(
        db,
        "SELECT s.name, r.field, t.name, tp.age_name, r.status FROM refs r JOIN objects s ON s.object_row = "
        "r.source_row JOIN objects t ON t.object_row = r.target_row JOIN pages tp ON tp.page_id = t.page_id "
        "WHERE s.name IN ('Pellam_Gate', 'Door') AND r.field IN ('modifiers[0]', 'sim_interface') ORDER BY 1",
    ) == [
        ("Door", "modifiers[0]", "cPythDoor", "Kalamos", "resolved"),
        ("Door", "sim_interface", "Door_Phys", "Ossery", "resolved"),
        ("Pellam_Gate", "modifiers[0]", "cPythDoor", "Kalamos", "resolved"),
    ]
    # And so does the key found in the bytes of Ossery's object without a view, into Kalamos.
    assert query(
        db,
        "SELECT s.name, r.field, r.decoded, t.name, r.status FROM refs r JOIN objects s ON s.object_row = "
        "r.source_row LEFT JOIN objects t ON t.object_row = r.target_row WHERE r.decoded = 0",
    ) == [("Ossery_Holder", "data[0x21]", 0, "Stone_Layer", "resolved")]
    assert query(db, "SELECT status, count(*) FROM refs GROUP BY 1") == [("resolved", 28)]
    assert as_json(index([install.root], db)) == counts(kept=10)


def as_database(folder, db):
    """The dataset's tables in an SQLite file, for `canonical` to compare."""
    pyarrow_parquet = pytest.importorskip("pyarrow.parquet")
    connection = sqlite3.connect(db)
    for statement in schema.create_statements():
        connection.execute(statement)
    for table in parquet.tables():
        rows = pyarrow_parquet.read_table(os.path.join(folder, table.name)).to_pylist()
        marks = ", ".join("?" * len(table.columns))
        connection.executemany(f'INSERT INTO "{table.name}" VALUES ({marks})',
                               [tuple(r[c] for c in table.column_names) for r in rows])  # fmt: skip
    connection.commit()
    connection.close()
    return canonical(db)


def without_folders(tables):
    return {t: rows for t, rows in tables.items() if t != "folders"}


def test_a_page_changed_in_one_age_of_an_install_loads_that_age_alone(tmp_path, monkeypatch):
    written = install_builder.write_install(tmp_path / "Install")
    db = tmp_path / "install.db"
    index([written.root], db)
    page = written.pages["Ossery_District_Commons.prp"]
    page.write_bytes(
        build_page(install_builder.commons()[:2], "Ossery", "Commons", sequence_number=install_builder.COMMONS)
    )
    extra = written.dat / "Extra_District_Props.prp"
    extra.write_bytes(build_page(install_builder.props(), "Extra", "Props", sequence_number=install_builder.SHARED + 1))
    loaded = []
    original = page_sets.install_set
    monkeypatch.setattr(page_sets, "install_set", lambda install, n: loaded.append(n) or original(install, n))
    assert as_json(index([written.root], db)) == counts(read=2, kept=9)
    # Ossery, the pages no .age file lists, then Kalamos again: keys came and went, and the references
    # found in its kept pages' objects without a view are found anew.
    assert loaded == [1, None, 0]
    monkeypatch.undo()
    assert canonical(db) == fresh([written.root], tmp_path)


def test_each_age_of_an_install_is_let_go_of_before_the_next_loads(install, tmp_path, monkeypatch):
    """Only one age's pages are in memory at a time: what still refers to the earlier ages' pages
    when each set is loaded, beside the list that keeps them here."""
    earlier: list[tessaly.PrpFile] = []
    holders: list[list[str]] = []
    original = page_sets.install_set

    def install_set(install, n):
        gc.collect()
        holders.append([type(r).__name__ for page in earlier for r in gc.get_referrers(page) if r is not earlier])
        loaded = original(install, n)
        earlier.extend(loaded.pages)
        return loaded

    monkeypatch.setattr(page_sets, "install_set", install_set)
    assert as_json(index([install.root], tmp_path / "install.db")) == counts(read=10)
    assert holders == [[], [], [], []]  # before Kalamos, Ossery, Pellam and the pages no .age file lists


def kalamos_courtyard(change: str) -> list[Obj]:
    objects = ages.courtyard([ages.DOOR_SCRIPT, None, ages.DOOR_RESPONDER])
    stone = next(n for n, o in enumerate(objects) if o.name == "Stone_Layer")
    if change == "a key that bytes of a kept page name, added":  # the key Ossery's holder holds in vain
        objects.append(Obj("Nobody", ob.LAYER, ob.Layer(None).encode(), 99))
    elif change == "a key that bytes of a kept page name, renamed":  # the stone layer the holder holds
        objects[stone] = Obj("Stone_Layer2", ob.LAYER, objects[stone].data, objects[stone].object_id)
    else:  # the stone layer's flags: other bytes, the same keys
        layer = ob.Layer(ages.STONE_LAYER, blend_flags=4)
        objects[stone] = Obj("Stone_Layer", ob.LAYER, layer.encode(), objects[stone].object_id)
    return objects


@pytest.mark.parametrize(
    ("change", "loaded_again"),
    [("a key that bytes of a kept page name, added", [0, 1]),
     ("a key that bytes of a kept page name, renamed", [0, 1]),
     ("other bytes, the same keys", [0])],
)  # fmt: skip
def test_found_references_of_kept_pages_follow_the_keys_of_other_pages(tmp_path, monkeypatch, change, loaded_again):
    # Ossery's holder, a kept page's object without a view, names Kalamos' keys in its bytes: whether a
    # run of them is a reference depends on the keys of the Courtyard, which changes.
    written = install_builder.write_install(tmp_path / "Install")
    db = tmp_path / "install.db"
    index([written.root], db)
    page = written.pages["Kalamos_District_Courtyard.prp"]
    page.write_bytes(build_page(kalamos_courtyard(change), ages.AGE, "Courtyard", sequence_number=ages.COURTYARD))
    os.utime(page, ns=(os.stat(page).st_atime_ns, os.stat(page).st_mtime_ns + 1_000_000_000))
    loaded = []
    original = page_sets.install_set
    monkeypatch.setattr(page_sets, "install_set", lambda install, n: loaded.append(n) or original(install, n))
    assert as_json(index([written.root], db)) == counts(read=1, kept=9)
    # Kalamos, then again the ages whose kept pages hold objects without a view.
    assert loaded == loaded_again
    monkeypatch.undo()
    assert canonical(db) == fresh([written.root], tmp_path)


def test_found_references_of_kept_page_files_given_one_by_one_follow_the_keys_too(tmp_path):
    written = install_builder.write_install(tmp_path / "Install")
    paths = [written.pages["Ossery_District_Commons.prp"], written.pages["Kalamos_District_Courtyard.prp"]]
    db = tmp_path / "loose.db"
    index(paths, db)
    change = "a key that bytes of a kept page name, added"
    paths[1].write_bytes(build_page(kalamos_courtyard(change), ages.AGE, "Courtyard", sequence_number=ages.COURTYARD))
    os.utime(paths[1], ns=(os.stat(paths[1]).st_atime_ns, os.stat(paths[1]).st_mtime_ns + 1_000_000_000))
    assert as_json(index(paths, db)) == counts(read=1, kept=1)
    assert canonical(db) == fresh(paths, tmp_path)


@pytest.mark.threads  # pyarrow's outlive the test
def test_the_dataset_equals_the_sqlite_index(install, tmp_path):
    pytest.importorskip("pyarrow")
    index(paths_of(install), tmp_path / "index.db", "r1")
    expected = without_folders(canonical(tmp_path / "index.db"))
    done = run("index", *paths_of(install), "--parquet", tmp_path / "set", "--label", "r1", "--json")
    assert (done.returncode, done.stderr) == (0, "")
    assert json.loads(done.stdout) == counts(read=len(expected["files"]))
    assert sorted(os.listdir(tmp_path / "set")) == sorted(t.name for t in parquet.tables())
    # Kalamos, Ossery, Pellam, the pages no .age file lists, the .sdl files, the pages given one by one.
    assert sorted(os.listdir(tmp_path / "set" / "objects")) == [f"part-0000{n}.parquet" for n in range(6)]
    assert without_folders(as_database(tmp_path / "set", tmp_path / "back.db")) == expected
    # References between the install's ages resolve, as in the SQLite index.
    assert ("resolved",) in [r[-1:] for r in expected["refs"]]


@pytest.mark.threads  # pyarrow's outlive the test
def test_a_second_dataset_replaces_the_first_whole(install, tmp_path):
    pyarrow_parquet = pytest.importorskip("pyarrow.parquet")
    folder = tmp_path / "set"
    assert run("index", install.dat, "--parquet", folder).returncode == 0
    (folder / "stale").mkdir()
    assert run("index", install.pages["Shared_District_Props.prp"], "--parquet", folder).returncode == 0
    assert "stale" not in os.listdir(folder)
    assert pyarrow_parquet.read_table(folder / "files").column("path").to_pylist() == ["Shared_District_Props.prp"]
    assert [n for n in os.listdir(tmp_path) if n != "set"] == []


@pytest.mark.threads  # pyarrow's outlive the test
def test_a_failing_run_leaves_the_old_dataset(install, tmp_path, monkeypatch):
    pytest.importorskip("pyarrow")
    folder = tmp_path / "set"
    parquet.write_dataset([install.dat], str(folder))
    before = sorted(os.listdir(folder / "objects"))

    def failing(part, keys, folder):
        raise KeyboardInterrupt

    monkeypatch.setattr(parquet, "write_part", failing)
    with pytest.raises(KeyboardInterrupt):
        parquet.write_dataset([install.pages["Shared_District_Props.prp"]], str(folder))
    assert sorted(os.listdir(folder / "objects")) == before
    assert os.listdir(tmp_path) == ["set"]


@pytest.fixture(scope="module")
def dask_cluster():
    pytest.importorskip("pyarrow")
    distributed = pytest.importorskip("dask.distributed")
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None
    ) as cluster:  # fmt: skip
        yield cluster


@pytest.mark.dask
@pytest.mark.threads
@pytest.mark.timeout(180)
def test_on_a_dask_cluster_the_workers_write_the_same_dataset(install, tmp_path, dask_cluster):
    local = tmp_path / "local"
    parquet.write_dataset(paths_of(install), str(local), "r1")
    done = run("index", *paths_of(install), "--parquet", tmp_path / "cluster", "--label", "r1",
               "--scheduler", dask_cluster.scheduler_address)  # fmt: skip
    assert (done.returncode, done.stderr) == (0, "")
    assert as_database(tmp_path / "cluster", tmp_path / "cluster.db") == as_database(local, tmp_path / "local.db")
