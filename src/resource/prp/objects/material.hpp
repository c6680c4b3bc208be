#pragma once
// hsGMaterial: a stack of layers, of which the layer references are kept.

#include <optional>
#include <string>
#include <vector>

#include "core/uoid.hpp"
#include "io/reader.hpp"

namespace tessaly::prp {

struct MaterialRecord {
    std::vector<std::optional<Uoid>> layers;  // in stored order, null references kept
};

// Takes an object's whole bytes, class prefix included.
Result<MaterialRecord> parse_material(io::Bytes object);

// The names of the non-null layers, in stored order.
std::vector<std::string> layer_names(const MaterialRecord& material);

}  // namespace tessaly::prp
