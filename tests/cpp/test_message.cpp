/*
 * Checks the readers for message starts, callback lists, one-shot callbacks and bit vectors
 * against bytes made by the builders. Most tests append a marker byte, decode, compare the values
 * and then let expect_at_marker prove that the reader consumed exactly its own bytes. That matters
 * because these structures are followed directly by others, so a wrong size would shift whatever
 * is read next. The last tests cover short data and huge counts: here even discarded parts must be
 * present, and a missing byte ends in the end-of-data error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logic_builder.hpp"
#include "resource/prp/objects/message.hpp"

namespace {

using tessaly::Uoid;
using tessaly::io::Reader;
using tessaly::prp::OneShotCallback;
using tessaly::prp::read_bit_vector_first_word;
using tessaly::prp::read_msg_base;
using tessaly::prp::read_msg_with_callbacks;
using tessaly::prp::read_one_shot_callbacks;
using tessaly::prp::skip_bit_vector;
using tessaly::testing::bit_vector;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::CallbackFields;
using tessaly::testing::cat;
using tessaly::testing::KeyRef;
using tessaly::testing::msg_with_callbacks;
using tessaly::testing::MsgFields;
using tessaly::testing::one_shot_list;
using tessaly::testing::OneShotFields;

constexpr const char* kEnd = "failed to fill whole buffer";

// Builds the key a reader should return. The location is fixed and the remaining fields keep their
// defaults, which must agree with what KeyRef encodes when they are left out, because keys are
// compared whole.
Uoid uoid(const std::string& name, std::uint16_t class_type, std::uint32_t object_id) {
    Uoid u;
    u.location_sequence = 0x00010021;
    u.class_type = class_type;
    u.object_id = object_id;
    u.name = name;
    return u;
}

// A marker byte after the stored bytes shows where the reader stopped.
ByteVec with_marker(ByteVec bytes) {
    bytes.push_back(0x99);
    return bytes;
}

// Expects the bytes as returned by with_marker, hence the size minus one. The position is checked
// first because reading the marker moves it. A failing ASSERT leaves this helper alone, not the
// test that called it.
void expect_at_marker(Reader& in, const ByteVec& stored) {
    EXPECT_EQ(in.position(), stored.size() - 1);
    auto marker = in.read_u8();
    ASSERT_TRUE(marker);
    EXPECT_EQ(*marker, 0x99);
}

TEST(Message, SeventeenZeroBytesAreAnEmptyStart) {
    // One byte for a null sender, four for a receiver count of zero and twelve more that add
    // nothing to the result.
    const ByteVec stored = with_marker(ByteVec(17, 0));
    Reader in(stored);
    auto msg = read_msg_base(in);
    ASSERT_TRUE(msg) << msg.error().message;
    EXPECT_EQ(msg->sender, std::nullopt);
    EXPECT_TRUE(msg->receivers.empty());
    expect_at_marker(in, stored);
}

TEST(Message, KeepsSenderAndNonNullReceiversInOrder) {
    // Null receivers stand first and last, around the two real ones. Each takes a byte in the data
    // but no place in the result, so four stored receivers give two.
    const MsgFields built{
        .sender = KeyRef{.name = "Door_Responder", .class_type = 0x007C, .object_id = 9},
        .receivers = {std::nullopt, KeyRef{.name = "DoorAnim", .class_type = 0x006D, .object_id = 3},
                      KeyRef{.name = "DoorSound", .class_type = 0x0096, .object_id = 4}, std::nullopt},
    };
    const ByteVec stored = with_marker(built.encode());
    Reader in(stored);
    auto msg = read_msg_base(in);
    ASSERT_TRUE(msg) << msg.error().message;
    EXPECT_EQ(msg->sender, uoid("Door_Responder", 0x007C, 9));
    EXPECT_EQ(msg->receivers, (std::vector<Uoid>{uoid("DoorAnim", 0x006D, 3), uoid("DoorSound", 0x0096, 4)}));
    expect_at_marker(in, stored);
}

struct CallbackCase {
    const char* label;
    std::vector<CallbackFields> callbacks;
};

// Each list is followed by the marker: a negative class index is 2 bytes, any
// other a whole message start and 12 more.
TEST(Message, CallbackListsAreSteppedOver) {
    // The sign decides, not whether the index is zero: -0x8000 and -1 end after their two bytes,
    // while class 0 is followed by a full body. With an empty message start that body makes 2 + 17
    // + 12 = 31 bytes. In the mixed list a wrong size for one entry would misplace the next.
    const CallbackCase cases[] = {
        {"none", {}},
        {"null creatable 0x8000", {CallbackFields{.class_index = -0x8000}}},
        {"class 0x0250", {CallbackFields{.class_index = 0x0250}}},
        {"mixed",
         {CallbackFields{.class_index = 0x0250, .msg = {.sender = KeyRef{.name = "cb"}, .receivers = {std::nullopt}}},
          CallbackFields{.class_index = -1}, CallbackFields{.class_index = 0x0000}}},
    };
    const MsgFields own{.receivers = {KeyRef{.name = "Target", .class_type = 0x0001, .object_id = 2}}};
    for (const CallbackCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ByteVec stored = with_marker(msg_with_callbacks(own, c.callbacks));
        Reader in(stored);
        auto msg = read_msg_with_callbacks(in);
        ASSERT_TRUE(msg) << msg.error().message;
        // Only the message's own receivers are returned; nothing from the callbacks' messages may
        // be added to them.
        EXPECT_EQ(msg->receivers, std::vector<Uoid>{uoid("Target", 0x0001, 2)});
        expect_at_marker(in, stored);
    }
}

TEST(Message, CallbackCountZeroReadsOnlyTheCount) {
    const ByteVec stored = with_marker(msg_with_callbacks(MsgFields{}, {}));
    EXPECT_EQ(stored.size(), 17u + 4u + 1u);
    Reader in(stored);
    ASSERT_TRUE(read_msg_with_callbacks(in));
    expect_at_marker(in, stored);
}

// Unlike null receivers, an entry with a null key is kept, with an empty optional in its place.
// The number is unsigned, so 0xFFFF comes back as 65535 and not as -1.
TEST(Message, OneShotCallbacksInStoredOrder) {
    const ByteVec stored = with_marker(one_shot_list({
        {"Stand", KeyRef{.name = "DoorMarker", .class_type = 0x0001, .object_id = 12}, 7},
        {"", std::nullopt, 0xFFFF},
    }));
    Reader in(stored);
    auto callbacks = read_one_shot_callbacks(in);
    ASSERT_TRUE(callbacks) << callbacks.error().message;
    EXPECT_EQ(*callbacks,
              (std::vector<OneShotCallback>{{"Stand", uoid("DoorMarker", 0x0001, 12), 7}, {"", std::nullopt, 0xFFFF}}));
    expect_at_marker(in, stored);
}

struct BitVectorCase {
    std::vector<std::uint32_t> words;
    std::uint32_t first;
};

TEST(Message, BitVectors) {
    // An empty vector yields 0, the same as a stored first word of 0. In the last row the top bit
    // must survive, and the two later words must be consumed though they aren't returned.
    const BitVectorCase cases[] = {{{}, 0}, {{0x00000005}, 5}, {{0x80000001, 2, 3}, 0x80000001}};
    for (const BitVectorCase& c : cases) {
        SCOPED_TRACE(c.words.size());
        const ByteVec stored = with_marker(bit_vector(c.words));
        EXPECT_EQ(stored.size(), 4 + 4 * c.words.size() + 1);
        Reader first_in(stored);
        auto first = read_bit_vector_first_word(first_in);
        ASSERT_TRUE(first) << first.error().message;
        EXPECT_EQ(*first, c.first);
        expect_at_marker(first_in, stored);
        Reader skip_in(stored);
        ASSERT_TRUE(skip_bit_vector(skip_in));
        expect_at_marker(skip_in, stored);
    }
}

TEST(Message, BitVectorShorterThanItsCountFails) {
    const ByteVec stored = Blob().u32(2).u32(7).bytes();
    // The count promises two words and one is there. Having the first word already is no success,
    // and skipping checks the data too, where a mere advance would pass the end unnoticed.
    for (bool keep_first : {false, true}) {
        Reader in(stored);
        auto error = keep_first ? read_bit_vector_first_word(in).error() : skip_bit_vector(in).error();
        EXPECT_EQ(error.message, kEnd);
        EXPECT_EQ(in.position(), stored.size());
    }
}

// Counts far beyond the data end in the end-of-data error, not in a
// reservation the size of the count.
TEST(Message, OversizedCountsEndInEndOfData) {
    // Each blob holds a huge count and then one or two whole elements, so the reader gets into its
    // loop before the data runs out. A null receiver takes one byte, a null callback two and the
    // smallest one-shot entry five.
    const ByteVec receivers = Blob().u8(0).u32(0xFFFFFFFF).u8(0).u8(0).bytes();
    const ByteVec callbacks = cat({ByteVec(17, 0), Blob().u32(0xFFFFFFFF).u16(0x8000).bytes()});
    const ByteVec one_shots = Blob().u32(0xFFFFFFFF).u16(0).u8(0).u16(1).bytes();
    const ByteVec words = Blob().u32(0xFFFFFFFF).u32(1).bytes();
    Reader a(receivers), b(callbacks), c(one_shots), d(words), e(words);
    EXPECT_EQ(read_msg_base(a).error().message, kEnd);
    EXPECT_EQ(read_msg_with_callbacks(b).error().message, kEnd);
    EXPECT_EQ(read_one_shot_callbacks(c).error().message, kEnd);
    EXPECT_EQ(skip_bit_vector(d).error().message, kEnd);
    EXPECT_EQ(read_bit_vector_first_word(e).error().message, kEnd);
}

// Every byte of each stored form is needed: each shorter prefix fails.
TEST(Message, EveryTruncationFails) {
    // The sender carries a load mask and a clone pair so that cuts also fall inside the optional
    // parts of a key. The last callback has a full body, which puts its closing twelve bytes at
    // the end of the blob.
    const MsgFields msg{.sender = KeyRef{.name = "S", .load_mask = 0x12, .clone = std::pair{1, 2}},
                        .receivers = {KeyRef{.name = "R"}, std::nullopt}};
    const ByteVec with_callbacks =
        msg_with_callbacks(msg, {CallbackFields{.class_index = -2}, CallbackFields{.class_index = 0x0250, .msg = msg}});
    const ByteVec one_shots = one_shot_list({{"go", KeyRef{.name = "K"}, 3}, {"x", std::nullopt, 4}});
    const ByteVec words = bit_vector({1, 2});
    for (std::size_t n = 0; n < with_callbacks.size(); ++n) {
        Reader in{std::span(with_callbacks).first(n)};
        EXPECT_EQ(read_msg_with_callbacks(in).error().message, kEnd) << n;
        EXPECT_EQ(in.position(), n);
    }
    for (std::size_t n = 0; n < one_shots.size(); ++n) {
        Reader in{std::span(one_shots).first(n)};
        EXPECT_EQ(read_one_shot_callbacks(in).error().message, kEnd) << n;
    }
    // Cuts of 8 to 11 bytes contain the whole first word and must fail all the same.
    for (std::size_t n = 0; n < words.size(); ++n) {
        Reader in{std::span(words).first(n)};
        EXPECT_EQ(read_bit_vector_first_word(in).error().message, kEnd) << n;
    }
}

}  // namespace
