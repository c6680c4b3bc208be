#pragma once
// plSceneObject: the node that ties a placed thing together through its
// interfaces, modifiers and scene node.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/synched_object.hpp"
#include "core/uoid.hpp"

namespace tessaly::prp {

struct SceneObjectRecord {
    std::optional<Uoid> self_key;
    SynchedObjectData synched;
    std::optional<Uoid> draw_interface;
    std::optional<Uoid> simulation_interface;
    std::optional<Uoid> coordinate_interface;
    std::optional<Uoid> audio_interface;
    std::vector<std::optional<Uoid>> generic_interfaces;  // null entries kept
    std::vector<std::optional<Uoid>> modifiers;  // null entries kept
    std::optional<Uoid> scene_node;
};

// The names a view of a scene object shows, read from the same bytes as
// SceneObjectRecord with the same checks: it succeeds, and fails with the same
// error, exactly when parse_scene_object does. The other keys' names and the
// preamble's lists are stepped over rather than decoded.
struct SceneObjectNames {
    std::string name;  // empty for a null self key
    std::optional<std::string> draw_interface;
    std::optional<std::string> coordinate_interface;
    std::vector<std::string> modifiers;  // null modifiers left out
};

// What a view of a scene object shows before anything is asked of it, read
// from the same bytes as SceneObjectRecord with the same checks: it succeeds,
// and fails with the same error, exactly when parse_scene_object does. Every
// key reference and the preamble are stepped over; nothing is allocated.
struct SceneObjectSummary {
    std::uint64_t name_at = 0;  // where the self key's name is stored; 0 for a null self key
    bool has_draw_interface = false;
    std::uint32_t modifier_count = 0;  // the non-null modifiers
};

// Takes an object's whole bytes, class prefix included.
Result<SceneObjectRecord> parse_scene_object(io::Bytes object);
Result<SceneObjectNames> parse_scene_object_names(io::Bytes object);
Result<SceneObjectSummary> parse_scene_object_summary(io::Bytes object);
// Reads from just after the class prefix.
Result<SceneObjectRecord> read_scene_object(io::Reader& in);

}  // namespace tessaly::prp
