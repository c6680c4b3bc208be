/*
 * Encodes scene objects built from field structs and checks the parsers that read them: the full
 * record, the names, and a summary of offset and counts. Tests start from lamp(), change a few
 * fields and encode the result, so a test shows just what differs from the lamp. The full record
 * is the reference for the other two, which must fail at the same offset with the same message for
 * input cut at any length. Counts larger than the data are written by hand through Blob.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "io/safe_string.hpp"
#include "object_builder.hpp"
#include "resource/prp/objects/scene_object.hpp"

namespace {

using tessaly::Uoid;
using tessaly::io::Reader;
using tessaly::prp::parse_scene_object;
using tessaly::prp::parse_scene_object_names;
using tessaly::prp::parse_scene_object_summary;
using tessaly::prp::read_scene_object;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::KeyRef;
using tessaly::testing::OptRef;
using tessaly::testing::SceneObjectFields;

// Sets only the name, class type and object id, so any other KeyRef member keeps its default.
KeyRef ref(std::string name, std::uint16_t class_type, std::uint32_t id) {
    return KeyRef{.name = std::move(name), .class_type = class_type, .object_id = id};
}

// A null key stays nullopt instead of becoming an empty string, so a missing reference and a
// nameless one compare as different.
std::optional<std::string> name_of(const std::optional<Uoid>& key) {
    return key ? std::optional<std::string>(key->name) : std::nullopt;
}

// Keeps one entry per slot, nulls included, so comparisons also check the position of each
// reference.
std::vector<std::optional<std::string>> names_of(const std::vector<std::optional<Uoid>>& keys) {
    std::vector<std::optional<std::string>> out;
    for (const auto& k : keys) out.push_back(name_of(k));
    return out;
}

// A lamp placed in a courtyard: drawn, positioned, with a sound and two modifiers.
SceneObjectFields lamp() {
    // Designated initializers have to follow the declaration order of SceneObjectFields. The null
    // slots among the generic interfaces and modifiers are deliberate: a reader that keeps nulls
    // reports three modifiers, one that drops them reports two.
    return SceneObjectFields{
        .self = ref("Lamp", 0x0001, 12),
        .synched = {.flags = 0x50, .first = {"kPos"}, .second = {"kVis", "kSnd"}},
        .draw = ref("Lamp", 0x0016, 13),
        .simulation = std::nullopt,
        .coordinate = ref("Lamp", 0x0015, 14),
        .audio = ref("Lamp_Audio", 0x0011, 15),
        .generic = {ref("Lamp_Light", 0x0056, 16), std::nullopt},
        .modifiers = {ref("cPythLamp", 0x00A2, 17), std::nullopt, ref("RespLampOn", 0x007C, 18)},
        .scene_node = ref("Kalamos_District_Courtyard", 0x0000, 1),
    };
}

TEST(SceneObject, ReadsEveryField) {
    const ByteVec bytes = lamp().encode();
    auto data = parse_scene_object(bytes);
    ASSERT_TRUE(data) << data.error().message;
    // ref() supplies 0x0001, 12 and "Lamp"; the other values are what a KeyRef encodes when they
    // are left unset.
    EXPECT_EQ(data->self_key, (Uoid{0x00010021, 0, {0xFF, 0xFF}, 0x0001, 12, "Lamp", 0, 0}));
    EXPECT_EQ(data->synched.synch_flags, 0x50u);
    EXPECT_EQ(data->synched.first_strings, std::vector<std::string>{"kPos"});
    EXPECT_EQ(data->synched.second_strings, (std::vector<std::string>{"kVis", "kSnd"}));
    EXPECT_EQ(data->draw_interface->class_type, 0x0016);
    EXPECT_EQ(data->draw_interface->object_id, 13u);
    // A stored null reference is a valid value and reads as nullopt, not as an error.
    EXPECT_EQ(data->simulation_interface, std::nullopt);
    EXPECT_EQ(name_of(data->coordinate_interface), "Lamp");
    EXPECT_EQ(name_of(data->audio_interface), "Lamp_Audio");
    EXPECT_EQ(names_of(data->generic_interfaces),
              (std::vector<std::optional<std::string>>{"Lamp_Light", std::nullopt}));
    EXPECT_EQ(names_of(data->modifiers),
              (std::vector<std::optional<std::string>>{"cPythLamp", std::nullopt, "RespLampOn"}));
    EXPECT_EQ(data->scene_node->class_type, 0x0000);
    EXPECT_EQ(name_of(data->scene_node), "Kalamos_District_Courtyard");
}

TEST(SceneObject, IgnoresPrefixAndTrailingBytes) {
    SceneObjectFields fields = lamp();
    // The parse succeeds with this prefix and with two bytes after the last field, so callers
    // cannot rely on it to reject either.
    fields.prefix = 0x8000;
    fields.tail = {0xDE, 0xAD};
    auto data = parse_scene_object(fields.encode());
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(name_of(data->self_key), "Lamp");
}

// Bit 0x20 stores no list; with it alone the interfaces follow the flag word.
TEST(SceneObject, OnlyBits0x10And0x40CarryLists) {
    SceneObjectFields fields = lamp();
    // Assigning a fresh struct also clears both string lists. If the reader expected a list for
    // 0x20, it would take the bytes of the draw key for a count, and the name checked below would
    // be wrong.
    fields.synched = {.flags = 0x20};
    auto data = parse_scene_object(fields.encode());
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(name_of(data->draw_interface), "Lamp");
    EXPECT_TRUE(data->synched.second_strings.empty());
}

TEST(SceneObject, EveryCutFails) {
    const ByteVec full = lamp().encode();
    // The loop stops short of the full size, because the complete encoding parses. Cut 0 covers
    // empty input.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto data = parse_scene_object(std::span(full).first(cut));
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().message, "failed to fill whole buffer");
    }
}

TEST(SceneObject, NamesReaderKeepsTheShownNames) {
    // The encoded bytes are a temporary that ends with this statement, so the names compared below
    // must not point into it.
    auto names = parse_scene_object_names(lamp().encode());
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(names->name, "Lamp");
    EXPECT_EQ(names->draw_interface, "Lamp");
    EXPECT_EQ(names->coordinate_interface, "Lamp");
    // Three modifier slots give two names, since the null one between them is dropped.
    EXPECT_EQ(names->modifiers, (std::vector<std::string>{"cPythLamp", "RespLampOn"}));
}

TEST(SceneObject, NamesReaderOfNullKeys) {
    SceneObjectFields fields = lamp();
    fields.self = std::nullopt;
    fields.draw = std::nullopt;
    fields.coordinate = std::nullopt;
    fields.modifiers = {std::nullopt};
    auto names = parse_scene_object_names(fields.encode());
    ASSERT_TRUE(names) << names.error().message;
    // A null self key gives an empty name, while null draw and coordinate references give nullopt.
    EXPECT_EQ(names->name, "");
    EXPECT_EQ(names->draw_interface, std::nullopt);
    EXPECT_EQ(names->coordinate_interface, std::nullopt);
    EXPECT_TRUE(names->modifiers.empty());
}

// The names reader returns only some fields but still has to step through the rest. Equal offsets
// show that it stops at the same place as the full parser, even inside fields it does not return.
TEST(SceneObject, NamesReaderFailsWhereTheRecordFails) {
    const ByteVec full = lamp().encode();
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto record = parse_scene_object(std::span(full).first(cut));
        auto names = parse_scene_object_names(std::span(full).first(cut));
        ASSERT_FALSE(record);
        ASSERT_FALSE(names);
        EXPECT_EQ(names.error().message, record.error().message);
        EXPECT_EQ(names.error().offset, record.error().offset);
    }
    // Without this, a reader that fails on everything would pass the loop above.
    ASSERT_TRUE(parse_scene_object_names(full));
}

// The name whose length word lies at `name_at` in `bytes`, as the view decodes it; empty for 0.
std::string name_stored_at(const ByteVec& bytes, std::uint64_t name_at) {
    // Offset 0 can stand for "no name" because a record begins with its two-byte prefix, so no
    // name lies there.
    if (name_at == 0) return {};
    Reader in(bytes);
    in.seek(name_at);
    auto name = tessaly::io::read_safe_string(in);
    // A decoding failure becomes visible text, so it cannot be mistaken for an empty name in a
    // comparison.
    return name ? *name : "<undecodable: " + name.error().message + ">";
}

// One input for the summary parser. modifier_count is the number of non-null modifiers, not of
// stored slots.
struct SummaryCase {
    const char* label;
    SceneObjectFields fields;
    const char* name;
    bool has_draw_interface;
    std::uint32_t modifier_count;
};

TEST(SceneObject, SummaryCountsTheShownReferences) {
    SceneObjectFields bare = lamp();
    bare.self = std::nullopt;
    bare.draw = std::nullopt;
    bare.modifiers = {std::nullopt, std::nullopt};
    SceneObjectFields cloned = lamp();
    // The load masks and clone ids put these keys in another stored form than the ones from ref(),
    // which the summary must handle to find the name and the fields behind it.
    cloned.draw = KeyRef{.name = "Lamp", .class_type = 0x0016, .load_mask = 0x12, .clone = {{3, 4}}};
    cloned.self = KeyRef{.name = "Lamp_Clone", .class_type = 0x0001, .load_mask = 0x34, .clone = {{1, 2}}};
    // This makes four slots with one null among them, hence the expected count of 3.
    cloned.modifiers.push_back(ref("Extra", 0x00A2, 19));
    const SummaryCase cases[] = {
        {"lamp", lamp(), "Lamp", true, 2},
        {"null references", bare, "", false, 0},
        {"load mask, clone ids and a third modifier", cloned, "Lamp_Clone", true, 3},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The bytes stay in a variable because name_at is an offset into them and is resolved
        // after the parse.
        const ByteVec bytes = c.fields.encode();
        auto summary = parse_scene_object_summary(bytes);
        ASSERT_TRUE(summary) << summary.error().message;
        EXPECT_EQ(name_stored_at(bytes, summary->name_at), c.name);
        EXPECT_EQ(name_stored_at(bytes, summary->name_at), tessaly::name_or_empty(parse_scene_object(bytes)->self_key));
        EXPECT_EQ(summary->has_draw_interface, c.has_draw_interface);
        EXPECT_EQ(summary->modifier_count, c.modifier_count);
    }
}

TEST(SceneObject, SummaryFailsWhereTheRecordFails) {
    const ByteVec full = lamp().encode();
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto record = parse_scene_object(std::span(full).first(cut));
        auto summary = parse_scene_object_summary(std::span(full).first(cut));
        ASSERT_FALSE(record);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().message, record.error().message);
        EXPECT_EQ(summary.error().offset, record.error().offset);
    }
    ASSERT_TRUE(parse_scene_object_summary(full));
}

TEST(SceneObject, OversizedCountsEndAtTheData) {
    for (bool modifiers : {false, true}) {
        SCOPED_TRACE(modifiers);
        Blob b;
        // Prefix, null self key, a flag word without lists, then four null interfaces. The next
        // word is the generic interface count; writing 0 there moves the oversized count on to the
        // modifiers.
        b.u16(1).u8(0).u32(0).u8(0).u8(0).u8(0).u8(0);
        if (modifiers) b.u32(0);
        // Two null slots follow a claimed 4294967295, so reading the third meets the end of the
        // data. All three parsers must report that as an ordinary short read.
        b.u32(0xFFFFFFFF).u8(0).u8(0);
        auto data = parse_scene_object(b.bytes());
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().message, "failed to fill whole buffer");
        auto names = parse_scene_object_names(b.bytes());
        ASSERT_FALSE(names);
        EXPECT_EQ(names.error().message, "failed to fill whole buffer");
        auto summary = parse_scene_object_summary(b.bytes());
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().message, "failed to fill whole buffer");
    }
}

TEST(SceneObject, ReadStartsAfterThePrefix) {
    const ByteVec bytes = lamp().encode();
    Reader in(bytes);
    // read_scene_object expects the two prefix bytes to be consumed already, unlike
    // parse_scene_object, which takes the whole encoding.
    ASSERT_TRUE(in.skip(2));
    auto data = read_scene_object(in);
    ASSERT_TRUE(data) << data.error().message;
    // lamp() has no tail, so ending at the last byte shows that the reader consumed the complete
    // record.
    EXPECT_EQ(in.position(), bytes.size());
}

}  // namespace
