/*
 * Decodes a stored texture into its header fields and a verbatim copy of its image, and separately
 * judges whether that image can be written as a DDS file. Parsing is the more lenient half: JPEG
 * and PNG textures and images cut short still give a record. Export then takes pixel_format first,
 * whose result check_stored_levels needs in order to add up level_sizes and compare the sum with
 * the stored total. Size arithmetic saturates, so absurd dimensions lead to a mismatch and not to
 * a wrapped sum.
 */
#include "resource/prp/objects/mipmap.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "core/class_prefix.hpp"
#include "core/uoid.hpp"
#include "util/compiler.hpp"

namespace tessaly::prp {

namespace {

constexpr std::uint8_t kBitmapVersion = 2;
constexpr std::uint8_t kUncompressed = 0, kBlockCompressed = 1, kJpeg = 2, kPng = 3;
constexpr std::uint8_t kLastCompression = kPng;
constexpr std::uint8_t kDxt1Format = 1, kDxt5Format = 5, kArgbFormat = 0;
// Also marks overflow: a stored total has 32 bits, so a saturated size can't equal it.
constexpr std::uint64_t kMax = UINT64_MAX;

std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return compiler::mul_overflow(a, b, out) ? kMax : out;
}

// Compares against kMax - b because a + b would already have wrapped by the time it could be
// tested.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

std::unexpected<Error> refuse(const std::string& why) { return fail("Cannot write a DDS file: " + why); }

const char* name_of(PixelFormat format) {
    switch (format) {
        case PixelFormat::Dxt1: return "DXT1";
        case PixelFormat::Dxt5: return "DXT5";
        case PixelFormat::Argb32: return "32-bit ARGB";
    }
    return "";
}

// The most levels a width by height texture has: down to 1 by 1.
std::uint32_t max_levels(std::uint32_t width, std::uint32_t height) {
    // The bit width of the longer side counts its halvings down to 1: 256 gives 9 levels, and 5
    // gives 3 (5, 2, 1).
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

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

    // Taken before the read, so that the error points at the version byte and not past it.
    const std::uint64_t version_at = in.position();
    TRY(version, in.read_u8());
    if (version != kBitmapVersion) return fail_at(version_at, "Unsupported bitmap version: " + std::to_string(version));
    TRY_VOID(in.skip(4));
    const std::uint64_t compression_at = in.position();
    TRY(compression, in.read_u8());
    // Stops before read_format, whose layout depends on the compression. The format byte itself is
    // kept unchecked; pixel_format judges it later.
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
    // With a total_size of 1000 and 600 bytes left, 600 are copied while the record keeps 1000;
    // that difference is how check_stored_levels notices a cut image. Bytes beyond total_size stay
    // unread.
    TRY(image, in.take(std::min<std::uint64_t>(total_size, in.remaining())));
    out.pixel_data.assign(image.begin(), image.end());
    return out;
}

Result<PixelFormat> pixel_format(const MipmapRecord& texture) {
    const std::uint8_t c = texture.compression_type, f = texture.dxt_type;
    if (c == kBlockCompressed) {
        if (f == kDxt1Format) return PixelFormat::Dxt1;
        if (f == kDxt5Format) return PixelFormat::Dxt5;
        return refuse("block format " + std::to_string(f) + " is neither DXT1 (1) nor DXT5 (5)");
    }
    if (c == kUncompressed) {
        if (f == kArgbFormat) return PixelFormat::Argb32;
        return refuse("uncompressed format " + std::to_string(f) + " is not 32-bit ARGB (0)");
    }
    if (c == kJpeg) return refuse("the texture is JPEG-compressed");
    if (c == kPng) return refuse("the texture is PNG-compressed");
    // parse_mipmap refuses such codes, so this is reached by records filled in some other way.
    return refuse("unknown compression " + std::to_string(c));
}

std::uint64_t level_size(PixelFormat format, std::uint32_t width, std::uint32_t height) {
    if (format == PixelFormat::Argb32) return mul_sat(mul_sat(width, height), 4);
    // Partly covered 4 by 4 blocks count as whole ones: 5x3 takes 2 by 1 blocks, so 16 bytes as
    // DXT1 and 32 as DXT5. The sides are widened to 64 bits first, since adding 3 to a width near
    // the 32-bit limit would wrap.
    const std::uint64_t blocks = mul_sat(std::max<std::uint64_t>(1, (std::uint64_t{width} + 3) / 4),
                                         std::max<std::uint64_t>(1, (std::uint64_t{height} + 3) / 4));
    return mul_sat(blocks, format == PixelFormat::Dxt1 ? 8 : 16);
}

std::vector<std::uint64_t> level_sizes(PixelFormat format, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t levels) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(std::min<std::uint32_t>(levels, 64));
    for (std::uint32_t i = 0; i < levels; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined, hence the test on i. Each side stops
        // at 1 on its own: 8x2 goes on to 4x1, 2x1 and 1x1.
        const std::uint32_t w = i < 32 ? std::max<std::uint32_t>(1, width >> i) : 1;
        const std::uint32_t h = i < 32 ? std::max<std::uint32_t>(1, height >> i) : 1;
        sizes.push_back(level_size(format, w, h));
    }
    return sizes;
}

Status check_stored_levels(const MipmapRecord& texture, PixelFormat format) {
    const std::uint32_t width = texture.width, height = texture.height, levels = texture.num_levels;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0) return refuse("the texture is " + size + " pixels");
    if (levels == 0) return refuse("the texture has no levels");
    if (levels > max_levels(width, height))
        return refuse(std::to_string(levels) + " levels are more than a " + size + " texture has (" +
                      std::to_string(max_levels(width, height)) + ")");

    std::uint64_t expected = 0;
    // A 4x4 DXT1 texture with 3 levels expects 8 + 8 + 8 = 24 bytes, because its 2x2 and 1x1
    // levels still fill a block each.
    for (std::uint64_t s : level_sizes(format, width, height, levels)) expected = add_sat(expected, s);
    if (expected != texture.total_size)
        return refuse(size + " " + name_of(format) + " with " + std::to_string(levels) +
                      (levels == 1 ? " level" : " levels") + " takes " + std::to_string(expected) + " bytes, not the " +
                      std::to_string(texture.total_size) + " stored");
    // Comes after the total is known to fit the levels, so a failure here means missing bytes and
    // not a wrong header.
    if (texture.pixel_data.size() != texture.total_size)
        return refuse("the image is cut short: " + std::to_string(texture.pixel_data.size()) + " of " +
                      std::to_string(texture.total_size) + " bytes are present");
    return {};
}

}  // namespace tessaly::prp
