#include "resource/prp/objects/material.hpp"

#include <algorithm>

#include "core/synched_object.hpp"
#include "core/uoid.hpp"

namespace tessaly::prp {

Result<MaterialRecord> parse_material(io::Bytes object) {
    io::Reader in(object);
    TRY_VOID(read_synched_start(in, ClassPrefix::Check));
    TRY_VOID(in.skip(8));  // two flag words
    TRY(layer_count, in.read_u32());
    // The second count's references follow the layers and are not needed.
    TRY_VOID(in.skip(4));

    MaterialRecord out;
    std::vector<std::string>& names = out.layer_names;
    // A stored reference takes at least one byte.
    names.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(layer_count, in.remaining())));
    for (std::uint32_t i = 0; i < layer_count; ++i) {
        TRY(name, read_key_name(in));
        if (name) names.push_back(std::move(*name));
    }
    return out;
}

}  // namespace tessaly::prp
