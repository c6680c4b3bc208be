#pragma once
// plSceneObject: the node that ties a placed thing together through its
// interfaces, modifiers and scene node.

#include <optional>
#include <vector>

#include "core/synched_object.hpp"
#include "core/uoid.hpp"

namespace tessaly {

struct SceneObjectData {
    std::optional<Uoid> self_key;
    SynchedObjectData synched;
    std::optional<Uoid> draw_interface;
    std::optional<Uoid> simulation_interface;
    std::optional<Uoid> coordinate_interface;
    std::optional<Uoid> audio_interface;
    std::vector<std::optional<Uoid>> generic_interfaces;  // null entries kept
    std::vector<std::optional<Uoid>> modifiers;           // null entries kept
    std::optional<Uoid> scene_node;

    // Reads from just after the class prefix.
    static Result<SceneObjectData> read(prp::Reader& in);
    // Reads an object's whole bytes, class prefix included.
    static Result<SceneObjectData> parse(prp::Bytes object);
};

}  // namespace tessaly
