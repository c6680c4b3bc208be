#pragma once
// plMipmap: a texture's bitmap header and its image bytes, copied as stored
// (nothing is decompressed or split into levels).

#include <cstdint>
#include <string>
#include <vector>

#include "io/reader.hpp"

namespace tessaly::prp {

struct MipmapRecord {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t num_levels = 0;
    std::uint8_t compression_type = 0;
    std::uint8_t dxt_type = 0;
    std::uint32_t total_size = 0;  // as stored
    std::vector<std::uint8_t> pixel_data;  // at most total_size bytes, fewer when the object ends early
    // Where the image starts in the object's bytes: those bytes before it and
    // the image read again as this record.
    std::size_t image_offset = 0;
};

// Takes an object's whole bytes, class prefix included.
Result<MipmapRecord> parse_mipmap(io::Bytes object);

}  // namespace tessaly::prp
