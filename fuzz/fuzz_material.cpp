// Any bytes decode to a material's layer names or an error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "resource/prp/objects/material.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto names = tessaly::prp::parse_material(std::span<const std::uint8_t>(data, size));
    // Every kept name came from a stored reference of at least 16 bytes.
    const bool sound = names ? names->size() * 16 <= size : !names.error().message.empty();
    if (!sound) {
        std::fprintf(stderr, "fuzz_material: inconsistent result\n");
        std::abort();
    }
    return 0;
}
