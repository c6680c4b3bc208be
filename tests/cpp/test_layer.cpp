/*
 * Tests two readers of the same layer bytes: parse_layer, which builds a full record, and
 * parse_layer_summary, which gives the opacity and the offsets of two names. Nearly every case
 * starts from the layer built by water, changes a few fields, encodes it and compares what is read
 * back. The record is tested first, for its values, optional parts and failures. The last test
 * then uses it as the measure for the summary, at every length of each sample, so a change to how
 * one reader walks the bytes must be matched in the other.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "io/safe_string.hpp"
#include "object_builder.hpp"
#include "resource/prp/objects/layer.hpp"

namespace {

using tessaly::prp::Color;
using tessaly::prp::parse_layer;
using tessaly::prp::parse_layer_summary;
using tessaly::testing::ByteVec;
using tessaly::testing::KeyRef;
using tessaly::testing::LayerFields;

// A textured, alpha-blended layer with a UV transform.
LayerFields water() {
    // Neighbouring values differ on purpose, so a reader that is off by a field shows up: the
    // underlay and the texture have different names, and the floats after the opacity are unlike
    // it. The second state word, 3, lies between the blend and shade flags and has no check of its
    // own below.
    return LayerFields{
        .self = KeyRef{.name = "Water_Layer", .class_type = 0x0006, .object_id = 31},
        .synched = {.flags = 0x40, .second = {"kOpacity"}},
        .underlay = KeyRef{.name = "Water_Anim", .class_type = 0x0043, .object_id = 30},
        .state = {0x00000001, 0x00000003, 0x00004000, 0x00000002, 0x00000080},
        .matrix_flag = 1,
        .matrix = {1, 0, 0, 0.25f, 0, 1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1},
        .colors = {0.5f, 0.6f, 0.7f, 1.0f, 0, 0, 0, 1, 0.2f, 0.25f, 0.3f, 1, 1, 1, 1, 1},
        .uv_source = 0x00010002,
        .opacity = 0.75f,
        .after_opacity = {-1.0f, 8.0f},
        .texture = KeyRef{.name = "water_ripple*1#0.hsm", .class_type = 0x0004, .object_id = 32},
    };
}

TEST(Layer, ReadsEveryField) {
    // The encoded bytes are a temporary gone after this statement, so whatever the checks below
    // read must be held by the layer itself.
    auto layer = parse_layer(water().encode());
    ASSERT_TRUE(layer) << layer.error().message;
    EXPECT_EQ(layer->name, "Water_Layer");
    ASSERT_TRUE(layer->texture);
    // The key in water sets no location, load mask or clone ids, so the expected value spells out
    // what such a key reads as: location 0x00010021, a pair of 0xFF and two closing zeros.
    EXPECT_EQ(*layer->texture, (tessaly::Uoid{0x00010021, 0, {0xFF, 0xFF}, 0x0004, 32, "water_ripple*1#0.hsm", 0, 0}));
    EXPECT_EQ(layer->blend_flags, 0x00000001u);
    EXPECT_EQ(layer->shade_flags, 0x00004000u);
    EXPECT_EQ(layer->z_flags, 0x00000002u);
    EXPECT_EQ(layer->misc_flags, 0x00000080u);
    EXPECT_EQ(layer->preshade_color, (Color{0.5f, 0.6f, 0.7f, 1.0f}));
    EXPECT_EQ(layer->runtime_color, (Color{0, 0, 0, 1}));
    EXPECT_EQ(layer->ambient_color, (Color{0.2f, 0.25f, 0.3f, 1}));
    EXPECT_EQ(layer->specular_color, (Color{1, 1, 1, 1}));
    EXPECT_EQ(layer->matrix, water().matrix);
    EXPECT_EQ(layer->uv_source, 0x00010002u);
    EXPECT_EQ(layer->uv_channel, 2);
    EXPECT_EQ(layer->opacity, 0.75f);
}

TEST(Layer, MatrixOnlyWhenFlagged) {
    // Any nonzero flag means a matrix follows, not just 1. Without it the record is 64 bytes
    // shorter (16 floats), so the colour right after the matrix and the texture at the end show
    // that reading went on at the right place.
    for (int flag : {0, 1, 0x80}) {
        SCOPED_TRACE(flag);
        LayerFields fields = water();
        fields.matrix_flag = static_cast<std::uint8_t>(flag);
        auto layer = parse_layer(fields.encode());
        ASSERT_TRUE(layer) << layer.error().message;
        EXPECT_EQ(layer->matrix.has_value(), flag != 0);
        EXPECT_EQ(layer->preshade_color, (Color{0.5f, 0.6f, 0.7f, 1.0f}));
        EXPECT_EQ(tessaly::name_or_empty(layer->texture), "water_ripple*1#0.hsm");
    }
}

TEST(Layer, UvChannelIsTheLowByte) {
    // Only the low byte counts: 0x10001 gives 1, 0x100 gives 0, and all bits set gives 255 rather
    // than a negative or missing channel. The full word is kept beside it.
    for (auto [source, channel] : {std::pair{0x10001u, 1}, std::pair{0x100u, 0}, std::pair{0xFFFFFFFFu, 255}}) {
        LayerFields fields = water();
        fields.uv_source = source;
        auto layer = parse_layer(fields.encode());
        ASSERT_TRUE(layer) << layer.error().message;
        EXPECT_EQ(layer->uv_source, source);
        EXPECT_EQ(layer->uv_channel, channel);
    }
}

TEST(Layer, NullReferencesAndFloatBitsAsStored) {
    LayerFields fields = water();
    fields.self = std::nullopt;
    fields.underlay = std::nullopt;
    fields.texture = std::nullopt;
    fields.synched = {.flags = 0x20};  // no list stored
    // A quiet NaN with its sign set has the bits 0xFFC00000. NaN equals nothing, itself included,
    // and negative zero equals zero, so the checks below compare bits and sign instead of values.
    fields.opacity = -std::numeric_limits<float>::quiet_NaN();
    fields.colors[0] = -0.0f;
    auto layer = parse_layer(fields.encode());
    ASSERT_TRUE(layer) << layer.error().message;
    EXPECT_EQ(layer->name, "");
    EXPECT_EQ(layer->texture, std::nullopt);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(layer->opacity), 0xFFC00000u);
    EXPECT_TRUE(std::signbit(layer->preshade_color[0]));
}

TEST(Layer, NegativePrefixIsNullCreatable) {
    LayerFields fields = water();
    fields.prefix = 0x8000;
    // The prefix is stored low byte first, so 0x8000 is 00 80, negative as a signed 16-bit number.
    // The two bytes alone must give the same error as the full layer, which shows that nothing
    // after the prefix is needed to decide.
    for (const ByteVec& bytes : {ByteVec{0x00, 0x80}, fields.encode()}) {
        auto layer = parse_layer(bytes);
        ASSERT_FALSE(layer);
        EXPECT_EQ(layer.error().message, "Null creatable");
    }
}

TEST(Layer, EveryCut) {
    for (int flag : {0, 1}) {
        LayerFields fields = water();
        fields.matrix_flag = static_cast<std::uint8_t>(flag);
        const ByteVec full = fields.encode();
        // Every length short of the full one must fail, which also proves that the texture key at
        // the end is required. A surplus byte after it is ignored.
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            SCOPED_TRACE(cut);
            auto layer = parse_layer(std::span(full).first(cut));
            ASSERT_FALSE(layer);
            EXPECT_EQ(layer.error().message, "failed to fill whole buffer");
        }
        ByteVec longer = full;
        longer.push_back(0x42);
        auto layer = parse_layer(longer);
        ASSERT_TRUE(layer) << layer.error().message;
        EXPECT_EQ(tessaly::name_or_empty(layer->texture), "water_ripple*1#0.hsm");
    }
}

// The name whose length word lies at `name_at` in `bytes`, as the view decodes it; empty for 0.
std::string name_stored_at(std::span<const std::uint8_t> bytes, std::uint64_t name_at) {
    // Zero can stand for no name because the class prefix occupies the start of the bytes, so no
    // name can lie there.
    if (name_at == 0) return {};
    tessaly::io::Reader in(bytes);
    in.seek(name_at);
    auto name = tessaly::io::read_safe_string(in);
    // A failed decode returns a text that shows the cause in the test output instead of passing as
    // an empty name.
    return name ? *name : "<undecodable: " + name.error().message + ">";
}

// The summary reader succeeds and fails exactly where the record's does, with
// the record's opacity and names (where it found them), on every cut of
// layers with and without a matrix, null references, a load mask and clone
// ids, and a null creatable.
TEST(Layer, SummaryAgreesWithTheRecordOnEveryCut) {
    std::vector<ByteVec> samples;
    for (int flag : {0, 1}) {
        LayerFields fields = water();
        fields.matrix_flag = static_cast<std::uint8_t>(flag);
        samples.push_back(fields.encode());
    }
    LayerFields bare = water();
    bare.self = std::nullopt;
    bare.underlay = std::nullopt;
    bare.texture = std::nullopt;
    bare.synched = {.flags = 0x20};
    samples.push_back(bare.encode());
    LayerFields cloned = water();
    // A load mask and clone ids lengthen the key ahead of its name, so the offsets found by the
    // summary must allow for them.
    cloned.self = KeyRef{.name = "Water_Clone", .class_type = 0x0006, .load_mask = 0x12, .clone = {{1, 2}}};
    cloned.texture = KeyRef{.name = "ripple", .class_type = 0x0004, .load_mask = 0x34, .clone = {{3, 4}}};
    samples.push_back(cloned.encode());
    LayerFields null_creatable = water();
    null_creatable.prefix = 0x8000;
    samples.push_back(null_creatable.encode());
    for (const ByteVec& full : samples) {
        // Unlike in EveryCut, the full length is included, since only there do the four samples
        // that are not null creatables succeed and reach the comparisons at the end of the loop.
        for (std::size_t cut = 0; cut <= full.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << full.size() << " bytes cut at " << cut);
            const auto bytes = std::span(full).first(cut);
            auto layer = parse_layer(bytes);
            auto summary = parse_layer_summary(bytes);
            ASSERT_EQ(summary.has_value(), layer.has_value());
            if (!layer) {
                EXPECT_EQ(summary.error().message, layer.error().message);
                // The offset must agree too, so both readers have to stop at the same place in the
                // bytes and not merely give the same message.
                EXPECT_EQ(summary.error().offset, layer.error().offset);
                continue;
            }
            EXPECT_EQ(name_stored_at(bytes, summary->name_at), layer->name);
            // Presence is compared apart from the name, because a null texture and one with an
            // empty name would both give an empty string below.
            EXPECT_EQ(summary->texture_name_at != 0, layer->texture.has_value());
            EXPECT_EQ(name_stored_at(bytes, summary->texture_name_at), tessaly::name_or_empty(layer->texture));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(summary->opacity), std::bit_cast<std::uint32_t>(layer->opacity));
        }
    }
}

}  // namespace
