"""The index's schema, in one place: the tables, their columns, their indexes and the version kept in
`PRAGMA user_version`. The SQLite store and the Parquet writer both build their tables from here, and
the docs page "Query an install" describes it; a change of any table is a new SCHEMA_VERSION.

The view tables follow the module: which views there are is `tessaly.VIEW_CLASSES`, their attributes
those their types declare, in that order (`tessaly_display.attributes.view_attributes`). What this
module adds is how each attribute is stored (ATTRIBUTE_KINDS); an attribute it has no kind for is an
error at once, so a new attribute of a view cannot slip past the schema."""

from __future__ import annotations

import re
from dataclasses import dataclass, field

import tessaly
from tessaly_display.attributes import type_attributes

SCHEMA_VERSION = 1

# How an attribute is stored:
#   int, real, text, bool  one column of that type, named after the attribute
#   key                    the key's name in <attribute>, its target's object_row in <attribute>_row
#   colour                 four REAL columns <attribute>_r, _g, _b, _a
#   json                   the value as JSON text (short lists of numbers: a position, a matrix)
#   count                  a buffer's count in <attribute>: bytes for bytes, items of the first axis for arrays
#   texts                  a child table <view>_<attribute>(object_row, position, value)
#   keys                   a child table <view>_<attribute>(object_row, position, name, target_row)
#   params, states         a child table of records (RECORD_COLUMNS)
ATTRIBUTE_KINDS: dict[str, dict[str, str]] = {
    "SceneObject": {
        "name": "text", "draw_interface_names": "texts", "coord_interface_name": "text",
        "modifier_names": "texts", "key": "key", "draw_interface": "key", "sim_interface": "key",
        "coord_interface": "key", "audio_interface": "key", "generic_interfaces": "keys", "modifiers": "keys",
        "scene_node": "key",
    },
    "Mipmap": {
        "name": "text", "width": "int", "height": "int", "num_levels": "int", "compression_type": "int",
        "dxt_type": "int", "total_size": "int", "pixel_data": "count", "key": "key",
    },
    "Material": {"layer_names": "texts", "key": "key", "layers": "keys"},
    "Layer": {
        "name": "text", "texture_name": "text", "blend_flags": "int", "shade_flags": "int", "misc_flags": "int",
        "z_flags": "int", "uv_channel": "int", "opacity": "real", "preshade_color": "colour",
        "runtime_color": "colour", "ambient_color": "colour", "specular_color": "colour", "key": "key",
        "texture": "key", "matrix": "json", "uv_source": "int", "clamp_flags": "int", "underlay": "key",
        "lod_bias": "real", "specular_power": "real",
    },
    "PythonFileMod": {
        "name": "text", "python_file": "text", "receiver_names": "texts", "params": "params", "key": "key",
        "receivers": "keys",
    },
    "ResponderMod": {
        "name": "text", "num_states": "int", "cur_state": "int", "enabled": "bool", "key": "key",
        "states": "states",
    },
    "PhysicalData": {
        "name": "text", "mass": "real", "friction": "real", "restitution": "real", "group": "text",
        "bounds_type": "text", "num_verts": "int", "num_faces": "int", "key": "key", "flags32": "int",
        "flags16": "int", "position": "json", "rotation": "json", "radius": "real", "extents": "json",
        "offset": "json", "vertices": "count", "indices": "count",
    },
    "SoundInfo": {
        "name": "text", "sound_file": "text", "volume": "real", "is_3d": "bool", "auto_start": "bool",
        "looping": "bool", "min_distance": "real", "max_distance": "real", "key": "key", "buffer": "key",
        "first_reference": "key",
    },
}  # fmt: skip

SQL_TYPES = {"int": "INTEGER", "real": "REAL", "text": "TEXT", "bool": "INTEGER", "json": "TEXT", "count": "INTEGER"}

# The columns of the record child tables after (object_row, position): each the record's attribute of
# that name; a responder state's commands, lists of messages with their own lists, as JSON text.
RECORD_COLUMNS: dict[str, list[tuple[str, str]]] = {
    "params": [("id", "INTEGER"), ("param_type", "TEXT"), ("kind", "TEXT"), ("value", "TEXT")],
    "states": [("state_byte_1", "INTEGER"), ("state_byte_2", "INTEGER"), ("commands", "TEXT")],
}


@dataclass(frozen=True)
class Table:
    name: str
    columns: list[tuple[str, str]]  # (name, SQL type), in order
    indexes: list[tuple[str, ...]] = field(default_factory=list)

    @property
    def column_names(self) -> list[str]:
        return [c for c, _ in self.columns]


# The tables every index has, whatever the views.
BASE_TABLES = [
    Table(
        "files",
        [("file_id", "INTEGER PRIMARY KEY"), ("label", "TEXT"), ("root", "TEXT NOT NULL"), ("path", "TEXT NOT NULL"),
         ("kind", "TEXT NOT NULL"), ("size", "INTEGER"), ("mtime_ns", "INTEGER"), ("sha256", "TEXT"),
         ("error", "TEXT")],
        [("label", "root", "path"), ("sha256",)],
    ),
    Table(
        "pages",
        [("page_id", "INTEGER PRIMARY KEY"), ("file_id", "INTEGER NOT NULL"), ("age_name", "TEXT"),
         ("page_name", "TEXT"), ("location_sequence", "INTEGER"), ("location_flags", "INTEGER"),
         ("version", "INTEGER"), ("major_version", "INTEGER"), ("checksum", "INTEGER"), ("object_count", "INTEGER")],
        [("file_id",), ("age_name", "page_name"), ("location_sequence",)],
    ),
    Table(
        "objects",
        [("object_row", "INTEGER PRIMARY KEY"), ("page_id", "INTEGER NOT NULL"), ("class_type", "INTEGER"),
         ("class_name", "TEXT"), ("object_id", "INTEGER"), ("name", "TEXT"), ("size", "INTEGER"),
         ("sha256", "TEXT"), ("view", "TEXT"), ("error", "TEXT"), ("error_offset", "INTEGER")],
        [("page_id",), ("name",), ("class_type", "object_id"), ("class_name",), ("sha256",), ("view",)],
    ),
    Table(
        "refs",
        [("source_row", "INTEGER NOT NULL"), ("field", "TEXT"), ("decoded", "INTEGER"),
         ("location_sequence", "INTEGER"), ("class_type", "INTEGER"), ("object_id", "INTEGER"), ("name", "TEXT"),
         ("target_row", "INTEGER"), ("status", "TEXT")],
        [("source_row", "field"), ("target_row",), ("name",), ("class_type",), ("location_sequence",)],
    ),
    Table(
        "ages",
        [("file_id", "INTEGER NOT NULL"), ("age_name", "TEXT"), ("sequence_prefix", "INTEGER"),
         ("max_capacity", "INTEGER"), ("day_length", "REAL")],
        [("file_id",), ("age_name",)],
    ),
    Table(
        "age_pages",
        [("file_id", "INTEGER NOT NULL"), ("position", "INTEGER"), ("name", "TEXT"), ("seq_suffix", "INTEGER"),
         ("flags", "INTEGER"), ("page_id", "INTEGER")],
        [("file_id",), ("name",), ("page_id",)],
    ),
    Table(
        "sdl_descriptors",
        [("file_id", "INTEGER NOT NULL"), ("name", "TEXT"), ("version", "INTEGER")],
        [("file_id",), ("name",)],
    ),
    Table(
        "sdl_variables",
        [("file_id", "INTEGER NOT NULL"), ("descriptor", "TEXT"), ("version", "INTEGER"), ("position", "INTEGER"),
         ("name", "TEXT"), ("var_type", "TEXT"), ("count", "INTEGER"), ("default_value", "TEXT")],
        [("file_id",), ("descriptor", "version"), ("name",)],
    ),
    # What the quick check of a PATH compares besides its files: the modification times of its folders,
    # which change when a file is added, removed or renamed in them.
    Table(
        "folders",
        [("label", "TEXT"), ("root", "TEXT NOT NULL"), ("path", "TEXT NOT NULL"), ("mtime_ns", "INTEGER")],
        [("label", "root")],
    ),
]  # fmt: skip


def snake_case(name: str) -> str:
    """A view type's table name: PythonFileMod -> python_file_mod."""
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


@dataclass(frozen=True)
class ViewTable:
    """A view's table and its child tables, with how each attribute is stored."""

    view: str
    table: Table
    attributes: list[tuple[str, str]]  # (attribute, kind), the view's order
    children: dict[str, Table]  # attribute -> its child table


def view_names() -> list[str]:
    """The module's view types, in the order of the classes they show."""
    return list(dict.fromkeys(tessaly.VIEW_CLASSES.values()))


def attribute_kinds(view: str) -> list[tuple[str, str]]:
    kinds = ATTRIBUTE_KINDS.get(view, {})
    attributes = view_attributes_of(view)
    missing = [a for a in attributes if a not in kinds]
    if missing:
        raise RuntimeError(f"the index has no column for {view}.{', '.join(missing)}")
    return [(a, kinds[a]) for a in attributes]


def view_attributes_of(view: str) -> list[str]:
    """The attributes of the module's view type `view`, as the type declares them."""
    return type_attributes(getattr(tessaly, view))


def child_table(view_table: str, attribute: str, kind: str) -> Table:
    name = f"{view_table}_{attribute}"
    lead = [("object_row", "INTEGER NOT NULL"), ("position", "INTEGER NOT NULL")]
    if kind == "texts":
        return Table(name, [*lead, ("value", "TEXT")], [("object_row",), ("value",)])
    if kind == "keys":
        return Table(name, [*lead, ("name", "TEXT"), ("target_row", "INTEGER")],
                     [("object_row",), ("name",), ("target_row",)])  # fmt: skip
    return Table(name, [*lead, *RECORD_COLUMNS[kind]], [("object_row",)])


def view_table(view: str) -> ViewTable:
    name = snake_case(view)
    columns: list[tuple[str, str]] = [("object_row", "INTEGER PRIMARY KEY")]
    indexes: list[tuple[str, ...]] = []
    children: dict[str, Table] = {}
    attributes = attribute_kinds(view)
    for attribute, kind in attributes:
        if kind == "key":
            columns += [(attribute, "TEXT"), (f"{attribute}_row", "INTEGER")]
            indexes += [(attribute,), (f"{attribute}_row",)]
        elif kind == "colour":
            columns += [(f"{attribute}_{c}", "REAL") for c in "rgba"]
        elif kind in SQL_TYPES:
            columns.append((attribute, SQL_TYPES[kind]))
            if attribute == "name" or attribute.endswith(("_file", "_name")):
                indexes.append((attribute,))
        else:
            children[attribute] = child_table(name, attribute, kind)
    return ViewTable(view, Table(name, columns, indexes), attributes, children)


def view_tables() -> list[ViewTable]:
    return [view_table(v) for v in view_names()]


def all_tables() -> list[Table]:
    tables = list(BASE_TABLES)
    for vt in view_tables():
        tables.append(vt.table)
        tables.extend(vt.children.values())
    return tables


def quoted(name: str) -> str:
    """An identifier as SQL text: some attributes are keywords (`group`, `offset`)."""
    return '"' + name.replace('"', '""') + '"'


def column_list(names: list[str] | tuple[str, ...]) -> str:
    return ", ".join(quoted(n) for n in names)


def table_statements() -> list[str]:
    statements = []
    for table in all_tables():
        columns = ", ".join(f"{quoted(c)} {t}" for c, t in table.columns)
        statements.append(f"CREATE TABLE {quoted(table.name)} ({columns})")
    return statements


# The indexes that resolving references looks rows up by; the others are made after it, so that its
# updates need not keep them up to date.
RESOLVING_INDEXES = {
    ("files", ("label", "root", "path")),
    ("pages", ("file_id",)),
    ("pages", ("location_sequence",)),
    ("objects", ("page_id",)),
    ("refs", ("source_row", "field")),
    ("refs", ("location_sequence",)),
}


def index_statements(only: set[tuple[str, tuple[str, ...]]] | None = None) -> list[str]:
    statements = []
    for table in all_tables():
        for names in table.indexes:
            if only is not None and (table.name, names) not in only:
                continue
            index = quoted(f"{table.name}_{'_'.join(names)}")
            statements.append(f"CREATE INDEX IF NOT EXISTS {index} ON {quoted(table.name)} ({column_list(names)})")
    return statements


def create_statements() -> list[str]:
    return table_statements() + index_statements()
