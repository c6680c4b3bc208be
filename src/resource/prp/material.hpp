#pragma once
// hsGMaterial: a stack of layers, of which only the layers' names are kept.

#include <string>
#include <vector>

#include "resource/prp/stream.hpp"

namespace tessaly::prp {

// The names of the material's non-null layer references, in stored order.
// Takes an object's whole bytes, class prefix included.
Result<std::vector<std::string>> parse_material_layers(Bytes object);

}  // namespace tessaly::prp
