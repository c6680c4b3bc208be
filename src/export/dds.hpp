#pragma once
// A texture as a DDS file: the 128-byte header (magic, DDS_HEADER, pixel
// format) followed by every stored level, largest first. Only textures whose
// stored bytes are exactly the levels that their width, height and level count
// call for (prp::check_stored_levels) are written; anything else is refused
// with the reason.

#include <cstdint>
#include <vector>

#include "resource/prp/objects/mipmap.hpp"
#include "util/error.hpp"

namespace tessaly::dds {

// The magic, the header and the pixel format.
inline constexpr std::size_t kHeaderSize = 128;

// The format the texture is written in when to_dds writes it, else why it refuses.
Result<prp::PixelFormat> writable_format(const prp::MipmapRecord& texture);

// The whole file.
Result<std::vector<std::uint8_t>> to_dds(const prp::MipmapRecord& texture);

}  // namespace tessaly::dds
