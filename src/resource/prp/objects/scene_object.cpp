/*
 * Decodes a stored scene object at three depths: every key, the names alone, or just presence
 * flags and counts. All of them walk the same sequence of self key, synched preamble, four
 * interface references, generic list, modifier list and scene node. Each field is found only by
 * consuming the ones before it, so a skip has to advance exactly as far as the matching read, and
 * a layout change has to reach all three walks. The first step that fails returns its error and
 * the partial result is dropped.
 */
#include "resource/prp/objects/scene_object.hpp"

#include <algorithm>

#include "core/class_prefix.hpp"

namespace tessaly::prp {

namespace {

// A counted list of references; a stored reference takes at least one byte,
// which bounds what an untrusted count may reserve.
Result<std::vector<std::optional<Uoid>>> read_key_list(io::Reader& in) {
    TRY(count, in.read_u32());
    std::vector<std::optional<Uoid>> keys;
    keys.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.remaining())));
    for (std::uint32_t i = 0; i < count; ++i) {
        TRY(key, read_key_uoid(in));
        keys.push_back(std::move(key));
    }
    return keys;
}

Status skip_key_list(io::Reader& in) {
    TRY(count, in.read_u32());
    TRY_VOID(skip_key_references(in, count));
    return {};
}

// A key reference's name straight into `slot`, which is left empty for a null reference.
Status read_optional_name(io::Reader& in, std::optional<std::string>& slot) {
    // The slot is filled first so that the name is decoded in place, then emptied again for a null
    // reference. After a failed read it stays filled, but the caller returns the error and drops
    // its result.
    TRY(non_null, read_key_name_into(in, slot.emplace()));
    if (!non_null) slot.reset();
    return {};
}

}  // namespace

Result<SceneObjectNames> parse_scene_object_names(io::Bytes object) {
    io::Reader in(object);
    TRY_VOID(skip_class_prefix(in));
    SceneObjectNames out;
    TRY_VOID(read_key_name_into(in, out.name));
    TRY_VOID(skip_synched_object(in));
    TRY_VOID(read_optional_name(in, out.draw_interface));
    TRY_VOID(skip_key_reference(in));  // simulation
    TRY_VOID(read_optional_name(in, out.coordinate_interface));
    TRY_VOID(skip_key_reference(in));  // audio
    TRY_VOID(skip_key_list(in));  // generic interfaces
    TRY(count, in.read_u32());
    // `count` includes null modifiers, which are popped again below, so 5 stored with 2 null leave
    // 3 names in room for up to 5.
    out.modifiers.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.remaining())));
    for (std::uint32_t i = 0; i < count; ++i) {
        TRY(modifier, read_key_name_into(in, out.modifiers.emplace_back()));
        if (!modifier) out.modifiers.pop_back();
    }
    TRY_VOID(skip_key_reference(in));  // scene node
    return out;
}

Result<SceneObjectSummary> parse_scene_object_summary(io::Bytes object) {
    io::Reader in(object);
    TRY_VOID(skip_class_prefix(in));
    SceneObjectSummary out;
    TRY(name_at, skip_key_reference_name_at(in));
    out.name_at = name_at;
    TRY_VOID(skip_synched_object(in));
    TRY(draw, skip_key_reference_present(in));
    out.has_draw_interface = draw;
    TRY_VOID(skip_key_references(in, 3));  // simulation, coordinate, audio
    TRY_VOID(skip_key_list(in));  // generic interfaces
    TRY(count, in.read_u32());
    for (std::uint32_t i = 0; i < count; ++i) {
        // A null reference is stepped over but not counted, so the total matches the names list
        // and can be lower than the record's `modifiers` size.
        TRY(modifier, skip_key_reference_present(in));
        if (modifier) ++out.modifier_count;
    }
    TRY_VOID(skip_key_reference(in));  // scene node
    return out;
}

Result<SceneObjectRecord> read_scene_object(io::Reader& in) {
    SceneObjectRecord out;
    TRY(self_key, read_key_uoid(in));
    out.self_key = std::move(self_key);
    TRY(synched, SynchedObjectData::read(in));
    out.synched = std::move(synched);
    // Listed in stored order: swapping two slots would put keys in the wrong fields without any
    // error.
    for (std::optional<Uoid>* slot :
         {&out.draw_interface, &out.simulation_interface, &out.coordinate_interface, &out.audio_interface}) {
        TRY(key, read_key_uoid(in));
        *slot = std::move(key);
    }
    TRY(generic, read_key_list(in));
    out.generic_interfaces = std::move(generic);
    TRY(modifiers, read_key_list(in));
    out.modifiers = std::move(modifiers);
    TRY(scene_node, read_key_uoid(in));
    out.scene_node = std::move(scene_node);
    return out;
}

Result<SceneObjectRecord> parse_scene_object(io::Bytes object) {
    io::Reader in(object);
    TRY_VOID(skip_class_prefix(in));
    return read_scene_object(in);
}

}  // namespace tessaly::prp
