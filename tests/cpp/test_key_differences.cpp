#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "object_builder.hpp"
#include "resource/prp/key_differences.hpp"

namespace tessaly::testing {
namespace {

using prp::key_differences;
using prp::LocationPair;
using Found = std::optional<std::vector<LocationPair>>;

// A material of two layers: its own key, then the layers' keys.
ByteVec material(std::uint32_t self_id, const KeyRef& first, const KeyRef& second) {
    return MaterialFields{.self = KeyRef{.name = "Stone", .class_type = 0x0007, .object_id = self_id},
                          .layers = {first, second}}
        .encode();
}

KeyRef layer(std::string name, std::uint32_t id, std::uint32_t location = 0x00010021) {
    return KeyRef{.name = std::move(name), .class_type = 0x0006, .object_id = id, .location_sequence = location};
}

TEST(KeyDifferences, IdsAloneGiveNoLocations) {
    const ByteVec old_bytes = material(1, layer("Base", 2), layer("Moss", 3));
    EXPECT_EQ(key_differences(old_bytes, old_bytes), Found(std::vector<LocationPair>{}));
    EXPECT_EQ(key_differences(old_bytes, material(11, layer("Base", 12), layer("Moss", 300000))),
              Found(std::vector<LocationPair>{}));
}

TEST(KeyDifferences, LocationsAreListedOnceEach) {
    const ByteVec old_bytes = material(1, layer("Base", 2), layer("Moss", 3));
    const ByteVec moved = material(1, layer("Base", 2, 0x00010030), layer("Moss", 3, 0x00010030));
    EXPECT_EQ(key_differences(old_bytes, moved), Found(std::vector<LocationPair>{{0x00010021, 0x00010030}}));
    KeyRef masked = layer("Base", 2, 0x00010022);
    masked.load_mask = 0x12;
    KeyRef masked_old = masked;
    masked_old.location_sequence = 0x00010021;
    EXPECT_EQ(key_differences(material(1, masked_old, layer("Moss", 7)), material(1, masked, layer("Moss", 9))),
              Found(std::vector<LocationPair>{{0x00010021, 0x00010022}}));
}

TEST(KeyDifferences, AnythingElseIsADifference) {
    const ByteVec old_bytes = material(1, layer("Base", 2), layer("Moss", 3));
    // Another name, another class, another load mask, another length, a byte outside any key.
    EXPECT_EQ(key_differences(old_bytes, material(1, layer("Bose", 2), layer("Moss", 3))), std::nullopt);
    KeyRef other_class = layer("Base", 2);
    other_class.class_type = 0x0004;
    EXPECT_EQ(key_differences(old_bytes, material(1, other_class, layer("Moss", 3))), std::nullopt);
    KeyRef flags = layer("Base", 2);
    flags.location_flags = 1;
    EXPECT_EQ(key_differences(old_bytes, material(1, flags, layer("Moss", 3))), std::nullopt);
    EXPECT_EQ(key_differences(old_bytes, material(1, layer("Base1", 2), layer("Moss", 3))), std::nullopt);
    ByteVec field = old_bytes;
    field[28] ^= 0x40;  // the material's first flag word: after its class (2 bytes), own key (21), preamble (4)
    EXPECT_EQ(key_differences(old_bytes, field), std::nullopt);
    // The last byte of the last key's name; an id and the flags beside it, one run longer than an id.
    ByteVec name = old_bytes;
    name.back() ^= 0x01;
    EXPECT_EQ(key_differences(old_bytes, name), std::nullopt);
    ByteVec id_and_flags = old_bytes;
    // The first layer key (at 43) from its second flags byte (7) through its class (8, 9) and id (10 to 13).
    for (std::size_t at = 43 + 7; at < 43 + 14; ++at) id_and_flags[at] ^= 0x01;
    EXPECT_EQ(key_differences(old_bytes, id_and_flags), std::nullopt);
}

}  // namespace
}  // namespace tessaly::testing
