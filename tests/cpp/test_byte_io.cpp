/*
 * Pins down how Reader and Writer handle little-endian values, above all where the Reader stands
 * after a call. A read that succeeds advances the position by its size; one with too few bytes
 * left fails, reports where it began and leaves the position at the end of the buffer. The
 * kShortReads table gives the reading operations a common signature, so that two tests can run
 * them one byte short and far beyond the end. The Writer tests append to, pad and patch a vector
 * of the caller's, then look at that vector directly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "io/writer.hpp"
#include "page_builder.hpp"

namespace {

using tessaly::Status;
using tessaly::io::Reader;
using tessaly::io::Writer;
using tessaly::testing::ByteVec;
using tessaly::testing::hex;

// The positions are running sums of the widths, so a read of the wrong width shows up at once and
// not through a later value. FE FF is 0xFFFE, which is -2 as a signed 16-bit number.
TEST(Stream, ReadsLittleEndianValuesInOrder) {
    const ByteVec buf = hex("01 34 12 FE FF 78 56 34 12 FF FF FF FF 00 00 80 3F");
    Reader in(buf);
    EXPECT_EQ(in.read_u8().value(), 0x01);
    EXPECT_EQ(in.position(), 1u);
    EXPECT_EQ(in.read_u16().value(), 0x1234);
    EXPECT_EQ(in.position(), 3u);
    EXPECT_EQ(in.read_i16().value(), -2);
    EXPECT_EQ(in.position(), 5u);
    EXPECT_EQ(in.read_u32().value(), 0x12345678u);
    EXPECT_EQ(in.position(), 9u);
    EXPECT_EQ(in.read_i32().value(), -1);
    EXPECT_EQ(in.position(), 13u);
    EXPECT_EQ(in.read_f32().value(), 1.0f);
    EXPECT_EQ(in.position(), 17u);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(Stream, SignedAndUnsignedViewsShareTheirBytes) {
    const ByteVec buf = hex("00 80 00 80 00 00 00 80");
    Reader in(buf);
    EXPECT_EQ(in.read_u16().value(), 0x8000);
    EXPECT_EQ(in.read_i16().value(), -32768);
    // Rewinding reads the same four bytes again as one word: 00 80 00 80 gives 0x80008000.
    in.seek(0);
    EXPECT_EQ(in.read_u32().value(), 0x80008000u);
    EXPECT_EQ(in.read_i32().value(), INT32_MIN);
}

TEST(Stream, FloatBitsAreKeptAsStored) {
    // A NaN with a payload and a negative zero come back bit for bit.
    const ByteVec buf = hex("01 00 C0 7F 00 00 00 80");
    Reader in(buf);
    const float nan = in.read_f32().value();
    EXPECT_TRUE(std::isnan(nan));
    // A NaN is unequal even to itself, so only its bits can be compared.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(nan), 0x7FC00001u);
    const float zero = in.read_f32().value();
    // 0.0f == -0.0f holds, so a float comparison would miss a lost sign bit.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(zero), 0x80000000u);
}

TEST(Stream, ReadBytesCopiesAndTakeBorrows) {
    const ByteVec buf = hex("0A 0B 0C 0D 0E");
    Reader in(buf);
    in.seek(1);
    EXPECT_EQ(in.read_bytes(2).value(), hex("0B 0C"));
    EXPECT_EQ(in.position(), 3u);
    auto taken = in.take(2).value();
    // Equal addresses prove that nothing was copied: the view starts at offset 3 of buf, so it is
    // valid only while buf lives.
    EXPECT_EQ(taken.data(), buf.data() + 3);
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_EQ(in.position(), 5u);
    EXPECT_EQ(in.read_bytes(0).value(), ByteVec{});
    EXPECT_EQ(in.position(), 5u);
}

TEST(Stream, SkipStepsOverBytes) {
    const ByteVec buf = hex("0A 0B 0C 0D");
    Reader in(buf);
    ASSERT_TRUE(in.skip(3));
    EXPECT_EQ(in.position(), 3u);
    EXPECT_EQ(in.read_u8().value(), 0x0D);
    ASSERT_TRUE(in.skip(0));
    EXPECT_EQ(in.position(), 4u);
}

// Each operation, run where one byte fewer remains than it needs.
struct ShortRead {
    const char* name;
    // Bytes the operation consumes; the short-read test derives its start from this, so it must
    // match the width or count used in op.
    std::uint64_t needs;
    std::function<Status(Reader&)> op;
};

// The reads return different value types, which one table can't hold. This drops the value and
// passes the error on unchanged; skip already returns a Status and needs no wrapping. f is
// captured by copy because the returned function outlives the call.
template <class F>
std::function<Status(Reader&)> discard(F f) {
    return [f](Reader& in) -> Status {
        auto r = f(in);
        if (!r) return std::unexpected(r.error());
        return {};
    };
}

const ShortRead kShortReads[] = {
    {"read_u8", 1, discard([](Reader& in) { return in.read_u8(); })},
    {"read_u16", 2, discard([](Reader& in) { return in.read_u16(); })},
    {"read_i16", 2, discard([](Reader& in) { return in.read_i16(); })},
    {"read_u32", 4, discard([](Reader& in) { return in.read_u32(); })},
    {"read_i32", 4, discard([](Reader& in) { return in.read_i32(); })},
    {"read_f32", 4, discard([](Reader& in) { return in.read_f32(); })},
    {"read_bytes", 3, discard([](Reader& in) { return in.read_bytes(3); })},
    {"take", 3, discard([](Reader& in) { return in.take(3); })},
    {"skip", 3, [](Reader& in) { return in.skip(3); }},
};

TEST(Stream, ShortReadFailsAndMovesToTheEnd) {
    const ByteVec buf = hex("01 02 03 04 05 06");
    for (const ShortRead& c : kShortReads) {
        SCOPED_TRACE(c.name);
        Reader in(buf);
        // Leaves needs - 1 bytes: read_u32 starts at 6 - 3 = 3 with three bytes left, and read_u8
        // starts right at the end.
        in.seek(buf.size() - (c.needs - 1));
        const Status got = c.op(in);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, "failed to fill whole buffer");
        EXPECT_EQ(got.error().cause, nullptr);
        // The error names where the failing read started.
        EXPECT_EQ(got.error().offset, buf.size() - (c.needs - 1));
        EXPECT_EQ(in.position(), buf.size());
        // Nothing is left to read afterwards.
        EXPECT_FALSE(in.read_u8());
    }
}

// read_f32s reads, fails and leaves the position exactly as as many read_f32 calls do.
TEST(Stream, FloatRunReadsAsSingleReads) {
    // Three floats, 1, 2 and 3, then two bytes that can't make a fourth.
    const ByteVec buf = hex("00 00 80 3F 00 00 00 40 00 00 40 40 AA BB");
    // The starts cover aligned and unaligned runs, an exact fit (10), the end (14) and beyond it
    // (20). From 1 with count 4, three floats pass and the fourth fails at 13, so read_f32s must
    // report offset 13, not 1, and stop at 14.
    for (std::uint64_t start : {0u, 1u, 4u, 6u, 10u, 14u, 20u}) {
        for (std::size_t count = 0; count <= 4; ++count) {
            SCOPED_TRACE(::testing::Message() << start << " " << count);
            Reader singly(buf);
            singly.seek(start);
            std::vector<float> expected;
            Status one_by_one;
            // Stops at the first failure; another read would fail from the end and replace the
            // offset being compared.
            for (std::size_t i = 0; i < count && one_by_one; ++i) {
                auto value = singly.read_f32();
                if (value) {
                    expected.push_back(*value);
                } else {
                    one_by_one = std::unexpected(value.error());
                }
            }
            Reader at_once(buf);
            at_once.seek(start);
            // Sized beforehand, as the length of the run tells read_f32s how many floats to read.
            std::vector<float> got(count);
            const Status run = at_once.read_f32s(got);
            ASSERT_EQ(run.has_value(), one_by_one.has_value());
            EXPECT_EQ(at_once.position(), singly.position());
            if (run) {
                EXPECT_EQ(got, expected);
            } else {
                EXPECT_EQ(run.error().message, one_by_one.error().message);
                EXPECT_EQ(run.error().offset, one_by_one.error().offset);
            }
        }
    }
}

TEST(Stream, PositionPastTheEndFailsEveryRead) {
    const ByteVec buf = hex("01 02 03 04");
    for (const ShortRead& c : kShortReads) {
        SCOPED_TRACE(c.name);
        Reader in(buf);
        in.seek(100);
        // remaining stops at 0 here; a plain unsigned 4 - 100 would wrap to a huge count and let
        // reads through.
        EXPECT_EQ(in.remaining(), 0u);
        const Status got = c.op(in);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, "failed to fill whole buffer");
        // The failed read moves the position back, from 100 to 4.
        EXPECT_EQ(in.position(), buf.size());
    }
}

TEST(Stream, ZeroCountSucceedsPastTheEnd) {
    const ByteVec buf = hex("01 02 03 04");
    Reader in(buf);
    in.seek(100);
    ASSERT_TRUE(in.skip(0));
    // With nothing to read there is no failure, so the position is not pulled back to the end.
    EXPECT_EQ(in.position(), 100u);
    EXPECT_EQ(in.read_bytes(0).value(), ByteVec{});
    EXPECT_EQ(in.position(), 100u);
}

TEST(Stream, ZeroCountTakePastTheEndStaysInsideTheBuffer) {
    const ByteVec buf = hex("01 02 03 04");
    Reader in(buf);
    in.seek(100);
    auto taken = in.take(0);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->empty());
    // The empty view points one past the last byte, not at data() + 100, which would be an invalid
    // pointer.
    EXPECT_EQ(taken->data(), buf.data() + buf.size());
}

TEST(Stream, WriterAppendsLittleEndian) {
    ByteVec out = hex("AA");
    Writer w(out);
    w.write_u8(0x01);
    w.write_u16(0x1234);
    w.write_u32(0x89ABCDEF);
    const ByteVec raw = hex("FF 00");
    w.append(raw);
    // The length is given because the text holds a NUL. Complementing flips all bits: 41 00 FF
    // becomes BE FF 00.
    w.append_complemented(std::string_view("A\0\xFF", 3));
    EXPECT_EQ(out, hex("AA 01 34 12 EF CD AB 89 FF 00 BE FF 00"));
    // The size includes the AA that was there before the Writer: 1 + 1 + 2 + 4 + 2 + 3 = 13.
    EXPECT_EQ(w.size(), 13u);
}

TEST(Stream, WriterPadsOnlyWhenShorter) {
    ByteVec out = hex("01 02");
    Writer w(out);
    // The argument is the total size to reach, not the number of zeros to add; a smaller target
    // never truncates.
    w.pad_to(5);
    EXPECT_EQ(out, hex("01 02 00 00 00"));
    w.pad_to(3);
    EXPECT_EQ(out, hex("01 02 00 00 00"));
}

TEST(Stream, WriterPatchesAnEarlierWord) {
    ByteVec out;
    Writer w(out);
    w.write_u16(0xBEEF);
    w.write_u32(0);
    w.write_u8(0x7F);
    // Offset 2 counts from the start of the vector, just after the 16-bit value. The four
    // placeholder bytes are overwritten in place, so the 7F behind them stays where it is.
    w.patch_u32(2, 0x04030201);
    EXPECT_EQ(out, hex("EF BE 01 02 03 04 7F"));
}

}  // namespace
