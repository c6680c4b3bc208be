#pragma once
// hsGMaterial: a stack of layers, of which only the layers' names are kept.

#include <string>
#include <vector>

#include "io/reader.hpp"

namespace tessaly::prp {

struct MaterialRecord {
    std::vector<std::string> layer_names;  // the non-null layer references, in stored order
};

// Takes an object's whole bytes, class prefix included.
Result<MaterialRecord> parse_material(io::Bytes object);

}  // namespace tessaly::prp
