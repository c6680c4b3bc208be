/*
 * Decodes a scene object front to back through one reader, so the order of the calls is the stored
 * layout. A failed read ends the decode with its error, and no partial record is returned.
 */
#include "core/scene_object.hpp"

#include <algorithm>

#include "core/class_prefix.hpp"

namespace tessaly {

namespace {

// A counted list of references; a stored reference takes at least one byte,
// which bounds what an untrusted count may reserve.
Result<std::vector<std::optional<Uoid>>> read_key_list(prp::Reader& in) {
    TRY(count, in.read_u32());
    std::vector<std::optional<Uoid>> keys;
    // A count of 1000 with 40 bytes remaining reserves 40 slots; the loop still runs to the count
    // and fails when the bytes run out.
    keys.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.remaining())));
    for (std::uint32_t i = 0; i < count; ++i) {
        TRY(key, read_key_uoid(in));
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace

Result<SceneObjectData> SceneObjectData::read(prp::Reader& in) {
    SceneObjectData out;
    TRY(self_key, read_key_uoid(in));
    out.self_key = std::move(self_key);
    TRY(synched, SynchedObjectData::read(in));
    out.synched = std::move(synched);
    // Slots fill in stored order; reordering them would put keys in the wrong fields without an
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

Result<SceneObjectData> SceneObjectData::parse(prp::Bytes object) {
    prp::Reader in(object);
    TRY_VOID(skip_class_prefix(in));
    return read(in);
}

}  // namespace tessaly
