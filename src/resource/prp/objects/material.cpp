#include "resource/prp/objects/material.hpp"

#include <algorithm>

#include "core/synched_object.hpp"
#include "core/uoid.hpp"

namespace tessaly::prp {

Result<MaterialRecord> parse_material(io::Bytes object) {
    io::Reader in(object);
    TRY_VOID(skip_synched_start(in, ClassPrefix::Check));
    TRY_VOID(in.skip(8));  // two flag words
    TRY(layer_count, in.read_u32());
    // The second count's references follow the layers and are not needed.
    TRY_VOID(in.skip(4));

    MaterialRecord out;
    // A stored reference takes at least one byte.
    out.layers.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(layer_count, in.remaining())));
    for (std::uint32_t i = 0; i < layer_count; ++i) TRY_VOID(read_key_uoid_into(in, out.layers.emplace_back()));
    return out;
}

std::vector<std::string> layer_names(const MaterialRecord& material) {
    std::vector<std::string> names;
    names.reserve(material.layers.size());
    for (const std::optional<Uoid>& layer : material.layers)
        if (layer) names.push_back(layer->name);
    return names;
}

}  // namespace tessaly::prp
