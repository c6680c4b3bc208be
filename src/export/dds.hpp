#pragma once
// A texture as a DDS file: the 128-byte header (magic, DDS_HEADER, pixel
// format) followed by every stored level, largest first. Only textures whose
// stored bytes are exactly the levels that their width, height and level count
// call for are written; anything else is refused with the reason.

#include <cstdint>
#include <vector>

#include "resource/prp/objects/mipmap.hpp"
#include "util/error.hpp"

namespace tessaly::dds {

enum class Format : std::uint8_t { Dxt1, Dxt5, Argb32 };

// The magic, the header and the pixel format.
inline constexpr std::size_t kHeaderSize = 128;

// The bytes of one level of the given format; saturates at UINT64_MAX.
std::uint64_t level_size(Format format, std::uint32_t width, std::uint32_t height);

// The byte size of each level, largest first: level i is max(1, width >> i)
// by max(1, height >> i). Saturating sums stay comparable with stored sizes.
std::vector<std::uint64_t> level_sizes(Format format, std::uint32_t width, std::uint32_t height, std::uint32_t levels);

// The format a texture is written in: DXT1 and DXT5 for compression 1 with
// block format 1 or 5, 32-bit ARGB for compression 0 with format 0.
Result<Format> format_of(const prp::MipmapRecord& texture);

// The format the texture is written in when to_dds writes it, else why it refuses.
Result<Format> writable_format(const prp::MipmapRecord& texture);

// The whole file.
Result<std::vector<std::uint8_t>> to_dds(const prp::MipmapRecord& texture);

}  // namespace tessaly::dds
