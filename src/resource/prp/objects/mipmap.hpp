#pragma once
// plMipmap: a texture's bitmap header and its image bytes, copied as stored
// (nothing is decompressed or split into levels), and what the stored levels
// of a texture in a plain pixel format must add up to.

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

// The pixel formats whose levels' sizes follow from their width and height.
enum class PixelFormat : std::uint8_t { Dxt1, Dxt5, Argb32 };

// The failures below say why the texture cannot be written as a DDS file, the
// one form the module writes textures in, which holds the levels as stored.

// DXT1 and DXT5 for compression 1 with block format 1 or 5, 32-bit ARGB for
// compression 0 with format 0; any other texture (JPEG, PNG, other formats) fails.
Result<PixelFormat> pixel_format(const MipmapRecord& texture);

// The bytes of one level of the given format; saturates at UINT64_MAX.
std::uint64_t level_size(PixelFormat format, std::uint32_t width, std::uint32_t height);

// The byte size of each level, largest first: level i is max(1, width >> i)
// by max(1, height >> i). Saturating sums stay comparable with stored sizes.
std::vector<std::uint64_t> level_sizes(PixelFormat format, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t levels);

// Whether the texture's image is exactly its levels in `format`: a size of at
// least 1 by 1, one level or more and no more than down to 1 by 1, a stored
// total that is the levels' sizes added up, and the whole of it present.
Status check_stored_levels(const MipmapRecord& texture, PixelFormat format);

}  // namespace tessaly::prp
