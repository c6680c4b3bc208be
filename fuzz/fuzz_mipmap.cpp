// Any bytes decode to a mipmap or an error; the copied image is never larger
// than its stored size or than the bytes that hold it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_support.hpp"
#include "resource/prp/objects/mipmap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto mipmap = tessaly::prp::parse_mipmap(std::span<const std::uint8_t>(data, size));
    if (!mipmap) {
        tessaly::fuzz::check_decode_error(mipmap.error());
        return 0;
    }
    tessaly::fuzz::check(mipmap->pixel_data.size() <= mipmap->total_size && mipmap->pixel_data.size() <= size,
                         "more image bytes than stored or given");
    tessaly::fuzz::check(mipmap->compression_type <= 3, "unknown compression kept");
    return 0;
}
