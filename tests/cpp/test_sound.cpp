/*
 * Checks how the stored bytes of a sound object become its name, references, volume, distances and
 * flags. A builder describes one valid object field by field; most tests change a single field,
 * encode it and parse the bytes, so a difference in the result comes from that change. Others
 * alter or cut the encoded bytes directly. Input that ends too early must give an error instead of
 * a partly filled sound.
 */
#include <gtest/gtest.h>

#include <string>

#include "object_builder.hpp"
#include "resource/prp/objects/sound.hpp"

namespace {

using tessaly::prp::parse_sound;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::KeyRef;
using tessaly::testing::SoundFields;
using tessaly::testing::SynchedFields;

// A looping 3D fountain sound fed by an ogg buffer, heard inside a soft region.
SoundFields fountain() {
    // The properties word 0x05 sets the bits for 3D and looping but not 0x08, the one for
    // automatic start. The tail stands for bytes after the buffer reference, which parsing does
    // not need.
    return SoundFields{
        .self = KeyRef{.name = "Fountain_Sound", .class_type = 0x0096, .object_id = 40},
        .preamble = SynchedFields{.flags = 0x40, .second = {"kVolume"}}.encode(),
        .max_distance = 60,
        .min_distance = 5,
        .volume = 0.8f,
        .properties = 0x05,
        .first = KeyRef{.name = "FountainRegion", .class_type = 0x0088, .object_id = 41},
        .buffer = KeyRef{.name = "fountain_loop.ogg", .class_type = 0x0029, .object_id = 42},
        .tail = {0x00, 0x00, 0x00, 0x00, 0x01},
    };
}

TEST(Sound, ReadsEveryField) {
    auto sound = parse_sound(fountain().encode());
    ASSERT_TRUE(sound) << sound.error().message;
    EXPECT_EQ(sound->name, "Fountain_Sound");
    // Both references are optional, so they are checked here before being dereferenced below.
    ASSERT_TRUE(sound->sound_buffer && sound->first_reference);
    EXPECT_EQ(*sound->sound_buffer,
              (tessaly::Uoid{0x00010021, 0, {0xFF, 0xFF}, 0x0029, 42, "fountain_loop.ogg", 0, 0}));
    EXPECT_EQ(*sound->first_reference,
              (tessaly::Uoid{0x00010021, 0, {0xFF, 0xFF}, 0x0088, 41, "FountainRegion", 0, 0}));
    EXPECT_EQ(sound->volume, 0.8f);
    EXPECT_EQ(sound->max_distance, 60.0f);
    EXPECT_EQ(sound->min_distance, 5.0f);
    EXPECT_TRUE(sound->is_3d);
    EXPECT_TRUE(sound->looping);
    EXPECT_FALSE(sound->auto_start);
}

struct PropertyCase {
    std::uint32_t word;
    bool is_3d, looping, auto_start;
};

TEST(Sound, PropertyBits) {
    // Three bits matter: 0x0D is 0x01, 0x04 and 0x08 together and sets all three flags, while 0x08
    // alone sets auto_start. 0xFFFFFFF2 has every bit except those three and 0x01's neighbours
    // 0x02 and above stay ignored, so no flag is set.
    for (PropertyCase c : {PropertyCase{0x0D, true, true, true}, PropertyCase{0x02, false, false, false},
                           PropertyCase{0x08, false, false, true}, PropertyCase{0xFFFFFFF2, false, false, false}}) {
        SCOPED_TRACE(c.word);
        SoundFields fields = fountain();
        fields.properties = c.word;
        auto sound = parse_sound(fields.encode());
        ASSERT_TRUE(sound) << sound.error().message;
        EXPECT_EQ(sound->is_3d, c.is_3d);
        EXPECT_EQ(sound->looping, c.looping);
        EXPECT_EQ(sound->auto_start, c.auto_start);
    }
}

TEST(Sound, DistancesAreSignedWholeNumbers) {
    // A float holds 24 significant bits, so large whole numbers round: 16777217 becomes 16777216
    // and 0x7FFFFFFF becomes 2147483648. The lowest int is written as a subtraction because
    // 2147483648 does not fit in an int before the minus sign applies.
    for (auto [stored, value] : {std::pair{-1, -1.0f}, std::pair{0x7FFFFFFF, 2147483648.0f},
                                 std::pair{16777217, 16777216.0f}, std::pair{-2147483647 - 1, -2147483648.0f}}) {
        SCOPED_TRACE(stored);
        SoundFields fields = fountain();
        fields.max_distance = stored;
        // Gives the minimum a value different from the maximum, so swapped fields would show.
        // Dividing by -2 also stays in range for the lowest int, giving 1073741824, where plain
        // negation would overflow.
        fields.min_distance = stored / -2;
        auto sound = parse_sound(fields.encode());
        ASSERT_TRUE(sound) << sound.error().message;
        EXPECT_EQ(sound->max_distance, value);
        EXPECT_EQ(sound->min_distance, static_cast<float>(stored / -2));
    }
}

TEST(Sound, NullReferences) {
    SoundFields fields = fountain();
    fields.self = std::nullopt;
    fields.first = std::nullopt;
    fields.buffer = std::nullopt;
    auto sound = parse_sound(fields.encode());
    ASSERT_TRUE(sound) << sound.error().message;
    // An absent own key turns into an empty name and is no error, whereas the other two references
    // stay absent.
    EXPECT_EQ(sound->name, "");
    EXPECT_EQ(sound->first_reference, std::nullopt);
    EXPECT_EQ(sound->sound_buffer, std::nullopt);
}

// The fixed fields start right after the preamble as stored: lists on bits
// 0x10 and 0x40, nothing on 0x20.
TEST(Sound, SkipsThePreambleAsStored) {
    const SynchedFields preambles[] = {
        {.flags = 0x00},
        {.flags = 0x20},
        {.flags = 0x40, .second = {"a", "b", "c"}},
        {.flags = 0x10, .first = {"x"}},
        {.flags = 0x50, .first = {"x"}, .second = {"y"}},
    };
    for (const SynchedFields& preamble : preambles) {
        SCOPED_TRACE(preamble.flags);
        SoundFields fields = fountain();
        fields.preamble = preamble.encode();
        auto sound = parse_sound(fields.encode());
        ASSERT_TRUE(sound) << sound.error().message;
        // These values are stored behind the preamble, so skipping too few or too many bytes would
        // shift and change them.
        EXPECT_EQ(sound->volume, 0.8f);
        EXPECT_EQ(sound->max_distance, 60.0f);
        EXPECT_EQ(tessaly::name_or_empty(sound->sound_buffer), "fountain_loop.ogg");
    }
}

TEST(Sound, PrefixIsNotTested) {
    ByteVec bytes = fountain().encode();
    // Alters one byte of the encoded prefix; parsing must still succeed and find the same name.
    bytes[1] = 0x80;
    auto sound = parse_sound(bytes);
    ASSERT_TRUE(sound) << sound.error().message;
    EXPECT_EQ(sound->name, "Fountain_Sound");
}

TEST(Sound, EveryCut) {
    const SoundFields fields = fountain();
    const ByteVec full = fields.encode();
    // The last byte parsing needs lies just before the tail. With five tail bytes, the six lengths
    // from here to the full size must succeed and every shorter one must fail.
    const std::size_t end = full.size() - fields.tail.size();
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto sound = parse_sound(std::span(full).first(cut));
        if (cut < end) {
            ASSERT_FALSE(sound);
            // The message is the same wherever the cut falls, even inside the preamble or a name.
            EXPECT_EQ(sound.error().message, "failed to fill whole buffer");
        } else {
            ASSERT_TRUE(sound) << sound.error().message;
            EXPECT_EQ(tessaly::name_or_empty(sound->sound_buffer), "fountain_loop.ogg");
        }
    }
}

}  // namespace
