// Any bytes decode to a material's layers or an error.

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
    // Every layer came from a stored reference of at least one byte, every name from one of at least 16.
    tessaly::fuzz::check(material->layers.size() <= size, "more layers than bytes");
    tessaly::fuzz::check(tessaly::prp::layer_names(*material).size() * 16 <= size, "more layer names than bytes");
    return 0;
}
