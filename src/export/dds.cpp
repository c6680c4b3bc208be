#include "export/dds.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "util/compiler.hpp"

namespace tessaly::dds {

namespace {

constexpr std::uint64_t kMax = UINT64_MAX;

std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return compiler::mul_overflow(a, b, out) ? kMax : out;
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

// DDS_HEADER flags.
constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                        kMipMapCount = 0x20000, kLinearSize = 0x80000;
// DDS_PIXELFORMAT flags.
constexpr std::uint32_t kAlphaPixels = 0x1, kFourCc = 0x4, kRgb = 0x40;
// dwCaps.
constexpr std::uint32_t kComplex = 0x8, kTexture = 0x1000, kMipMap = 0x400000;

constexpr std::uint8_t kUncompressed = 0, kBlockCompressed = 1, kJpeg = 2, kPng = 3;
constexpr std::uint8_t kDxt1Format = 1, kDxt5Format = 5, kArgbFormat = 0;

const char* name_of(Format format) {
    switch (format) {
        case Format::Dxt1: return "DXT1";
        case Format::Dxt5: return "DXT5";
        case Format::Argb32: return "32-bit ARGB";
    }
    return "";
}

std::unexpected<Error> refuse(const std::string& why) { return fail("Cannot write a DDS file: " + why); }

// The most levels a width by height texture has: down to 1 by 1.
std::uint32_t max_levels(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::uint64_t level_size(Format format, std::uint32_t width, std::uint32_t height) {
    if (format == Format::Argb32) return mul_sat(mul_sat(width, height), 4);
    const std::uint64_t blocks = mul_sat(std::max<std::uint64_t>(1, (std::uint64_t{width} + 3) / 4),
                                         std::max<std::uint64_t>(1, (std::uint64_t{height} + 3) / 4));
    return mul_sat(blocks, format == Format::Dxt1 ? 8 : 16);
}

std::vector<std::uint64_t> level_sizes(Format format, std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(std::min<std::uint32_t>(levels, 64));
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint32_t w = i < 32 ? std::max<std::uint32_t>(1, width >> i) : 1;
        const std::uint32_t h = i < 32 ? std::max<std::uint32_t>(1, height >> i) : 1;
        sizes.push_back(level_size(format, w, h));
    }
    return sizes;
}

Result<Format> format_of(const prp::MipmapRecord& texture) {
    const std::uint8_t c = texture.compression_type, f = texture.dxt_type;
    if (c == kBlockCompressed) {
        if (f == kDxt1Format) return Format::Dxt1;
        if (f == kDxt5Format) return Format::Dxt5;
        return refuse("block format " + std::to_string(f) + " is neither DXT1 (1) nor DXT5 (5)");
    }
    if (c == kUncompressed) {
        if (f == kArgbFormat) return Format::Argb32;
        return refuse("uncompressed format " + std::to_string(f) + " is not 32-bit ARGB (0)");
    }
    if (c == kJpeg) return refuse("the texture is JPEG-compressed");
    if (c == kPng) return refuse("the texture is PNG-compressed");
    return refuse("unknown compression " + std::to_string(c));
}

Result<Format> writable_format(const prp::MipmapRecord& texture) {
    TRY(format, format_of(texture));
    const std::uint32_t width = texture.width, height = texture.height, levels = texture.num_levels;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0) return refuse("the texture is " + size + " pixels");
    if (levels == 0) return refuse("the texture has no levels");
    if (levels > max_levels(width, height))
        return refuse(std::to_string(levels) + " levels are more than a " + size + " texture has (" +
                      std::to_string(max_levels(width, height)) + ")");

    const std::vector<std::uint64_t> sizes = level_sizes(format, width, height, levels);
    std::uint64_t expected = 0;
    for (std::uint64_t s : sizes) expected = add_sat(expected, s);
    if (expected != texture.total_size)
        return refuse(size + " " + name_of(format) + " with " + std::to_string(levels) +
                      (levels == 1 ? " level" : " levels") + " takes " + std::to_string(expected) + " bytes, not the " +
                      std::to_string(texture.total_size) + " stored");
    if (texture.pixel_data.size() != texture.total_size)
        return refuse("the image is cut short: " + std::to_string(texture.pixel_data.size()) + " of " +
                      std::to_string(texture.total_size) + " bytes are present");
    return format;
}

Result<std::vector<std::uint8_t>> to_dds(const prp::MipmapRecord& texture) {
    TRY(format, writable_format(texture));
    const std::uint32_t width = texture.width, height = texture.height, levels = texture.num_levels;
    const std::vector<std::uint64_t> sizes = level_sizes(format, width, height, levels);

    // Every size below fits in 32 bits: the levels add up to total_size, a 32-bit count.
    std::vector<std::uint8_t> out(kHeaderSize, 0);
    const bool compressed = format != Format::Argb32;
    const bool mipmapped = levels > 1;
    out[0] = 'D', out[1] = 'D', out[2] = 'S', out[3] = ' ';
    put_u32(out, 4, 124);
    put_u32(out, 8,
            kCaps | kHeight | kWidth | kPixelFormat | (mipmapped ? kMipMapCount : 0) |
                (compressed ? kLinearSize : kPitch));
    put_u32(out, 12, height);
    put_u32(out, 16, width);
    put_u32(out, 20, compressed ? static_cast<std::uint32_t>(sizes[0]) : width * 4);
    put_u32(out, 28, levels);
    put_u32(out, 76, 32);
    if (compressed) {
        put_u32(out, 80, kFourCc);
        out[84] = 'D', out[85] = 'X', out[86] = 'T', out[87] = format == Format::Dxt1 ? '1' : '5';
    } else {
        put_u32(out, 80, kRgb | kAlphaPixels);
        put_u32(out, 88, 32);
        put_u32(out, 92, 0x00FF0000);
        put_u32(out, 96, 0x0000FF00);
        put_u32(out, 100, 0x000000FF);
        put_u32(out, 104, 0xFF000000);
    }
    put_u32(out, 108, kTexture | (mipmapped ? kComplex | kMipMap : 0));
    out.insert(out.end(), texture.pixel_data.begin(), texture.pixel_data.end());
    return out;
}

}  // namespace tessaly::dds
