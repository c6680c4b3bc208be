/*
 * Decodes a texture object's header and copies its image bytes, all in one forward pass of a
 * single reader. The compression byte is checked before the format is read, because it decides
 * where the format byte lies. Everything after the format sits at fixed distances from it, up to
 * the image.
 */
#include "resource/prp/objects/mipmap.hpp"

#include <algorithm>

#include "core/class_prefix.hpp"
#include "core/uoid.hpp"

namespace tessaly::prp {

namespace {

constexpr std::uint8_t kBitmapVersion = 2;
constexpr std::uint8_t kBlockCompressed = 1;
constexpr std::uint8_t kLastCompression = 3;

// Block-compressed textures store a byte before their format byte.
Result<std::uint8_t> read_format(io::Reader& in, std::uint8_t compression) {
    if (compression == kBlockCompressed) TRY_VOID(in.skip(1));
    return in.read_u8();
}

}  // namespace

Result<MipmapRecord> parse_mipmap(io::Bytes object) {
    io::Reader in(object);
    TRY_VOID(skip_class_prefix(in));
    TRY(self_key, read_key_uoid(in));
    MipmapRecord out;
    out.name = name_or_empty(self_key);

    // Taken before the read, so that the error points at the version byte rather than past it.
    const std::uint64_t version_at = in.position();
    TRY(version, in.read_u8());
    if (version != kBitmapVersion) return fail_at(version_at, "Unsupported bitmap version: " + std::to_string(version));
    TRY_VOID(in.skip(4));
    const std::uint64_t compression_at = in.position();
    TRY(compression, in.read_u8());
    if (compression > kLastCompression)
        return fail_at(compression_at, "Unknown compression: " + std::to_string(compression));
    out.compression_type = compression;
    TRY(format, read_format(in, compression));
    out.dxt_type = format;

    TRY_VOID(in.skip(8));
    TRY(width, in.read_u32());
    TRY(height, in.read_u32());
    TRY_VOID(in.skip(4));
    TRY(total_size, in.read_u32());
    TRY(num_levels, in.read_u8());
    out.width = width;
    out.height = height;
    out.total_size = total_size;
    out.num_levels = num_levels;

    // The image is never larger than what is actually there, whatever total_size claims.
    out.image_offset = static_cast<std::size_t>(in.position());
    // With total_size 1000 and 600 bytes left, 600 are copied and no error is raised, while the
    // record's total_size stays 1000.
    TRY(image, in.take(std::min<std::uint64_t>(total_size, in.remaining())));
    out.pixel_data.assign(image.begin(), image.end());
    return out;
}

}  // namespace tessaly::prp
