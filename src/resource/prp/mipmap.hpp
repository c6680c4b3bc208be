#pragma once
// plMipmap: a texture's bitmap header and its image bytes, copied as stored
// (nothing is decompressed or split into levels).

#include <cstdint>
#include <string>
#include <vector>

#include "resource/prp/stream.hpp"

namespace tessaly::prp {

struct Mipmap {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t num_levels = 0;
    std::uint8_t compression_type = 0;
    std::uint8_t dxt_type = 0;
    std::uint32_t total_size = 0;             // as stored
    std::vector<std::uint8_t> pixel_data;     // at most total_size bytes, fewer when the object ends early

    // Decodes an object's whole bytes, class prefix included.
    static Result<Mipmap> parse(Bytes object);
};

}  // namespace tessaly::prp
