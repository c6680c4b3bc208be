/*
 * Checks parse_mipmap on encoded mipmaps: the header fields, the name taken from the self key, and
 * the image bytes behind them. Each test starts from the dxt5 fields, changes what it is about,
 * encodes and parses. Header and image follow different rules: a header cut short is an error,
 * whereas a short image is accepted and returned as far as it goes. header_end marks the border
 * between the two.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_builder.hpp"
#include "resource/prp/objects/mipmap.hpp"

namespace {

using tessaly::prp::parse_mipmap;
using tessaly::testing::ByteVec;
using tessaly::testing::KeyRef;
using tessaly::testing::MipmapFields;

// Bytes run 7, 38, 69 and so on modulo 256. As 31 is odd, they repeat only after 256 positions, so
// an image taken from a shifted offset is noticed. A shorter pattern is a prefix of a longer one,
// which the tests for cut images rely on.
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
    // A null key is its single presence byte.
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
    // Compression 0 to 3 is accepted, and the format byte is passed on unjudged, such as 7 or 9.
    // Comparing the pixels also shows that the header length was right, as only compression 1 has
    // the additional byte.
    for (FormatCase c : {FormatCase{0, 0}, FormatCase{0, 7}, FormatCase{1, 1}, FormatCase{2, 3}, FormatCase{3, 9}}) {
        // Converted to int because an 8-bit value would be printed as a character.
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

struct SizeCase {
    std::uint32_t total_size;
    std::size_t stored;
    std::size_t kept;
};

TEST(Mipmap, ImageIsAtMostWhatIsThere) {
    // The image kept is the smaller of the declared and the stored size: 48 of 60 bytes, or 20
    // when only 20 are there. total_size still reports the declared number, so it can exceed the
    // length of pixel_data.
    for (SizeCase c : {SizeCase{0, 0, 0}, SizeCase{0, 10, 0}, SizeCase{48, 60, 48}, SizeCase{48, 20, 20},
                       SizeCase{0xFFFFFFFF, 5, 5}, SizeCase{0xFFFFFFFF, 0, 0}}) {
        SCOPED_TRACE(c.total_size);
        MipmapFields fields = dxt5();
        fields.total_size = c.total_size;
        fields.pixels = pattern(c.stored);
        auto mip = parse_mipmap(fields.encode());
        ASSERT_TRUE(mip) << mip.error().message;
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
    // The second row has both values wrong and must name the version, which is therefore tested
    // first. Version 2 passes, so its rows get as far as the compression.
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
    // Compression is still 1 here, so the header is 33 bytes long and the version is its first
    // byte. This has to be computed before the compression is changed below, or the offset would
    // be one too low.
    const std::size_t version_at = header_end(fields) - 33;
    fields.version = 7;
    const ByteVec with_version = fields.encode();
    auto bad_version = parse_mipmap(std::span(with_version).first(version_at + 1));
    ASSERT_FALSE(bad_version);
    EXPECT_EQ(bad_version.error().message, "Unsupported bitmap version: 7");
    fields.version = 2;
    fields.compression = 6;
    const ByteVec with_compression = fields.encode();
    // The compression is the sixth header byte, so this prefix ends with it; reading on before
    // testing it would give the end-of-data error.
    auto bad_compression = parse_mipmap(std::span(with_compression).first(version_at + 6));
    ASSERT_FALSE(bad_compression);
    EXPECT_EQ(bad_compression.error().message, "Unknown compression: 6");
}

TEST(Mipmap, EveryCut) {
    for (int compression : {0, 1}) {
        MipmapFields fields = dxt5();
        fields.compression = static_cast<std::uint8_t>(compression);
        const ByteVec full = fields.encode();
        const std::size_t end = header_end(fields);
        for (std::size_t cut = 0; cut <= full.size(); ++cut) {
            SCOPED_TRACE(cut);
            auto mip = parse_mipmap(std::span(full).first(cut));
            // At cut == end the header is complete and the image empty, which is a success. From
            // there each further byte adds one to pixel_data.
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

}  // namespace
