/*
 * Turns an object's bytes into a tree of plain values that mirrors what its Python view shows.
 * view_values picks a builder by view; the builder parses the bytes, reads the object's own key
 * separately and passes the attributes to record, which ties them to a static shape holding their
 * names. Names and values are matched by position alone, so the arguments of each record call have
 * to follow the order of the shape's name array. A failed parse ends the builder and its error is
 * returned. The remaining public functions parse the same bytes to answer a narrower question and
 * build no values.
 */
#include "resource/prp/view_values.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include "core/class_index.hpp"
#include "core/class_prefix.hpp"
#include "io/safe_string.hpp"
#include "resource/prp/objects/layer.hpp"
#include "resource/prp/objects/material.hpp"
#include "resource/prp/objects/mipmap.hpp"
#include "resource/prp/objects/physical.hpp"
#include "resource/prp/objects/python_file_mod.hpp"
#include "resource/prp/objects/responder.hpp"
#include "resource/prp/objects/scene_object.hpp"
#include "resource/prp/objects/sound.hpp"

namespace tessaly::prp {

namespace {

// Each view's and nested record's attributes, as its getters are declared in src/python/views.
constexpr std::string_view kSceneObject[] = {"name",
                                             "draw_interface_names",
                                             "coord_interface_name",
                                             "modifier_names",
                                             "key",
                                             "draw_interface",
                                             "sim_interface",
                                             "coord_interface",
                                             "audio_interface",
                                             "generic_interfaces",
                                             "modifiers",
                                             "scene_node"};
constexpr std::string_view kMipmap[] = {"name",     "width",      "height",     "num_levels", "compression_type",
                                        "dxt_type", "total_size", "pixel_data", "key"};
constexpr std::string_view kMaterial[] = {"layer_names", "key", "layers"};
constexpr std::string_view kLayer[] = {
    "name",    "texture_name",   "blend_flags",   "shade_flags",   "misc_flags",     "z_flags",       "uv_channel",
    "opacity", "preshade_color", "runtime_color", "ambient_color", "specular_color", "key",           "texture",
    "matrix",  "uv_source",      "clamp_flags",   "underlay",      "lod_bias",       "specular_power"};
constexpr std::string_view kPythonFileMod[] = {"name", "python_file", "receiver_names", "params", "key", "receivers"};
constexpr std::string_view kPythonParam[] = {"id", "param_type", "value", "kind", "typed_value"};
constexpr std::string_view kResponder[] = {"name", "num_states", "cur_state", "enabled", "key", "states"};
constexpr std::string_view kResponderState[] = {"state_byte_1", "state_byte_2", "commands"};
constexpr std::string_view kResponderCommand[] = {"class_type",   "class_name",  "receivers",   "notify_receivers",
                                                  "callbacks",    "anim_name",   "anim_bits",   "sound_bits",
                                                  "sound_value",  "timer_value", "timer_float", "enable_bits",
                                                  "trailing_byte"};
constexpr std::string_view kOneShotCallback[] = {"marker", "key", "user"};
constexpr std::string_view kPhysical[] = {"name",        "mass",      "friction",  "restitution", "group",
                                          "bounds_type", "num_verts", "num_faces", "key",         "flags32",
                                          "flags16",     "position",  "rotation",  "radius",      "extents",
                                          "offset",      "vertices",  "indices"};
constexpr std::string_view kSound[] = {"name",         "sound_file",   "volume", "is_3d",  "auto_start",     "looping",
                                       "min_distance", "max_distance", "key",    "buffer", "first_reference"};

// Records point into this array, and value_differences takes two records to be of one kind when
// these pointers are equal. Static storage keeps the pointers valid for as long as any record
// lives.
constexpr RecordShape kShapes[] = {{kSceneObject},      {kMipmap},          {kMaterial},  {kLayer},
                                   {kPythonFileMod},    {kPythonParam},     {kResponder}, {kResponderState},
                                   {kResponderCommand}, {kOneShotCallback}, {kPhysical},  {kSound}};
// Each enumerator is used as an index into kShapes, so a new shape has to take the same position
// in both; the compiler does not check that they agree.
enum Shape {
    SceneObjectShape,
    MipmapShape,
    MaterialShape,
    LayerShape,
    PythonFileModShape,
    PythonParamShape,
    ResponderShape,
    ResponderStateShape,
    ResponderCommandShape,
    OneShotCallbackShape,
    PhysicalShape,
    SoundShape
};  // fmt: skip

ViewValue none() { return {}; }
ViewValue flag(bool v) { return {v}; }
// A signed argument survives the round trip: -1 becomes 2**64 - 1 on the way in and the cast turns
// it back into -1. An unsigned value of 2**63 or more would come out negative.
ViewValue number(std::uint64_t v) { return {static_cast<std::int64_t>(v)}; }
// Widening a float to a double is exact, so 0.1f shows as about 0.100000001490116, not as 0.1.
ViewValue real(float v) { return {static_cast<double>(v)}; }
ViewValue text(std::string_view v) { return {std::string(v)}; }
ViewValue key(const Uoid& v) { return {v}; }
ViewValue optional_key(const std::optional<Uoid>& v) { return v ? key(*v) : none(); }

ViewValue list(ViewValues&& items) { return {ValueList{std::move(items)}}; }
template <class Range, class Make>
ViewValue list_of(const Range& range, Make make) {
    ViewValues items;
    items.reserve(std::size(range));
    for (const auto& item : range) items.push_back(make(item));
    return list(std::move(items));
}
ViewValue reals(std::span<const float> values) { return list_of(values, real); }
ViewValue keys(std::span<const Uoid> values) { return list_of(values, key); }
// Null keys stay in the list as None, so positions match the stored ones. The names function below
// drops them instead: for A, null, B this gives [A, None, B] but names gives the two names of A
// and B, whose indexes no longer line up with the keys.
ViewValue optional_keys(std::span<const std::optional<Uoid>> values) { return list_of(values, optional_key); }
// The names of the non-null keys.
ViewValue names(std::span<const std::optional<Uoid>> values) {
    ViewValues items;
    for (const auto& value : values)
        if (value) items.push_back(text(value->name));
    return list(std::move(items));
}

// A record of `shape` with these attributes, each moved in (a braced list would copy each).
template <class... Values>
ViewValue record(Shape shape, Values&&... values) {
    // The number of values is not compared with the shape's names here. Code that walks a record,
    // such as the comparison of two views, indexes the attributes by the shape's names, so each
    // caller must pass exactly one value per name.
    static_assert(sizeof...(Values) > 0);
    ValueRecord made{&kShapes[shape], {}};
    made.attributes.reserve(sizeof...(Values));
    (made.attributes.push_back(std::forward<Values>(values)), ...);
    return {std::move(made)};
}

// The self key every view's `key` reads: the one after the class prefix.
Result<ViewValue> self_key(io::Bytes object) {
    // The key can be read only after the class prefix has been stepped over, since the reader
    // starts at the object's first byte. A null key is no failure and becomes None.
    io::Reader in(object);
    TRY_VOID(skip_class_prefix(in));
    TRY(read, read_key_uoid(in));
    return optional_key(read);
}

// A key's name where a summary found it (0: none, whose name is empty).
Result<std::string> stored_name(io::Bytes object, std::uint64_t name_at) {
    std::string name;
    // Offsets count from the start of the object's whole bytes, where the class prefix lies, so 0
    // can serve as the mark for no name.
    if (name_at == 0) return name;
    io::Reader in(object);
    in.seek(name_at);
    TRY_VOID(io::read_safe_string_into(in, name));
    return name;
}

Result<ViewValue> scene_object(io::Bytes object) {
    TRY(r, parse_scene_object(object));
    TRY(own_key, self_key(object));
    // The record has at most one draw interface, but the attribute is a list, so it holds one name
    // or is empty. The coordinate interface's name is a plain value instead, and None when there
    // is no such interface.
    ViewValues draw_names;
    if (r.draw_interface) draw_names.push_back(text(r.draw_interface->name));
    return record(SceneObjectShape, text(name_or_empty(r.self_key)), list(std::move(draw_names)),
                  r.coordinate_interface ? text(r.coordinate_interface->name) : none(), names(r.modifiers),
                  std::move(own_key), optional_key(r.draw_interface), optional_key(r.simulation_interface),
                  optional_key(r.coordinate_interface), optional_key(r.audio_interface),
                  optional_keys(r.generic_interfaces), optional_keys(r.modifiers), optional_key(r.scene_node));
}

Result<ViewValue> mipmap(io::Bytes object) {
    TRY(r, parse_mipmap(object));
    TRY(own_key, self_key(object));
    return record(MipmapShape, text(r.name), number(r.width), number(r.height), number(r.num_levels),
                  number(r.compression_type), number(r.dxt_type), number(r.total_size),
                  ViewValue{std::move(r.pixel_data)}, std::move(own_key));
}

Result<ViewValue> material(io::Bytes object) {
    TRY(r, parse_material(object));
    TRY(own_key, self_key(object));
    return record(MaterialShape, names(r.layers), std::move(own_key), optional_keys(r.layers));
}

Result<ViewValue> layer(io::Bytes object) {
    // The summary supplies the opacity and the offsets of the two names, the full record the other
    // fields. Both parses have to succeed.
    TRY(s, parse_layer_summary(object));
    TRY(r, parse_layer(object));
    TRY(own_key, self_key(object));
    TRY(name, stored_name(object, s.name_at));
    TRY(texture_name, stored_name(object, s.texture_name_at));
    // stored_name gives an empty string for offset 0, so the offset itself is tested to tell a
    // layer without a texture (None) from a texture whose name is empty.
    return record(LayerShape, text(name), s.texture_name_at == 0 ? none() : text(texture_name), number(r.blend_flags),
                  number(r.shade_flags), number(r.misc_flags), number(r.z_flags), number(r.uv_channel), real(s.opacity),
                  reals(r.preshade_color), reals(r.runtime_color), reals(r.ambient_color), reals(r.specular_color),
                  std::move(own_key), optional_key(r.texture), r.matrix ? reals(*r.matrix) : none(),
                  number(r.uv_source), number(r.clamp_flags), optional_key(r.underlay), real(r.lod_bias),
                  real(r.specular_power));
}

// The kinds' names, in the order of PythonParamValue's alternatives.
constexpr std::string_view kKindNames[] = {"Int", "Float", "Bool", "String", "Key", "None"};
// This catches a kind added or removed, but not two kinds swapped: param looks the name up by the
// variant's index, so a float, at index 1, has to find "Float" there.
static_assert(std::size(kKindNames) == std::variant_size_v<PythonParamValue>);

// Visitor with one overload for each alternative of a parameter's value. A null key and a
// parameter without a value both become None here; the kind attribute still tells them apart, as
// "Key" and "None".
struct TypedValue {
    ViewValue operator()(std::int32_t v) const { return {std::int64_t{v}}; }
    ViewValue operator()(float v) const { return real(v); }
    ViewValue operator()(bool v) const { return flag(v); }
    ViewValue operator()(const std::string& v) const { return text(v); }
    ViewValue operator()(const std::optional<Uoid>& v) const { return optional_key(v); }
    ViewValue operator()(NoParamValue) const { return none(); }
};

// Shows one parameter in several forms: param_type is filled from debug_text, value from
// display_text, and typed_value keeps the value's own type, so that a bool stays a bool and an
// integer stays an integer.
ViewValue param(const PythonParam& p) {
    return record(PythonParamShape, number(p.id), text(debug_text(p.value)), text(display_text(p.value)),
                  text(kKindNames[p.value.index()]), std::visit(TypedValue{}, p.value));
}

Result<ViewValue> python_file_mod(io::Bytes object) {
    // The name and the Python file come from the summary, the parameters and receivers from the
    // full record. As with layers, receiver_names skips null receivers while receivers keeps them
    // as None.
    TRY(s, parse_python_file_mod_summary(object, UnknownParams::Quiet));
    TRY(r, parse_python_file_mod(object, UnknownParams::Quiet));
    TRY(own_key, self_key(object));
    return record(PythonFileModShape, text(s.name), text(s.python_file), names(r.receivers), list_of(r.params, param),
                  std::move(own_key), optional_keys(r.receivers));
}

// A command's field as Python sees it: its value when the command's class fills it, else None.
ViewValue filled(std::uint16_t fields, CommandField field, ViewValue&& value) {
    // The mask keeps an unfilled field apart from one that was stored as zero: a command whose
    // class has a timer value of 0 shows 0, while a command of another class shows None. The value
    // is already converted when this is called and is simply dropped if the bit is not set.
    return (fields & field) != 0 ? std::move(value) : none();
}

ViewValue callback(const OneShotCallback& c) {
    // By position, marker takes callback_text and user takes callback_value.
    return record(OneShotCallbackShape, text(c.callback_text), optional_key(c.callback_key), number(c.callback_value));
}

ViewValue command(const ResponderCmd& c) {
    // The command's class decides which optional fields apply. The class itself, the receivers and
    // the trailing byte are shown for every command, so they bypass the mask. The animation name
    // can be None for two reasons: the class does not fill it, or the command holds none.
    const std::uint16_t f = command_fields(c.class_type);
    return record(ResponderCommandShape, number(c.class_type), text(ClassIndex::class_name(c.class_type)),
                  keys(c.receivers), filled(f, kNotifyReceiversField, keys(c.notify_receivers)),
                  filled(f, kCallbacksField, list_of(c.callbacks, callback)),
                  filled(f, kAnimNameField, c.anim_name ? text(*c.anim_name) : none()),
                  filled(f, kAnimBitsField, number(c.anim_bits)), filled(f, kSoundBitsField, number(c.sound_bits)),
                  filled(f, kSoundValueField, number(c.sound_value)),
                  filled(f, kTimerValueField, number(c.timer_value)), filled(f, kTimerFloatField, real(c.timer_float)),
                  filled(f, kEnableBitsField, number(c.enable_bits)), number(c.trailing_byte));
}

ViewValue state(const ResponderState& s) {
    return record(ResponderStateShape, number(s.state_byte_1), number(s.state_byte_2), list_of(s.commands, command));
}

Result<ViewValue> responder(io::Bytes object) {
    TRY(s, parse_responder_summary(object));
    TRY(r, parse_responder(object));
    TRY(own_key, self_key(object));
    // num_states is the count from the summary, while states is built from the states of the full
    // record. The nesting comes from list_of calling state, which calls command, which calls
    // callback.
    return record(ResponderShape, text(s.name), number(s.state_count), number(s.cur_state), flag(s.enabled),
                  std::move(own_key), list_of(r.states, state));
}

// Rows of three, as the view's memoryviews read them (a partial last row left out).
template <class Item, class Make>
ViewValue rows(std::span<const Item> items, Make make) {
    ViewValues out;
    out.reserve(items.size() / 3);
    // Written as i + 3 <= size because size - 3 would wrap round for fewer than three items. Seven
    // items give rows starting at 0 and 3, and the seventh is left out.
    for (std::size_t i = 0; i + 3 <= items.size(); i += 3) out.push_back(list_of(items.subspan(i, 3), make));
    return list(std::move(out));
}

// Gives the vertices of a hull or mesh as one flat run of floats, two vertices making six; other
// shapes give an empty span. The span points into the record's own vector, so the record must
// outlive it, and the cast to a flat run needs Vec3 to be three floats without padding.
std::span<const float> vertex_floats(const PhysShapeData& shape) {
    const std::vector<Vec3>* vertices = nullptr;
    if (const auto* hull = std::get_if<HullShape>(&shape)) vertices = &hull->vertices;
    if (const auto* mesh = std::get_if<MeshShape>(&shape)) vertices = &mesh->vertices;
    // Calling front() on an empty vector is undefined, so a shape without vertices has to leave
    // here.
    if (!vertices || vertices->empty()) return {};
    return {vertices->front().data(), vertices->size() * 3};
}

Result<ViewValue> physical(io::Bytes object) {
    // Mass, flags, position, rotation and the counts come from the summary; the geometry comes
    // from the full record, which stays alive until record has copied the values out of the spans.
    TRY(s, parse_physical_summary(object));
    TRY(r, parse_physical(object));
    TRY(own_key, self_key(object));
    TRY(name, stored_name(object, s.name_at));
    const auto* sphere = std::get_if<SphereShape>(&r.shape);
    const auto* box = std::get_if<BoxShape>(&r.shape);
    const auto* mesh = std::get_if<MeshShape>(&r.shape);
    // Stays empty for everything but a mesh, so a hull shows vertices and an empty list of
    // indices.
    std::span<const std::uint32_t> indices;
    if (mesh) indices = mesh->indices;
    // The scalar part w goes last, after x, y and z.
    const float rotation[] = {s.rotation.x, s.rotation.y, s.rotation.z, s.rotation.w};
    // Radius, extents and offset are None where the shape has no such value: a sphere has a radius
    // and an offset, a box has extents and an offset, and a hull or mesh has none of the three.
    return record(PhysicalShape, text(name), real(s.mass), real(s.friction), real(s.restitution),
                  text(group_name(s.group)), text(bounds_name(s.bounds_type)), number(s.vertex_count),
                  number(s.face_count), std::move(own_key), number(s.flags32), number(s.flags16), reals(s.position),
                  reals(rotation), sphere ? real(sphere->radius) : none(), box ? reals(box->extents) : none(),
                  sphere ? reals(sphere->offset)
                  : box  ? reals(box->offset)
                         : none(),
                  rows(vertex_floats(r.shape), real), rows(indices, [](std::uint32_t v) { return number(v); }));
}

Result<ViewValue> sound(io::Bytes object) {
    TRY(r, parse_sound(object));
    TRY(own_key, self_key(object));
    // Without a buffer sound_file is an empty text, not None, whereas the buffer attribute itself
    // is None.
    return record(SoundShape, text(r.name), text(r.sound_buffer ? std::string_view(r.sound_buffer->name) : ""),
                  real(r.volume), flag(r.is_3d), flag(r.auto_start), flag(r.looping), real(r.min_distance),
                  real(r.max_distance), std::move(own_key), optional_key(r.sound_buffer),
                  optional_key(r.first_reference));
}

}  // namespace

namespace {

// Keeps only the outcome of a parse: the record is dropped and an error is moved into the status.
template <class Record>
Status status_of(Result<Record>&& read) {
    if (!read) return std::unexpected(std::move(read).error());
    return {};
}

}  // namespace

// Runs a single parse for each view, the summary where this code has one for it. view_values does
// more on the same bytes: it also reads the object's own key and, for several views, a full record
// besides the summary.
Status view_decodes(ObjectView view, io::Bytes object) {
    switch (view) {
        case ObjectView::SceneObject: return status_of(parse_scene_object_summary(object));
        case ObjectView::Mipmap: return status_of(parse_mipmap(object));
        case ObjectView::Material: return status_of(parse_material(object));
        case ObjectView::Layer: return status_of(parse_layer_summary(object));
        case ObjectView::PythonFileMod: return status_of(parse_python_file_mod_summary(object, UnknownParams::Quiet));
        case ObjectView::Responder: return status_of(parse_responder_summary(object));
        case ObjectView::Physical: return status_of(parse_physical_summary(object));
        case ObjectView::Sound: return status_of(parse_sound(object));
    }
    // Reached only by a value outside the listed cases, as each of them returns. Leaving out a
    // default label lets compilers that check enum switches report a view added without a case.
    return fail("unknown view");
}

// True only for a Python file modifier that decodes and has at least one parameter of an unknown
// type. Bytes that do not decode give false, not an error.
bool view_logs(ObjectView view, io::Bytes object) {
    if (view != ObjectView::PythonFileMod) return false;
    const auto record = parse_python_file_mod(object, UnknownParams::Quiet);
    // A parameter of an unknown type holds no value, as one of the None type (24) does.
    return record && std::ranges::any_of(record->params, [](const PythonParam& p) {
               // Having no value is not enough, since a parameter of the None type has none
               // either; the type code separates the two.
               return std::holds_alternative<NoParamValue>(p.value) && p.type_code != 24;
           });
}

bool view_has_shape_rows(ObjectView view, io::Bytes object) {
    if (view != ObjectView::Physical) return false;
    const auto record = parse_physical(object);
    // Tested by exclusion: whatever is neither sphere nor box counts, even a hull or mesh whose
    // vertex list is empty. A failed parse gives false.
    return record && !std::holds_alternative<SphereShape>(record->shape) &&
           !std::holds_alternative<BoxShape>(record->shape);
}

Result<ViewValue> view_values(ObjectView view, io::Bytes object) {
    switch (view) {
        case ObjectView::SceneObject: return scene_object(object);
        case ObjectView::Mipmap: return mipmap(object);
        case ObjectView::Material: return material(object);
        case ObjectView::Layer: return layer(object);
        case ObjectView::PythonFileMod: return python_file_mod(object);
        case ObjectView::Responder: return responder(object);
        case ObjectView::Physical: return physical(object);
        case ObjectView::Sound: return sound(object);
    }
    return fail("unknown view");
}

}  // namespace tessaly::prp
