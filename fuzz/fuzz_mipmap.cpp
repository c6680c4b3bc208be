// Any bytes decode to a mipmap or an error; the copied image is never larger
// than its stored size or than the bytes that hold it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "resource/prp/objects/mipmap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto mipmap = tessaly::prp::parse_mipmap(std::span<const std::uint8_t>(data, size));
    const bool sound = mipmap ? mipmap->pixel_data.size() <= mipmap->total_size && mipmap->pixel_data.size() <= size &&
                                    mipmap->compression_type <= 3
                              : !mipmap.error().message.empty();
    if (!sound) {
        std::fprintf(stderr, "fuzz_mipmap: inconsistent result\n");
        std::abort();
    }
    return 0;
}
