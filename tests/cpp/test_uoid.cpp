/*
 * Holds every way of reading or stepping over a key reference to one shared table. ref_cases
 * supplies the stored bytes, the expected key and the number of bytes taken, and the readers must
 * agree on the result and on where the cursor ends. On cut input the full read serves as the
 * yardstick: the skipping functions have to fail at the same cut with the same message and offset.
 * The last test covers the debug text of a key instead of its stored form.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/uoid.hpp"
#include "io/safe_string.hpp"
#include "object_builder.hpp"

namespace {

using tessaly::Uoid;
using tessaly::io::Reader;
using tessaly::testing::ByteVec;
using tessaly::testing::hex;
using tessaly::testing::KeyRef;

// An empty uoid means a null reference, which is a successful read and not an error. The consumed
// count may be smaller than the stored size: the null row stores three bytes but takes only its
// flag byte.
struct RefCase {
    const char* label;
    ByteVec stored;  // may go on past the reference
    std::optional<Uoid> uoid;
    std::uint64_t consumed;
};

// Carries both optional parts, and its fields hold different values so that a swapped or misplaced
// field shows. The reserved value is not zero and has no place in the expected Uoid, so it must be
// read past without leaking into another field.
const KeyRef kFull{.name = "Door",
                   .class_type = 0x0001,
                   .object_id = 0x01020304,
                   .location_sequence = 0x00010021,
                   .location_flags = 0x0004,
                   .load_mask = 0x12,
                   .clone = std::pair<std::uint16_t, std::uint32_t>{7, 0x00ABCDEF},
                   .reserved = 0xBEEF};

// The sizes add up from the parts. Flag, contents, sequence, flags, class, id and the name's
// length word take 1+1+4+2+2+4+2 = 16 bytes, so "abc" makes 19. A load mask adds 1 and the clone
// block 8, so "Door" with both makes 29. The stored mask 0x12 splits into its two halves, each
// with the upper four bits set: 0xF1 and 0xF2. Without a mask both are 0xFF, which differs from a
// stored mask of 0x00, giving 0xF0 twice.
std::vector<RefCase> ref_cases() {
    return {
        {"null", hex("00 01 02"), std::nullopt, 1},
        {"plain", hex("01 00 21 00 01 00 04 00 A2 00 07 00 00 00 03 F0 9E 9D 9C FF"),
         Uoid{0x00010021, 4, {0xFF, 0xFF}, 0x00A2, 7, "abc", 0, 0}, 19},
        // Any non-zero byte means a reference follows; unknown contents bits are ignored.
        {"flag 0x07, contents 0xFC", hex("07 FC 00 00 00 00 00 00 01 00 01 00 00 00 00 00"),
         Uoid{0, 0, {0xFF, 0xFF}, 1, 1, "", 0, 0}, 16},
        {"load mask and clone ids", kFull.encode(),
         Uoid{0x00010021, 4, {0xF1, 0xF2}, 1, 0x01020304, "Door", 7, 0x00ABCDEF}, 29},
        {"load mask 0x00", KeyRef{.name = "x", .load_mask = 0x00}.encode(),
         Uoid{0x00010021, 0, {0xF0, 0xF0}, 0, 0, "x", 0, 0}, 18},
    };
}

TEST(Uoid, ReadsReferences) {
    for (const RefCase& c : ref_cases()) {
        SCOPED_TRACE(c.label);
        Reader in(c.stored);
        auto uoid = tessaly::read_key_uoid(in);
        ASSERT_TRUE(uoid) << uoid.error().message;
        // There are two layers here: the outer one tells whether the read succeeded, the inner one
        // whether the reference is non-null. The check above has to stop the test on failure,
        // since there is no inner value to look at then.
        EXPECT_EQ(*uoid, c.uoid);
        EXPECT_EQ(in.position(), c.consumed);
    }
}

TEST(Uoid, NameReaderConsumesTheSameBytes) {
    for (const RefCase& c : ref_cases()) {
        SCOPED_TRACE(c.label);
        Reader in(c.stored);
        auto name = tessaly::read_key_name(in);
        ASSERT_TRUE(name) << name.error().message;
        // A non-null reference with an empty name must give an empty string, not an empty
        // optional; the row with flag 0x07 covers this.
        EXPECT_EQ(*name, c.uoid ? std::optional<std::string>(c.uoid->name) : std::nullopt);
        EXPECT_EQ(in.position(), c.consumed);
    }
}

// Into a name that already holds a long text: the old text never shows through.
TEST(Uoid, NameIntoReplacesWhatWasThere) {
    for (const RefCase& c : ref_cases()) {
        SCOPED_TRACE(c.label);
        Reader in(c.stored);
        std::string name = "a previous name longer than any small buffer";
        auto non_null = tessaly::read_key_name_into(in, name);
        ASSERT_TRUE(non_null) << non_null.error().message;
        // The returned flag is the only way to tell a null reference from one with an empty name,
        // because both leave the string empty.
        EXPECT_EQ(*non_null, c.uoid.has_value());
        EXPECT_EQ(name, c.uoid ? c.uoid->name : std::string());
        EXPECT_EQ(in.position(), c.consumed);
    }
}

TEST(Uoid, ReadIntoReplacesWhatWasThere) {
    for (const RefCase& c : ref_cases()) {
        SCOPED_TRACE(c.label);
        Reader in(c.stored);
        // No field here has the value that an absent part reads as, so a load mask or clone id
        // left unset by the reader would keep its old number and fail the comparison. For the null
        // row the whole optional has to be emptied.
        std::optional<Uoid> key = Uoid{1, 2, {0xF1, 0xF2}, 3, 4, "a previous name longer than any small buffer", 5, 6};
        ASSERT_TRUE(tessaly::read_key_uoid_into(in, key));
        EXPECT_EQ(key, c.uoid);
        EXPECT_EQ(in.position(), c.consumed);
    }
}

TEST(Uoid, SkipConsumesTheSameBytes) {
    for (const RefCase& c : ref_cases()) {
        SCOPED_TRACE(c.label);
        Reader in(c.stored);
        ASSERT_TRUE(tessaly::skip_key_reference(in));
        EXPECT_EQ(in.position(), c.consumed);
    }
}

// Also from inside a buffer, where the reference does not start at 0.
TEST(Uoid, SkipPresentTellsANonNullReference) {
    for (const RefCase& c : ref_cases()) {
        SCOPED_TRACE(c.label);
        ByteVec stored = {0xAA, 0xBB, 0xCC};
        stored.insert(stored.end(), c.stored.begin(), c.stored.end());
        Reader in(stored);
        in.seek(3);
        auto present = tessaly::skip_key_reference_present(in);
        ASSERT_TRUE(present) << present.error().message;
        EXPECT_EQ(*present, c.uoid.has_value());
        // Positions count from the start of the buffer, not from the seek, so a null reference
        // ends at 3 + 1 = 4.
        EXPECT_EQ(in.position(), 3 + c.consumed);
    }
}

// Stepping over a reference at once and field by field give the same: each
// reference after a few leading bytes, cut at every length, and a cursor
// already past the end.
TEST(Uoid, SkipAgreesWithReadAtEveryCut) {
    for (const RefCase& c : ref_cases()) {
        ByteVec stored = hex("AA BB CC");
        stored.insert(stored.end(), c.stored.begin(), c.stored.end());
        // The first cut leaves nothing after the three leading bytes and the last one leaves the
        // row whole. Cuts beyond the reference itself, as in the null row, must succeed with the
        // cursor still at the reference's end.
        for (std::size_t cut = 3; cut <= stored.size(); ++cut) {
            SCOPED_TRACE(std::string(c.label) + ", cut " + std::to_string(cut));
            const ByteVec part(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut));
            Reader read(part);
            Reader skip(part);
            read.seek(3);
            skip.seek(3);
            Reader locate(part);
            locate.seek(3);
            auto uoid = tessaly::read_key_uoid(read);
            auto skipped = tessaly::skip_key_reference(skip);
            auto name_at = tessaly::skip_key_reference_name_at(locate);
            ASSERT_EQ(skipped.has_value(), uoid.has_value());
            ASSERT_EQ(name_at.has_value(), uoid.has_value());
            // Compared before looking at success, so a failed skip must also leave its cursor
            // where the failed read did.
            EXPECT_EQ(skip.position(), read.position());
            EXPECT_EQ(locate.position(), read.position());
            if (!uoid) {
                EXPECT_EQ(skipped.error().message, uoid.error().message);
                EXPECT_EQ(skipped.error().offset, uoid.error().offset);
                EXPECT_EQ(name_at.error().message, uoid.error().message);
                EXPECT_EQ(name_at.error().offset, uoid.error().offset);
                continue;
            }
            // The name's length word: 0 for a null reference, else where the name decodes from.
            if (!*uoid) {
                // Zero is free to mean "no name" because the length word of a real name comes
                // after the flag and the fixed fields. In the plain row it lies 14 bytes into the
                // reference, at position 17 behind the three leading bytes.
                EXPECT_EQ(*name_at, 0u);
                continue;
            }
            // A fresh reader shows that the returned position is enough by itself to decode the
            // name, without the cursor that found it.
            Reader name_in(part);
            name_in.seek(*name_at);
            auto name = tessaly::io::read_safe_string(name_in);
            ASSERT_TRUE(name) << name.error().message;
            EXPECT_EQ(*name, (*uoid)->name);
        }
        // With room for the longest fixed fields behind it, whatever the reference's own length,
        // which the step over a reference reads ahead of telling the forms apart.
        ByteVec padded = stored;
        padded.insert(padded.end(), 20, 0xEE);
        Reader read(padded);
        Reader skip(padded);
        read.seek(3);
        skip.seek(3);
        auto uoid = tessaly::read_key_uoid(read);
        auto name_at = tessaly::skip_key_reference_name_at(skip);
        ASSERT_EQ(name_at.has_value(), uoid.has_value());
        EXPECT_EQ(skip.position(), read.position());
        if (uoid && *uoid) {
            Reader name_in(padded);
            name_in.seek(*name_at);
            auto name = tessaly::io::read_safe_string(name_in);
            ASSERT_TRUE(name) << name.error().message;
            EXPECT_EQ(*name, (*uoid)->name);
        } else if (uoid) {
            EXPECT_EQ(*name_at, 0u);
        }
        Reader past(c.stored);
        // With the cursor beyond the end, an unsigned "size minus position" would wrap round to a
        // huge count, so the step has to fail here instead of finding room.
        past.seek(c.stored.size() + 5);
        auto skipped = tessaly::skip_key_reference(past);
        ASSERT_FALSE(skipped);
        EXPECT_EQ(skipped.error().message, "failed to fill whole buffer");
    }
}

// A run of references stepped over at once ends, and fails, where as many
// single steps do: every reference case one after the other, cut at every length.
TEST(Uoid, SkipManyAgreesWithOneByOneAtEveryCut) {
    ByteVec stored;
    std::uint64_t count = 0;
    for (const RefCase& c : ref_cases()) {
        // Copies only the consumed bytes, because trailing bytes kept from one row would be taken
        // as the start of the next reference. The five rows make 1+19+16+29+18 = 83 bytes.
        stored.insert(stored.end(), c.stored.begin(), c.stored.begin() + static_cast<std::ptrdiff_t>(c.consumed));
        ++count;
    }
    for (std::size_t cut = 0; cut <= stored.size(); ++cut) {
        SCOPED_TRACE(cut);
        const ByteVec part(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut));
        Reader one(part);
        tessaly::Status singly;
        // The loop stops at the first failure, which leaves the cursor and the error of that step
        // for comparison. A default-made Status has to count as success for the first step to run,
        // and it also stands for the result when nothing fails.
        for (std::uint64_t i = 0; i < count && singly; ++i) singly = tessaly::skip_key_reference(one);
        Reader many(part);
        auto at_once = tessaly::skip_key_references(many, count);
        ASSERT_EQ(at_once.has_value(), singly.has_value());
        EXPECT_EQ(many.position(), one.position());
        if (!singly) {
            EXPECT_EQ(at_once.error().message, singly.error().message);
            EXPECT_EQ(at_once.error().offset, singly.error().offset);
        }
    }
    // A count far beyond the bytes fails at their end, stepping over each that is there.
    Reader huge(stored);
    auto skipped = tessaly::skip_key_references(huge, 0xFFFFFFFF);
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().message, "failed to fill whole buffer");
    EXPECT_EQ(huge.position(), stored.size());
}

TEST(Uoid, EveryCutFailsAtTheEnd) {
    const ByteVec full = kFull.encode();
    // Starts at 1 because the empty input is checked separately below, and stops short of the full
    // 29 bytes, which would succeed.
    for (std::size_t cut = 1; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const ByteVec part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        Reader a(part);
        auto uoid = tessaly::read_key_uoid(a);
        ASSERT_FALSE(uoid);
        EXPECT_EQ(uoid.error().message, "failed to fill whole buffer");
        // A failed read leaves the cursor at the end of the bytes, not at the start of the field
        // that did not fit.
        EXPECT_EQ(a.position(), cut);
        Reader b(part);
        auto name = tessaly::read_key_name(b);
        ASSERT_FALSE(name);
        EXPECT_EQ(name.error().message, "failed to fill whole buffer");
        Reader c(part);
        std::string into;
        auto non_null = tessaly::read_key_name_into(c, into);
        ASSERT_FALSE(non_null);
        EXPECT_EQ(non_null.error().message, "failed to fill whole buffer");
        Reader d(part);
        auto skipped = tessaly::skip_key_reference(d);
        ASSERT_FALSE(skipped);
        EXPECT_EQ(skipped.error().message, "failed to fill whole buffer");
        EXPECT_EQ(d.position(), cut);
        EXPECT_EQ(skipped.error().offset, uoid.error().offset);
        Reader e(part);
        auto present = tessaly::skip_key_reference_present(e);
        ASSERT_FALSE(present);
        EXPECT_EQ(present.error().message, "failed to fill whole buffer");
        EXPECT_EQ(present.error().offset, uoid.error().offset);
        EXPECT_EQ(e.position(), cut);
    }
    Reader empty(ByteVec{});
    EXPECT_FALSE(tessaly::read_key_uoid(empty));
}

TEST(Uoid, DebugText) {
    const Uoid plain{0, 0, {0xFF, 0xFF}, 0x00A2, 7, "abc", 0, 0};
    EXPECT_EQ(tessaly::debug_text(plain), "Uoid(S:0x0 F:0x0 T:0x00a2 I:7 N:\"abc\" C:[0,0])");
    // The sequence and flags print in hex without padding, the class is padded to four digits and
    // the id is decimal. The last two fields print in reverse, so 65535 and 42 appear as
    // [42,65535]. The load mask is not printed, and the name is escaped as quoted text is,
    // combining accent included.
    const Uoid full{0xFFFFFFFF, 0xABCD, {0xF1, 0xF2}, 0xFFFF, 4294967295u, "a\"b\\c\td\u0301", 65535, 42};
    EXPECT_EQ(tessaly::debug_text(full),
              "Uoid(S:0xffffffff F:0xabcd T:0xffff I:4294967295 N:\"a\\\"b\\\\c\\td\\u{301}\" C:[42,65535])");
    EXPECT_EQ(tessaly::debug_text(std::optional<Uoid>(plain)),
              "Some(Uoid(S:0x0 F:0x0 T:0x00a2 I:7 N:\"abc\" C:[0,0]))");
    EXPECT_EQ(tessaly::debug_text(std::optional<Uoid>()), "None");
}

}  // namespace
