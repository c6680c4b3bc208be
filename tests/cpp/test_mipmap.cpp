/*
 * Checks how a serialized texture object is turned into a MipmapRecord and how its mip levels are
 * sized. The parsing tests take the bytes that MipmapFields encodes, change a field or cut the
 * buffer, and compare the record or the exact error text. The level tests skip the parser and
 * build their records by hand, so they can hold values that it refuses. Image bytes come from one
 * deterministic pattern, so a shortened image can be compared with a freshly built shorter one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "object_builder.hpp"
#include "resource/prp/objects/mipmap.hpp"

namespace {

using tessaly::prp::check_stored_levels;
using tessaly::prp::level_sizes;
using tessaly::prp::MipmapRecord;
using tessaly::prp::parse_mipmap;
using tessaly::prp::pixel_format;
using tessaly::prp::PixelFormat;
using tessaly::testing::ByteVec;
using tessaly::testing::KeyRef;
using tessaly::testing::MipmapFields;

// The factor 31 is odd, so the values repeat only after 256 bytes and a slightly shifted image
// does not compare equal. A shorter pattern is the start of a longer one: pattern(20) equals the
// first 20 bytes of pattern(48), which the size and cut tests rely on.
ByteVec pattern(std::size_t n) {
    ByteVec out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return out;
}

// 8 by 4 DXT5 with two levels: one 16-byte block for each of the two 4x4 tiles, then one for 4x2.
MipmapFields dxt5() {
    return MipmapFields{.self = KeyRef{.name = "wood*1#0.hsm", .class_type = 0x0004, .object_id = 3},
                        .compression = 1,
                        .format = 5,
                        .width = 8,
                        .height = 4,
                        .levels = 2,
                        .pixels = pattern(48)};
}

// Self key plus header: the class prefix, the key, then 32 bytes (33 for compression 1).
std::size_t header_end(const MipmapFields& fields) {
    // A null self key takes a single byte. With a null key and compression 0 the image starts at 2
    // + 1 + 32 = 35.
    return 2 + (fields.self ? fields.self->encode().size() : 1) + 32 + (fields.compression == 1 ? 1 : 0);
}

TEST(Mipmap, ReadsHeaderAndImage) {
    const MipmapFields fields = dxt5();
    auto mip = parse_mipmap(fields.encode());
    ASSERT_TRUE(mip) << mip.error().message;
    EXPECT_EQ(mip->name, "wood*1#0.hsm");
    EXPECT_EQ(mip->width, 8u);
    EXPECT_EQ(mip->height, 4u);
    EXPECT_EQ(mip->num_levels, 2);
    EXPECT_EQ(mip->compression_type, 1);
    EXPECT_EQ(mip->dxt_type, 5);
    EXPECT_EQ(mip->total_size, 48u);
    EXPECT_EQ(mip->pixel_data, fields.pixels);
}

struct FormatCase {
    std::uint8_t compression;
    std::uint8_t format;
};

TEST(Mipmap, FormatByteFollowsCompression) {
    // The parser keeps the format byte without judging it. Width and image are compared too,
    // because compression 1 has a header one byte longer and a wrong length would shift the image.
    for (FormatCase c : {FormatCase{0, 0}, FormatCase{0, 7}, FormatCase{1, 1}, FormatCase{2, 3}, FormatCase{3, 9}}) {
        SCOPED_TRACE(int{c.compression});
        MipmapFields fields = dxt5();
        fields.compression = c.compression;
        fields.format = c.format;
        auto mip = parse_mipmap(fields.encode());
        ASSERT_TRUE(mip) << mip.error().message;
        EXPECT_EQ(mip->compression_type, c.compression);
        EXPECT_EQ(mip->dxt_type, c.format);
        EXPECT_EQ(mip->width, 8u);
        EXPECT_EQ(mip->pixel_data, fields.pixels);
    }
}

// The declared total, the bytes that really follow the header, and how many of them the record
// keeps, which is the smaller of the two.
struct SizeCase {
    std::uint32_t total_size;
    std::size_t stored;
    std::size_t kept;
};

TEST(Mipmap, ImageIsAtMostWhatIsThere) {
    for (SizeCase c : {SizeCase{0, 0, 0}, SizeCase{0, 10, 0}, SizeCase{48, 60, 48}, SizeCase{48, 20, 20},
                       SizeCase{0xFFFFFFFF, 5, 5}, SizeCase{0xFFFFFFFF, 0, 0}}) {
        SCOPED_TRACE(c.total_size);
        MipmapFields fields = dxt5();
        fields.total_size = c.total_size;
        fields.pixels = pattern(c.stored);
        auto mip = parse_mipmap(fields.encode());
        ASSERT_TRUE(mip) << mip.error().message;
        // The declared total stays as read even when fewer bytes follow, so check_stored_levels
        // can still tell that an image is cut short.
        EXPECT_EQ(mip->total_size, c.total_size);
        EXPECT_EQ(mip->pixel_data, pattern(c.kept));
    }
}

TEST(Mipmap, NullSelfKeyGivesEmptyName) {
    MipmapFields fields = dxt5();
    fields.self = std::nullopt;
    auto mip = parse_mipmap(fields.encode());
    ASSERT_TRUE(mip) << mip.error().message;
    EXPECT_EQ(mip->name, "");
    EXPECT_EQ(mip->pixel_data, fields.pixels);
}

struct BadCase {
    std::uint8_t version;
    std::uint8_t compression;
    const char* message;
};

TEST(Mipmap, RefusesVersionAndCompression) {
    // The case with version 0 and compression 9 is wrong in both and must report the version,
    // which fixes the order of the two tests. Compression 4 is the first value refused, since 0 to
    // 3 parse above.
    for (BadCase c : {BadCase{3, 1, "Unsupported bitmap version: 3"}, BadCase{0, 9, "Unsupported bitmap version: 0"},
                      BadCase{255, 1, "Unsupported bitmap version: 255"}, BadCase{2, 4, "Unknown compression: 4"},
                      BadCase{2, 255, "Unknown compression: 255"}}) {
        SCOPED_TRACE(c.message);
        MipmapFields fields = dxt5();
        fields.version = c.version;
        fields.compression = c.compression;
        auto mip = parse_mipmap(fields.encode());
        ASSERT_FALSE(mip);
        EXPECT_EQ(mip.error().message, c.message);
    }
}

// The version is tested as soon as it is read, the compression before any later byte.
TEST(Mipmap, TestsComeBeforeLaterBytes) {
    MipmapFields fields = dxt5();
    // Compression is 1 here, so the header after the key is 33 bytes long and this is the offset
    // of the version byte.
    const std::size_t version_at = header_end(fields) - 33;
    fields.version = 7;
    const ByteVec with_version = fields.encode();
    // The version is the last byte left, so a parser that read on before testing it would report
    // the end of the data instead.
    auto bad_version = parse_mipmap(std::span(with_version).first(version_at + 1));
    ASSERT_FALSE(bad_version);
    EXPECT_EQ(bad_version.error().message, "Unsupported bitmap version: 7");
    fields.version = 2;
    fields.compression = 6;
    const ByteVec with_compression = fields.encode();
    auto bad_compression = parse_mipmap(std::span(with_compression).first(version_at + 6));
    ASSERT_FALSE(bad_compression);
    EXPECT_EQ(bad_compression.error().message, "Unknown compression: 6");
}

TEST(Mipmap, EveryCut) {
    // Compression 0 and 1 give the two header lengths. A cut inside the header fails, and one at
    // or after its end parses with cut - end image bytes, from none up to all 48.
    for (int compression : {0, 1}) {
        MipmapFields fields = dxt5();
        fields.compression = static_cast<std::uint8_t>(compression);
        const ByteVec full = fields.encode();
        const std::size_t end = header_end(fields);
        for (std::size_t cut = 0; cut <= full.size(); ++cut) {
            SCOPED_TRACE(cut);
            auto mip = parse_mipmap(std::span(full).first(cut));
            if (cut < end) {
                ASSERT_FALSE(mip);
                EXPECT_EQ(mip.error().message, "failed to fill whole buffer");
            } else {
                ASSERT_TRUE(mip) << mip.error().message;
                EXPECT_EQ(mip->pixel_data, pattern(cut - end));
            }
        }
    }
}

struct LevelCase {
    PixelFormat format;
    std::uint32_t width, height, levels;
    std::vector<std::uint64_t> sizes;
};

TEST(MipmapLevels, Sizes) {
    // A block covers 4x4 pixels and a started block counts whole: 256x128 in DXT5 is 64 * 32
    // blocks of 16 bytes, 32768, and from 4x2 down a level still costs one block. Sides halve,
    // rounding down, but stay at least 1, so 6x3 is followed by 3x1 and 1x1. The last case needs
    // about 2^66 bytes, more than 64 bits hold, and the size stops at UINT64_MAX instead of
    // wrapping.
    const LevelCase cases[] = {
        {PixelFormat::Dxt5, 256, 128, 9, {32768, 8192, 2048, 512, 128, 32, 16, 16, 16}},
        {PixelFormat::Dxt1, 8, 4, 4, {16, 8, 8, 8}},
        {PixelFormat::Dxt1, 5, 3, 3, {16, 8, 8}},  // 5x3, 2x1, 1x1
        {PixelFormat::Dxt5, 1, 1, 1, {16}},
        {PixelFormat::Argb32, 6, 3, 3, {72, 12, 4}},  // 6x3, 3x1, 1x1
        {PixelFormat::Argb32, 1, 1, 1, {4}},
        {PixelFormat::Argb32, 0xFFFFFFFF, 0xFFFFFFFF, 1, {UINT64_MAX}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(level_sizes(c.format, c.width, c.height, c.levels), c.sizes);
    }
}

// Makes the declared total and the image agree, so a size error comes from the levels unless a
// test shortens the image itself.
MipmapRecord texture(std::uint8_t compression, std::uint8_t format, std::uint32_t width, std::uint32_t height,
                     std::uint8_t levels, std::size_t bytes) {
    MipmapRecord m;
    m.width = width;
    m.height = height;
    m.num_levels = levels;
    m.compression_type = compression;
    m.dxt_type = format;
    m.total_size = static_cast<std::uint32_t>(bytes);
    m.pixel_data = pattern(bytes);
    return m;
}

struct PixelFormatCase {
    std::uint8_t compression, format;
    std::optional<PixelFormat> pixels;
};

TEST(MipmapLevels, PixelFormat) {
    // Compression 0 is none, 1 blocks, 2 JPEG, 3 PNG.
    const PixelFormatCase cases[] = {
        {1, 1, PixelFormat::Dxt1}, {1, 5, PixelFormat::Dxt5}, {0, 0, PixelFormat::Argb32},
        {1, 0, std::nullopt},      {1, 3, std::nullopt},      {0, 1, std::nullopt},
        {2, 0, std::nullopt},      {3, 0, std::nullopt},      {4, 0, std::nullopt},
    };
    for (const PixelFormatCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.compression) + "/" + std::to_string(c.format));
        const auto format = pixel_format(texture(c.compression, c.format, 4, 4, 1, 16));
        ASSERT_EQ(format.has_value(), c.pixels.has_value());
        if (format) {
            EXPECT_EQ(*format, *c.pixels);
        }
    }
}

struct StoredCase {
    MipmapRecord texture;
    PixelFormat format;
    bool fits;
};

// The edges of what fits: down to 1 by 1 and one level past it, the exact total and one byte off,
// checked in the format given.
TEST(MipmapLevels, StoredLevelsFit) {
    // In DXT1, 8x4 with four levels takes 16 + 8 + 8 + 8 = 40 bytes, in DXT5 80, and 6x3 in ARGB32
    // takes 72 + 12 + 4 = 88. A fifth level for 8x4 would come after 1x1 and is refused, though 48
    // bytes would pay for one more block. A zero height or no levels at all is refused even with a
    // total of 0.
    const StoredCase cases[] = {
        {texture(1, 1, 8, 4, 4, 40), PixelFormat::Dxt1, true},
        {texture(1, 1, 8, 4, 5, 48), PixelFormat::Dxt1, false},
        {texture(1, 1, 8, 4, 4, 41), PixelFormat::Dxt1, false},
        {texture(1, 1, 8, 4, 4, 40), PixelFormat::Dxt5, false},
        {texture(1, 5, 8, 4, 4, 80), PixelFormat::Dxt5, true},
        {texture(0, 0, 6, 3, 3, 88), PixelFormat::Argb32, true},
        {texture(0, 0, 1, 1, 1, 4), PixelFormat::Argb32, true},
        {texture(0, 0, 1, 1, 2, 8), PixelFormat::Argb32, false},
        {texture(0, 0, 1, 0, 1, 0), PixelFormat::Argb32, false},
        {texture(1, 5, 4, 4, 0, 0), PixelFormat::Dxt5, false},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.texture.width) + "x" + std::to_string(c.texture.height) + ", " +
                     std::to_string(c.texture.num_levels) + " levels, " + std::to_string(c.texture.total_size));
        const auto fits = check_stored_levels(c.texture, c.format);
        EXPECT_EQ(fits.has_value(), c.fits) << (fits ? "" : fits.error().message);
    }
    // The stored total is all there only when the image is.
    MipmapRecord cut = texture(1, 1, 8, 4, 4, 40);
    // The declared total stays at 40, right for these levels, so only the missing byte can fail
    // the check.
    cut.pixel_data.pop_back();
    const auto fits = check_stored_levels(cut, PixelFormat::Dxt1);
    ASSERT_FALSE(fits);
    EXPECT_EQ(fits.error().message, "Cannot write a DDS file: the image is cut short: 39 of 40 bytes are present");
}

}  // namespace
