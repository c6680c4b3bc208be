"""Holding the eager records to the module's views: each attribute a view offers, nested values and every
key's fields included, equals the record's value, so that the eager pipeline provably decodes all of it."""

from __future__ import annotations

from .eager_scene import Mipmap, level_sizes

KEY = ("name", "class_type", "object_id", "location_sequence", "location_flags", "clone_id", "clone_player_id")

# Per view type, the attributes compared: "a" (the same name in the record) or "a=b" (the record's b).
FIELDS = {
    "SceneObject": "name draw_interface_names coord_interface_name modifier_names key draw_interface sim_interface "
    "coord_interface audio_interface generic_interfaces modifiers scene_node",
    "Mipmap": "name width height num_levels compression_type dxt_type total_size pixel_data key",
    "Material": "layer_names key layers",
    "Layer": "name texture_name blend_flags shade_flags misc_flags z_flags uv_channel opacity preshade_color "
    "runtime_color ambient_color specular_color key texture matrix uv_source clamp_flags underlay lod_bias "
    "specular_power",
    "PythonFileMod": "name python_file receiver_names params key receivers",
    "PythonParam": "id kind typed_value=value",
    "ResponderMod": "name num_states cur_state enabled key states",
    "ResponderState": "state_byte_1 state_byte_2 commands",
    "ResponderCommand": "class_type receivers notify_receivers callbacks anim_name anim_bits sound_bits sound_value "
    "timer_value timer_float enable_bits trailing_byte",
    "OneShotCallback": "marker key user",
    "PhysicalData": "name mass friction restitution group bounds_type num_verts num_faces key flags32 flags16 "
    "position rotation radius extents offset vertices indices",
    "SoundInfo": "name sound_file volume is_3d auto_start looping min_distance max_distance key buffer first_reference",
}
PAIRS = {kind: [tuple(f.split("=")) if "=" in f else (f, f) for f in fields.split()] for kind, fields in FIELDS.items()}


def compare(theirs: object, mine: object, where: str, problems: list[str]) -> None:
    """Appends to `problems` each place where the record `mine` holds other values than the view `theirs`."""
    kind = type(theirs).__name__
    if kind == "Key":
        if mine is None or tuple(getattr(theirs, f) for f in KEY) != tuple(getattr(mine, f) for f in KEY):
            problems.append(f"{where}: {mine!r}, the module's {theirs!r}")
    elif kind in PAIRS:
        for attribute, field in PAIRS[kind]:
            compare(getattr(theirs, attribute), getattr(mine, field), f"{where}.{attribute}", problems)
    elif isinstance(theirs, memoryview):
        compare(theirs.tolist(), mine, where, problems)
    elif isinstance(theirs, list):
        if not isinstance(mine, list | tuple) or len(mine) != len(theirs):
            problems.append(f"{where}: {mine!r}, the module's {theirs!r}")
            return
        for i, (t, m) in enumerate(zip(theirs, mine, strict=True)):
            compare(t, m, f"{where}[{i}]", problems)
    elif theirs != mine or type(theirs) is not type(mine):
        problems.append(f"{where}: {mine!r}, the module's {theirs!r}")


def levels_wrong(texture: Mipmap) -> bool:
    """Whether a texture's levels fail to make up its image bytes, or are missing from a whole image."""
    if not texture.levels:
        sizes = level_sizes(texture.compression_type, texture.dxt_type, texture.width, texture.height,
                            texture.num_levels)  # fmt: skip
        return sizes is not None and sum(sizes) == texture.total_size == len(texture.pixel_data)
    return len(texture.levels) != texture.num_levels or b"".join(texture.levels) != texture.pixel_data


def record_differences(names: list[str], views: list[object], records: list[object]) -> list[str]:
    """Where the eager records of a page's objects differ from the module's views of them, given each object's
    name, `o.view()` and record; a whole texture's levels must also make up its image bytes."""
    problems: list[str] = []
    for name, view, record in zip(names, views, records, strict=True):
        compare(view, record, repr(name), problems)
        if isinstance(record, Mipmap) and levels_wrong(record):
            problems.append(f"{name!r}: {len(record.levels)} levels that do not make up the image bytes")
    return problems
