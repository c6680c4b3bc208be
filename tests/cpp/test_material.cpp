#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_builder.hpp"
#include "resource/prp/material.hpp"

namespace {

using tessaly::prp::parse_material_layers;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::MaterialSpec;
using tessaly::testing::OptRef;
using tessaly::testing::RefSpec;

using Names = std::vector<std::string>;

RefSpec layer_ref(std::string name, std::uint32_t id) {
    return RefSpec{.name = std::move(name), .class_type = 0x0006, .object_id = id};
}

// Two layers and a piggyback, the way a stone material with moss on it is stored.
MaterialSpec stone() {
    return MaterialSpec{.self = RefSpec{.name = "Stone", .class_type = 0x0007, .object_id = 20},
                        .layers = {layer_ref("Stone_Layer", 21), layer_ref("Moss_Layer", 22)},
                        .piggybacks = {layer_ref("Stone_Lightmap", 23)}};
}

TEST(Material, ReadsLayerNames) {
    auto names = parse_material_layers(stone().encode());
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(*names, (Names{"Stone_Layer", "Moss_Layer"}));
}

TEST(Material, DropsNullLayersAndNeverReadsTheSecondList) {
    MaterialSpec spec = stone();
    spec.layers = {layer_ref("A", 1), std::nullopt, layer_ref("C", 3)};
    spec.piggybacks.clear();
    auto names = parse_material_layers(spec.encode());
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(*names, (Names{"A", "C"}));

    // The second count claims references that are not there.
    ByteVec bytes = spec.encode();
    const std::size_t second_count_at = 2 + spec.self->encode().size() + 4 + 8 + 4;
    bytes[second_count_at + 3] = 0xFF;
    auto same = parse_material_layers(bytes);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(*same, (Names{"A", "C"}));
}

TEST(Material, NoLayersAndNullSelfKey) {
    auto names = parse_material_layers(MaterialSpec{}.encode());
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(*names, Names{});
}

// The preamble stores lists on bits 0x10 and 0x40 only; the layer count comes
// right after whatever the preamble holds.
TEST(Material, SkipsThePreambleAsStored) {
    const tessaly::testing::SynchedSpec preambles[] = {
        {.flags = 0x40, .second = {"kColor", "kOpacity"}},
        {.flags = 0x20},
        {.flags = 0x70, .first = {"x"}, .second = {"y"}},
    };
    for (const auto& preamble : preambles) {
        SCOPED_TRACE(preamble.flags);
        MaterialSpec spec = stone();
        spec.synched = preamble;
        auto names = parse_material_layers(spec.encode());
        ASSERT_TRUE(names) << names.error().message;
        EXPECT_EQ(*names, (Names{"Stone_Layer", "Moss_Layer"}));
    }
}

TEST(Material, NegativePrefixIsNullCreatable) {
    for (const ByteVec& bytes : {ByteVec{0x00, 0x80}, ByteVec{0xFF, 0xFF, 0x00}}) {
        auto names = parse_material_layers(bytes);
        ASSERT_FALSE(names);
        EXPECT_EQ(names.error().message, "Null creatable");
    }
    MaterialSpec spec = stone();
    spec.prefix = 0x8007;
    EXPECT_EQ(parse_material_layers(spec.encode()).error().message, "Null creatable");
}

TEST(Material, OversizedLayerCountEndsAtTheData) {
    MaterialSpec spec = stone();
    spec.layer_count = 0xFFFFFFFF;
    auto names = parse_material_layers(spec.encode());
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().message, "failed to fill whole buffer");
}

TEST(Material, EveryCut) {
    const MaterialSpec spec = stone();
    const ByteVec full = spec.encode();
    const std::size_t layers_end = full.size() - spec.piggybacks[0]->encode().size();
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto names = parse_material_layers(std::span(full).first(cut));
        if (cut < layers_end) {
            ASSERT_FALSE(names);
            EXPECT_EQ(names.error().message, "failed to fill whole buffer");
        } else {
            ASSERT_TRUE(names) << names.error().message;
            EXPECT_EQ(*names, (Names{"Stone_Layer", "Moss_Layer"}));
        }
    }
}

}  // namespace
