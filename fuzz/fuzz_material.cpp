// Any bytes decode to a material's layer names or an error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_support.hpp"
#include "resource/prp/objects/material.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto material = tessaly::prp::parse_material(std::span<const std::uint8_t>(data, size));
    if (!material) {
        tessaly::fuzz::check_decode_error(material.error());
        return 0;
    }
    // Every kept name came from a stored reference of at least 16 bytes.
    tessaly::fuzz::check(material->layer_names.size() * 16 <= size, "more layer names than bytes");
    return 0;
}
