// Any bytes decode to a mipmap or an error; the copied image is never larger
// than its stored size or than the bytes that hold it. A DDS file is written
// only from an image whose levels add up to it: header plus the image.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "export/dds.hpp"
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
    auto dds = tessaly::dds::to_dds(*mipmap);
    if (dds) {
        tessaly::fuzz::check(dds->size() == tessaly::dds::kHeaderSize + mipmap->total_size &&
                                 mipmap->pixel_data.size() == mipmap->total_size,
                             "DDS file of another size than its header and the whole image");
    } else {
        tessaly::fuzz::check(!dds.error().message.empty(), "DDS refusal without a reason");
    }
    return 0;
}
