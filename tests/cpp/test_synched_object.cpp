#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/synched_object.hpp"
#include "object_builder.hpp"

namespace {

using tessaly::SynchedObjectData;
using tessaly::io::Reader;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::SynchedFields;

using Strings = std::vector<std::string>;

struct PreambleCase {
    const char* label;
    ByteVec stored;  // followed by the marker byte 0x99
    SynchedObjectData data;
};

ByteVec with_marker(ByteVec bytes) {
    bytes.push_back(0x99);
    return bytes;
}

std::vector<PreambleCase> preamble_cases() {
    return {
        {"no lists", SynchedFields{.flags = 0x0000}.encode(), {0, {}, {}}},
        {"first list", SynchedFields{.flags = 0x10, .first = {"pos", "rot"}}.encode(), {0x10, {"pos", "rot"}, {}}},
        {"second list", SynchedFields{.flags = 0x40, .second = {"vis"}}.encode(), {0x40, {}, {"vis"}}},
        {"both lists",
         SynchedFields{.flags = 0x50, .first = {"a"}, .second = {"b", "c"}}.encode(),
         {0x50, {"a"}, {"b", "c"}}},
        {"empty lists", SynchedFields{.flags = 0x50}.encode(), {0x50, {}, {}}},
        // Bit 0x20 stores no list: only the flag word belongs to the preamble.
        {"bit 0x20 alone", SynchedFields{.flags = 0x20}.encode(), {0x20, {}, {}}},
        {"all other bits", SynchedFields{.flags = 0xFFFFFFAF}.encode(), {0xFFFFFFAF, {}, {}}},
        {"plain and zero-ended strings",
         Blob().u32(0x10).u16(2).plain("ab").plain(std::string("cd\0", 3)).bytes(),
         {0x10, {"ab", "cd"}, {}}},
    };
}

TEST(Synched, ReadKeepsListsOnBits0x10And0x40) {
    for (const PreambleCase& c : preamble_cases()) {
        SCOPED_TRACE(c.label);
        const ByteVec stored = with_marker(c.stored);
        Reader in(stored);
        auto data = SynchedObjectData::read(in);
        ASSERT_TRUE(data) << data.error().message;
        EXPECT_EQ(*data, c.data);
        EXPECT_EQ(in.read_u8().value_or(0), 0x99);
    }
}

// The skipper passes over the same layout as the reader, or the fields after
// the preamble would be read from the wrong place.
TEST(Synched, SkipPassesOverWhatReadConsumes) {
    for (const PreambleCase& c : preamble_cases()) {
        SCOPED_TRACE(c.label);
        const ByteVec stored = with_marker(c.stored);
        Reader in(stored);
        ASSERT_TRUE(tessaly::skip_synched_object(in));
        EXPECT_EQ(in.position(), c.stored.size());
        EXPECT_EQ(in.read_u8().value_or(0), 0x99);
    }
}

TEST(Synched, EveryCutFailsInBoth) {
    const ByteVec full = SynchedFields{.flags = 0x50, .first = {"ab", ""}, .second = {"xyz"}}.encode();
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const ByteVec part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        Reader a(part);
        auto data = SynchedObjectData::read(a);
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().message, "failed to fill whole buffer");
        Reader b(part);
        auto skipped = tessaly::skip_synched_object(b);
        ASSERT_FALSE(skipped);
        EXPECT_EQ(skipped.error().message, "failed to fill whole buffer");
    }
}

TEST(Synched, OversizedCountEndsAtTheData) {
    const ByteVec stored = Blob().u32(0x40).u16(0xFFFF).safe("only").bytes();
    Reader a(stored);
    auto data = SynchedObjectData::read(a);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().message, "failed to fill whole buffer");
    EXPECT_EQ(a.position(), stored.size());
    Reader b(stored);
    EXPECT_FALSE(tessaly::skip_synched_object(b));
    EXPECT_EQ(b.position(), stored.size());
}

}  // namespace
