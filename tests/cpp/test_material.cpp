/*
 * Checks parse_material, which reads the layer references of a material, and layer_names, which
 * reduces them to names. Inputs are encoded from MaterialFields, usually the stone() sample with
 * one part changed. The stored form holds two counts followed by two lists of references; the
 * parser needs both counts but reads only the first list, and several tests exist to hold that
 * boundary in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_builder.hpp"
#include "resource/prp/objects/material.hpp"

namespace {

using tessaly::prp::layer_names;
using tessaly::prp::parse_material;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::KeyRef;
using tessaly::testing::MaterialFields;
using tessaly::testing::OptRef;

using Names = std::vector<std::string>;

KeyRef layer_ref(std::string name, std::uint32_t id) {
    return KeyRef{.name = std::move(name), .class_type = 0x0006, .object_id = id};
}

// Two layers and a piggyback, the way a stone material with moss on it is stored.
MaterialFields stone() {
    return MaterialFields{.self = KeyRef{.name = "Stone", .class_type = 0x0007, .object_id = 20},
                          .layers = {layer_ref("Stone_Layer", 21), layer_ref("Moss_Layer", 22)},
                          .piggybacks = {layer_ref("Stone_Lightmap", 23)}};
}

TEST(Material, ReadsLayerNames) {
    auto names = parse_material(stone().encode());
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(layer_names(*names), (Names{"Stone_Layer", "Moss_Layer"}));
}

TEST(Material, KeepsEveryLayerReferenceInStoredOrder) {
    MaterialFields fields = stone();
    fields.layers = {layer_ref("A", 1), std::nullopt, layer_ref("C", 3)};
    auto material = parse_material(fields.encode());
    ASSERT_TRUE(material) << material.error().message;
    ASSERT_EQ(material->layers.size(), 3u);
    // Null references keep their slot as nullopt, so positions in layers match the stored order;
    // dropping them is left to layer_names.
    EXPECT_EQ(material->layers[0], (tessaly::Uoid{0x00010021, 0, {0xFF, 0xFF}, 0x0006, 1, "A", 0, 0}));
    EXPECT_EQ(material->layers[1], std::nullopt);
    EXPECT_EQ(material->layers[2], (tessaly::Uoid{0x00010021, 0, {0xFF, 0xFF}, 0x0006, 3, "C", 0, 0}));
}

TEST(Material, DropsNullLayersAndNeverReadsTheSecondList) {
    MaterialFields fields = stone();
    fields.layers = {layer_ref("A", 1), std::nullopt, layer_ref("C", 3)};
    fields.piggybacks.clear();
    auto names = parse_material(fields.encode());
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(layer_names(*names), (Names{"A", "C"}));

    // The second count claims references that are not there.
    ByteVec bytes = fields.encode();
    // Offset of the second count: the 2-byte prefix, the self key and 16 bytes that end with the
    // layer count. The sum leaves no room for lists in the preamble, so it fits only fields that
    // store none there.
    const std::size_t second_count_at = 2 + fields.self->encode().size() + 4 + 8 + 4;
    // Sets the high byte of a little-endian count that was 0, making it 0xFF000000. Reading even
    // one reference of that list would run past the end and fail.
    bytes[second_count_at + 3] = 0xFF;
    auto same = parse_material(bytes);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(layer_names(*same), (Names{"A", "C"}));
}

TEST(Material, NoLayersAndNullSelfKey) {
    // An empty material is valid and gives an empty list, not an error.
    auto names = parse_material(MaterialFields{}.encode());
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(layer_names(*names), Names{});
}

// The preamble stores lists on bits 0x10 and 0x40 only; the layer count comes
// right after whatever the preamble holds.
TEST(Material, SkipsThePreambleAsStored) {
    const tessaly::testing::SynchedFields preambles[] = {
        {.flags = 0x40, .second = {"kColor", "kOpacity"}},
        {.flags = 0x20},
        {.flags = 0x70, .first = {"x"}, .second = {"y"}},
    };
    for (const auto& preamble : preambles) {
        SCOPED_TRACE(preamble.flags);
        MaterialFields fields = stone();
        fields.synched = preamble;
        auto names = parse_material(fields.encode());
        ASSERT_TRUE(names) << names.error().message;
        // A preamble skipped with the wrong length would put the layer count on other bytes, so
        // getting both names back shows that its end was found.
        EXPECT_EQ(layer_names(*names), (Names{"Stone_Layer", "Moss_Layer"}));
    }
}

TEST(Material, NegativePrefixIsNullCreatable) {
    // Read as signed 16-bit numbers the prefixes are -32768 and -1; the sign alone decides, and
    // nothing after the prefix is needed.
    for (const ByteVec& bytes : {ByteVec{0x00, 0x80}, ByteVec{0xFF, 0xFF, 0x00}}) {
        auto names = parse_material(bytes);
        ASSERT_FALSE(names);
        EXPECT_EQ(names.error().message, "Null creatable");
    }
    MaterialFields fields = stone();
    // The low bits still hold the material class 0x0007, yet the set top bit makes the object
    // null.
    fields.prefix = 0x8007;
    EXPECT_EQ(parse_material(fields.encode()).error().message, "Null creatable");
}

TEST(Material, OversizedLayerCountEndsAtTheData) {
    MaterialFields fields = stone();
    // Two layers are stored, so the loop has to stop with an error where the bytes end. Reserving
    // room for the claimed count up front would ask for over four billion references.
    fields.layer_count = 0xFFFFFFFF;
    auto names = parse_material(fields.encode());
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().message, "failed to fill whole buffer");
}

TEST(Material, EveryCut) {
    const MaterialFields fields = stone();
    const ByteVec full = fields.encode();
    // The sample has one piggyback, stored last, so taking its size off the total gives the end of
    // the first list.
    const std::size_t layers_end = full.size() - fields.piggybacks[0]->encode().size();
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto names = parse_material(std::span(full).first(cut));
        // Cuts inside the piggyback still parse, because that reference is not read; any earlier
        // cut removes bytes that are. The loop includes the uncut input.
        if (cut < layers_end) {
            ASSERT_FALSE(names);
            EXPECT_EQ(names.error().message, "failed to fill whole buffer");
        } else {
            ASSERT_TRUE(names) << names.error().message;
            EXPECT_EQ(layer_names(*names), (Names{"Stone_Layer", "Moss_Layer"}));
        }
    }
}

}  // namespace
