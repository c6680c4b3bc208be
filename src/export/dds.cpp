/*
 * Builds a DDS file in memory from a texture record. writable_format settles the pixel format and
 * checks the stored levels first, so to_dds fills in the header only for a texture it can write,
 * then appends the pixel bytes unchanged. Header fields go to fixed offsets in a zeroed block, so
 * those not set stay zero.
 */
#include "export/dds.hpp"

namespace tessaly::dds {

namespace {

using prp::PixelFormat;

// DDS_HEADER flags.
constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                        kMipMapCount = 0x20000, kLinearSize = 0x80000;
// DDS_PIXELFORMAT flags.
constexpr std::uint32_t kAlphaPixels = 0x1, kFourCc = 0x4, kRgb = 0x40;
// dwCaps.
constexpr std::uint32_t kComplex = 0x8, kTexture = 0x1000, kMipMap = 0x400000;

// Overwrites four bytes in place, low byte first; `out` must already reach at + 4.
void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

Result<PixelFormat> writable_format(const prp::MipmapRecord& texture) {
    TRY(format, prp::pixel_format(texture));
    TRY_VOID(prp::check_stored_levels(texture, format));
    return format;
}

Result<std::vector<std::uint8_t>> to_dds(const prp::MipmapRecord& texture) {
    TRY(format, writable_format(texture));
    const std::uint32_t width = texture.width, height = texture.height, levels = texture.num_levels;

    // Every size below fits in 32 bits: the levels add up to total_size, a 32-bit count.
    std::vector<std::uint8_t> out(kHeaderSize, 0);
    const bool compressed = format != PixelFormat::Argb32;
    const bool mipmapped = levels > 1;
    out[0] = 'D', out[1] = 'D', out[2] = 'S', out[3] = ' ';
    put_u32(out, 4, 124);
    put_u32(out, 8,
            kCaps | kHeight | kWidth | kPixelFormat | (mipmapped ? kMipMapCount : 0) |
                (compressed ? kLinearSize : kPitch));
    put_u32(out, 12, height);
    put_u32(out, 16, width);
    // Compressed textures give the byte size of the top level, others the bytes in one row: 256
    // pixels wide gives 1024.
    put_u32(out, 20, compressed ? static_cast<std::uint32_t>(prp::level_size(format, width, height)) : width * 4);
    put_u32(out, 28, levels);
    put_u32(out, 76, 32);
    if (compressed) {
        put_u32(out, 80, kFourCc);
        // Any compressed format other than Dxt1 is labelled DXT5.
        out[84] = 'D', out[85] = 'X', out[86] = 'T', out[87] = format == PixelFormat::Dxt1 ? '1' : '5';
    } else {
        put_u32(out, 80, kRgb | kAlphaPixels);
        put_u32(out, 88, 32);
        // The masks apply to a little-endian 32-bit pixel, so its bytes lie in the order blue,
        // green, red, alpha.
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
