/*
 * Checks the preamble of a synched object: a flag word, followed by a string list for bit 0x10 and
 * another for bit 0x40. Reading and skipping must cover the same bytes, so both run over the same
 * cases, each ending in a marker byte that shows where they stopped. Truncated input and oversized
 * counts must fail in both. The last test compares three functions for the whole start of an
 * object, that is class prefix, self key and preamble.
 */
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

// The stored bytes exclude the marker, so their size is the position expected after a read or
// skip.
struct PreambleCase {
    const char* label;
    ByteVec stored;  // followed by the marker byte 0x99
    SynchedObjectData data;
};

// Takes a copy, so the case keeps its bytes and size unmarked.
ByteVec with_marker(ByteVec bytes) {
    bytes.push_back(0x99);
    return bytes;
}

std::vector<PreambleCase> preamble_cases() {
    // 0xFFFFFFAF is every bit except 0x10 and 0x40, so no list follows. Flags 0x50 with nothing in
    // the lists still store two counts of zero, which have to be consumed. The last case writes
    // its strings by hand: the explicit length 3 keeps the final zero in "cd", and the reader must
    // remove it again.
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
        // A failed read becomes 0, which cannot pass for the marker.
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
    // The empty string and the two lists let cuts fall inside the flag word, the counts, the
    // lengths and the text.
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
    // The list claims 65535 strings and holds one. That one is consumed and the next read fails,
    // so both readers stop at the end of the data.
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

// The starts that keep the self key's name or nothing read the bytes that the
// one keeping the key reads, and fail exactly where it does: every cut of
// starts with keys of every stored form, null objects among them.
TEST(Synched, StartFormsAgreeOnEveryCut) {
    using tessaly::ClassPrefix;
    using tessaly::testing::KeyRef;
    const ByteVec preamble = SynchedFields{.flags = 0x10, .first = {"pos"}}.encode();
    // A plain key, one with a load mask and clone ids, and a null object stored as a single zero
    // byte.
    const std::vector<ByteVec> keys = {
        KeyRef{.name = "Lamp", .class_type = 0x0001, .object_id = 7}.encode(),
        KeyRef{.name = "Masked", .load_mask = 0x12, .clone = {{3, 99}}}.encode(),
        ByteVec{0},
    };
    for (const std::uint16_t prefix : {std::uint16_t{0x0001}, std::uint16_t{0x8000}}) {
        for (const ByteVec& key : keys) {
            const ByteVec start = with_marker(Blob().u16(prefix).raw(key).raw(preamble).bytes());
            // Cut equal to the size keeps the marker, and one less is the exact start, so the loop
            // also covers input that is long enough.
            for (std::size_t cut = 0; cut <= start.size(); ++cut) {
                // The test does not state which prefix passes in which mode, only that the three
                // functions agree on it.
                for (const ClassPrefix mode : {ClassPrefix::Skip, ClassPrefix::Check}) {
                    SCOPED_TRACE(testing::Message() << prefix << " " << key.size() << " " << cut);
                    const ByteVec part(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(cut));
                    Reader whole_in(part), name_in(part), skip_in(part);
                    // A preset value shows that a successful read replaces the name even for a
                    // null key, where it must become empty.
                    std::string name = "stale";
                    const auto whole = tessaly::read_synched_start(whole_in, mode);
                    const auto named = tessaly::read_synched_start_name(name_in, mode, name);
                    const auto skipped = tessaly::skip_synched_start(skip_in, mode);
                    ASSERT_EQ(named.has_value(), whole.has_value());
                    ASSERT_EQ(skipped.has_value(), whole.has_value());
                    // Positions are compared after failures too, so no function may stop earlier
                    // or later than the others.
                    EXPECT_EQ(name_in.position(), whole_in.position());
                    EXPECT_EQ(skip_in.position(), whole_in.position());
                    if (whole) {
                        EXPECT_EQ(name, tessaly::name_or_empty(*whole));
                        // error() may only be called on a failed result, so the comparison below
                        // must not be reached after a success.
                        continue;
                    }
                    for (const tessaly::Error* other : {&named.error(), &skipped.error()}) {
                        EXPECT_EQ(other->message, whole.error().message);
                        EXPECT_EQ(other->offset, whole.error().offset);
                    }
                }
            }
        }
    }
}

}  // namespace
