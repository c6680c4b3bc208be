/*
 * Checks the bytes to_dds produces from a mipmap record and the messages it gives when it refuses
 * one. Records are built in memory with a predictable byte pattern, so no texture files are
 * needed. One table lists accepted textures with the header values expected at fixed offsets; the
 * other pairs unacceptable records with their exact error text. A change to the header layout or
 * to the wording of a refusal has to be matched in these tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "export/dds.hpp"

namespace {

using tessaly::dds::kHeaderSize;
using tessaly::dds::to_dds;
using tessaly::prp::MipmapRecord;

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // The factor 31 is odd, so the values do not repeat within 256 bytes, and a payload that was
    // shifted or reordered by a few bytes would not compare equal.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return out;
}

MipmapRecord texture(std::uint8_t compression, std::uint8_t format, std::uint32_t width, std::uint32_t height,
                     std::uint8_t levels, std::size_t bytes) {
    MipmapRecord m;
    m.name = "t";
    m.width = width;
    m.height = height;
    m.num_levels = levels;
    m.compression_type = compression;
    m.dxt_type = format;
    // The declared size and the stored bytes agree here; the refusal test breaks that agreement by
    // hand where it needs to.
    m.total_size = static_cast<std::uint32_t>(bytes);
    m.pixel_data = pattern(bytes);
    return m;
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Reads little-endian whatever the host's byte order, without a bounds check: the caller must
    // know that at + 3 lies inside the buffer.
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

struct HeaderCase {
    std::uint8_t compression, format;
    std::uint32_t width, height;
    std::uint8_t levels;
    std::size_t bytes;
    // For block formats pitch is the byte size of the top level: 256x128 DXT5 is 64 * 32 blocks of
    // 16 bytes, 32768. For ARGB it is one row: 6 pixels * 4 bytes, 24.
    std::uint32_t flags, pitch, pf_flags, fourcc, bit_count, caps;
};

TEST(Dds, HeaderFields) {
    const HeaderCase cases[] = {
        // 8x4 DXT1, 4 levels: 16 + 8 + 8 + 8.
        {1, 1, 8, 4, 4, 40, 0xA1007, 16, 0x4, 0x31545844, 0, 0x401008},
        // 256x128 DXT5, 9 levels.
        {1, 5, 256, 128, 9, 43728, 0xA1007, 32768, 0x4, 0x35545844, 0, 0x401008},
        // 6x3 ARGB, one level: no mip count, no complex or mipmap caps.
        {0, 0, 6, 3, 1, 72, 0x1007 | 0x8, 24, 0x41, 0, 32, 0x1000},
        // 6x3 ARGB, 3 levels.
        {0, 0, 6, 3, 3, 88, 0x21007 | 0x8, 24, 0x41, 0, 32, 0x401008},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" + std::to_string(c.format));
        const MipmapRecord m = texture(c.compression, c.format, c.width, c.height, c.levels, c.bytes);
        auto dds = to_dds(m);
        ASSERT_TRUE(dds) << dds.error().message;
        // This must stay an ASSERT ahead of the field checks, since u32_at would read past the end
        // of a shorter result.
        ASSERT_EQ(dds->size(), kHeaderSize + c.bytes);
        EXPECT_EQ(std::string(dds->begin(), dds->begin() + 4), "DDS ");
        EXPECT_EQ(u32_at(*dds, 4), 124u);
        EXPECT_EQ(u32_at(*dds, 8), c.flags);
        EXPECT_EQ(u32_at(*dds, 12), c.height);
        EXPECT_EQ(u32_at(*dds, 16), c.width);
        EXPECT_EQ(u32_at(*dds, 20), c.pitch);
        EXPECT_EQ(u32_at(*dds, 24), 0u);
        // The level count is written even when it is 1, although the flags then leave out the mip
        // count bit (0x20000).
        EXPECT_EQ(u32_at(*dds, 28), c.levels);
        for (std::size_t at = 32; at < 76; at += 4) EXPECT_EQ(u32_at(*dds, at), 0u) << at;
        EXPECT_EQ(u32_at(*dds, 76), 32u);
        EXPECT_EQ(u32_at(*dds, 80), c.pf_flags);
        EXPECT_EQ(u32_at(*dds, 84), c.fourcc);
        EXPECT_EQ(u32_at(*dds, 88), c.bit_count);
        // Channel masks apply to uncompressed pixels only; block formats are identified by their
        // four-character code and keep all four masks zero.
        const bool argb = c.compression == 0;
        EXPECT_EQ(u32_at(*dds, 92), argb ? 0x00FF0000u : 0u);
        EXPECT_EQ(u32_at(*dds, 96), argb ? 0x0000FF00u : 0u);
        EXPECT_EQ(u32_at(*dds, 100), argb ? 0x000000FFu : 0u);
        EXPECT_EQ(u32_at(*dds, 104), argb ? 0xFF000000u : 0u);
        EXPECT_EQ(u32_at(*dds, 108), c.caps);
        for (std::size_t at = 112; at < 128; at += 4) EXPECT_EQ(u32_at(*dds, at), 0u) << at;
        EXPECT_EQ(std::vector<std::uint8_t>(dds->begin() + kHeaderSize, dds->end()), m.pixel_data);
    }
}

struct RefusalCase {
    MipmapRecord texture;
    std::string message;
};

TEST(Dds, Refusals) {
    // 8x8 DXT5 is four blocks of 16 bytes, so the declared 64 is right and only the 60 bytes
    // present are wrong.
    MipmapRecord cut = texture(1, 5, 8, 8, 1, 64);
    cut.pixel_data.resize(60);
    // The opposite mismatch: the 8 bytes present are right for one DXT1 block, but the declared
    // size of 16 is what gets compared and reported.
    MipmapRecord longer = texture(1, 1, 4, 4, 1, 8);
    longer.total_size = 16;
    // Each record is meant to fail for one reason. The five-level 8x4 DXT1 case holds 48 bytes, 16
    // + 4 * 8, so its size would fit and only the level count is refused. In the last case the
    // byte count exceeds 64 bits and is reported as the largest 64-bit value instead of wrapping
    // to a small one.
    const RefusalCase cases[] = {
        {texture(2, 0, 8, 8, 1, 64), "Cannot write a DDS file: the texture is JPEG-compressed"},
        {texture(3, 0, 8, 8, 1, 64), "Cannot write a DDS file: the texture is PNG-compressed"},
        {texture(1, 3, 8, 8, 1, 64), "Cannot write a DDS file: block format 3 is neither DXT1 (1) nor DXT5 (5)"},
        {texture(0, 7, 8, 8, 1, 256), "Cannot write a DDS file: uncompressed format 7 is not 32-bit ARGB (0)"},
        {texture(0, 0, 0, 8, 1, 0), "Cannot write a DDS file: the texture is 0x8 pixels"},
        {texture(1, 5, 8, 8, 0, 0), "Cannot write a DDS file: the texture has no levels"},
        {texture(1, 1, 8, 4, 5, 48), "Cannot write a DDS file: 5 levels are more than a 8x4 texture has (4)"},
        {texture(1, 5, 8, 4, 2, 47),
         "Cannot write a DDS file: 8x4 DXT5 with 2 levels takes 48 bytes, not the 47 stored"},
        {texture(1, 1, 8, 4, 2, 32),
         "Cannot write a DDS file: 8x4 DXT1 with 2 levels takes 24 bytes, not the 32 stored"},
        {texture(0, 0, 4, 2, 1, 16),
         "Cannot write a DDS file: 4x2 32-bit ARGB with 1 level takes 32 bytes, not the 16 stored"},
        {longer, "Cannot write a DDS file: 4x4 DXT1 with 1 level takes 8 bytes, not the 16 stored"},
        {cut, "Cannot write a DDS file: the image is cut short: 60 of 64 bytes are present"},
        {texture(0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1, 4),
         "Cannot write a DDS file: 4294967295x4294967295 32-bit ARGB with 1 level takes 18446744073709551615 "
         "bytes, not the 4 stored"},
    };
    for (const RefusalCase& c : cases) {
        auto dds = to_dds(c.texture);
        ASSERT_FALSE(dds) << c.message;
        EXPECT_EQ(dds.error().message, c.message);
        // A refusal concerns the record as a whole, so the error carries no byte offset.
        EXPECT_FALSE(dds.error().offset);
    }
}

}  // namespace
