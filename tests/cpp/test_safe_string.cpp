#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/safe_string.hpp"
#include "page_builder.hpp"
#include "util/text.hpp"

namespace {

using tessaly::io::read_safe_string;
using tessaly::io::read_safe_string_body;
using tessaly::io::Reader;
using tessaly::io::skip_safe_string;
using tessaly::io::write_safe_string;
using tessaly::io::Writer;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::hex;

using namespace std::string_view_literals;

// A macro, so that it can be pasted next to other string literals, as in "A" U_FFFD.
#define U_FFFD "\uFFFD"

struct ReadCase {
    const char* stored;  // hex; may go on past the string
    std::string_view text;
    std::uint64_t consumed;
};

// In 03 F0 BE 9D 8F the word is 0xF003: marker 0xF, length 3. Complementing BE, 9D and 8F gives
// 41, 62 and 70, the text Abp, and 2 + 3 = 5 bytes are consumed. The final zero is looked for
// after complementing, so the FF in 02 F0 BE FF counts as one.
const ReadCase kReadCases[] = {
    // An empty body consumes only the word, whatever its marker bits.
    {"00 00", "", 2},
    {"00 10", "", 2},
    {"00 F0", "", 2},
    {"00 F0 41 42", "", 2},
    {"03 F0 BE 9D 8F", "Abp", 5},
    {"03 F0 BE 9D 8F 77", "Abp", 5},
    // Marker bits below 0xF mean the plain form.
    {"03 00 41 62 70", "Abp", 5},
    {"05 10 48 65 6C 6C 6F", "Hello", 7},
    {"05 80 48 65 6C 6C 6F", "Hello", 7},
    {"05 E0 48 65 6C 6C 6F", "Hello", 7},
    // One trailing zero is dropped, zeros elsewhere stay.
    {"03 00 41 62 00", "Ab", 5},
    {"03 00 41 00 62", "A\0b"sv, 5},
    {"02 00 00 00", "\0"sv, 4},
    {"01 00 00", "", 3},
    {"02 F0 BE FF", "A", 4},
    // The body is UTF-8; ill-formed bytes become U+FFFD.
    {"02 00 C3 A9", "\u00E9", 4},
    {"02 F0 3C 56", "\u00E9", 4},
    {"02 00 41 FF", "A" U_FFFD, 4},
    {"01 F0 7F", U_FFFD, 3},
    {"03 00 E2 82 41", U_FFFD "A", 5},
};

TEST(SafeString, ReadCases) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.stored);
        const ByteVec buf = hex(c.stored);
        Reader in(buf);
        auto got = read_safe_string(in);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, c.text);
        EXPECT_EQ(in.position(), c.consumed);
        // Read into a string holding a long text: the same text, the same bytes.
        Reader into(buf);
        std::string replaced = "a previous text longer than any small buffer";
        ASSERT_TRUE(tessaly::io::read_safe_string_into(into, replaced));
        EXPECT_EQ(replaced, c.text);
        EXPECT_EQ(into.position(), c.consumed);
        // Stepping over it takes the same bytes.
        Reader skipped(buf);
        ASSERT_TRUE(skip_safe_string(skipped));
        EXPECT_EQ(skipped.position(), c.consumed);
        // Decoded into memory of the caller's: the same text, once ill-formed bytes are replaced.
        Reader body_in(buf);
        std::string room;
        auto body = read_safe_string_body(body_in, [&](std::size_t n) {
            room.assign(n, '#');
            return room.data();
        });
        ASSERT_TRUE(body);
        const std::string kept = room.substr(0, body->length);
        const auto* kept_bytes = reinterpret_cast<const std::uint8_t*>(kept.data());
        EXPECT_EQ(body->well_formed ? kept : tessaly::text::replace_ill_formed({kept_bytes, kept.size()}), c.text);
        EXPECT_EQ(body->well_formed, tessaly::text::is_valid_utf8({kept_bytes, kept.size()}));
        EXPECT_EQ(body_in.position(), c.consumed);
    }
}

// Every length up to three chunks of eight, in both forms, ending in a letter, a terminator
// (dropped) or a byte that is no UTF-8 (found wherever it falls, and replaced).
TEST(SafeString, EveryLengthInBothForms) {
    for (std::size_t length = 1; length <= 24; ++length) {
        for (const bool complemented : {false, true}) {
            for (const char last : {'z', '\0', '\xFF'}) {
                SCOPED_TRACE(std::to_string(length) + (complemented ? " complemented, last " : " plain, last ") +
                             std::to_string(static_cast<unsigned char>(last)));
                std::string text;
                for (std::size_t i = 0; i + 1 < length; ++i) text += static_cast<char>('a' + i % 26);
                std::string expected = text + (last == '\xFF' ? U_FFFD : last == '\0' ? "" : "z");
                text += last;
                const auto word = static_cast<std::uint16_t>(length | (complemented ? 0xF000u : 0u));
                ByteVec stored{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
                for (const char c : text) {
                    const auto byte = static_cast<std::uint8_t>(c);
                    stored.push_back(complemented ? static_cast<std::uint8_t>(~byte) : byte);
                }
                Reader in(stored);
                std::string got = "a previous text";
                ASSERT_TRUE(tessaly::io::read_safe_string_into(in, got));
                EXPECT_EQ(got, expected);
                EXPECT_EQ(in.position(), stored.size());
            }
        }
    }
}

TEST(SafeString, LongestBodies) {
    struct Case {
        std::uint16_t word;
        std::uint8_t body_byte;
        std::uint8_t last_byte;
        std::string text;
    };
    // 0xEFFF and 0xFFFF both hold the length 0xFFF, or 4095, under the highest plain marker and
    // the complemented one. In the last two rows the final byte decodes to zero and is dropped, so
    // 4094 characters remain.
    const Case cases[] = {
        {0xEFFF, 'a', 'a', std::string(4095, 'a')},
        {0xFFFF, static_cast<std::uint8_t>(~'b'), static_cast<std::uint8_t>(~'b'), std::string(4095, 'b')},
        {0xEFFF, 'a', 0x00, std::string(4094, 'a')},
        {0xFFFF, static_cast<std::uint8_t>(~'b'), 0xFF, std::string(4094, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Blob b;
        // The fill and the last byte make a 4095-byte body. With the word that is 4097 bytes, so
        // the reader has to stop right before "tail".
        b.u16(c.word).fill(4094, c.body_byte).u8(c.last_byte).raw("tail");
        Reader in(b.bytes());
        auto got = read_safe_string(in);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, c.text);
        EXPECT_EQ(in.position(), 4097u);
    }
}

TEST(SafeString, CutShortFailsAtTheEnd) {
    // The word alone, a body one byte short, and a word cut in half.
    for (const char* stored : {"03 F0 BE 9D", "05 00", "FF FF 41 41 41", "05", ""}) {
        SCOPED_TRACE(stored);
        const ByteVec buf = hex(stored);
        Reader in(buf);
        auto got = read_safe_string(in);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, "failed to fill whole buffer");
        EXPECT_EQ(in.position(), buf.size());
        // Stepping over it fails the same way, at the same read.
        Reader skipped(buf);
        auto skip = skip_safe_string(skipped);
        ASSERT_FALSE(skip);
        EXPECT_EQ(skip.error().message, got.error().message);
        EXPECT_EQ(skip.error().offset, got.error().offset);
        EXPECT_EQ(skipped.position(), buf.size());
        // So does the read into memory of the caller's, which it never asks for.
        Reader body_in(buf);
        auto body = read_safe_string_body(body_in, [](std::size_t) -> char* {
            ADD_FAILURE() << "memory asked for";
            return nullptr;
        });
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error().message, got.error().message);
        EXPECT_EQ(body.error().offset, got.error().offset);
        EXPECT_EQ(body_in.position(), buf.size());
    }
}

struct WriteCase {
    std::string_view text;
    const char* stored;
};

const WriteCase kWriteCases[] = {
    {"", "00 F0"},
    {"Abp", "03 F0 BE 9D 8F"},
    {"A\0b"sv, "03 F0 BE FF 9D"},
    {"\u00E9", "02 F0 3C 56"},
};

TEST(SafeString, WriteCases) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.stored);
        // The byte already in the vector must stay in front, as the writer appends.
        ByteVec out = hex("99");
        Writer w(out);
        ASSERT_TRUE(write_safe_string(w, c.text));
        EXPECT_EQ(out, tessaly::testing::cat({hex("99"), hex(c.stored)}));
    }
}

TEST(SafeString, WritesUpTo4095Bytes) {
    ByteVec out;
    Writer w(out);
    ASSERT_TRUE(write_safe_string(w, std::string(4095, 'a')));
    Blob expected;
    expected.u16(0xFFFF).fill(4095, static_cast<std::uint8_t>(~'a'));
    EXPECT_EQ(out, expected.bytes());
}

TEST(SafeString, RefusesLongerTexts) {
    // 4096 is the first length that 12 bits cannot hold: its low 12 bits are 0, so a masked word
    // would announce an empty body. The output must still be 99 alone, which means the refusal
    // comes before the word is written.
    for (std::size_t length : {4096u, 12285u}) {
        ByteVec out = hex("99");
        Writer w(out);
        auto got = write_safe_string(w, std::string(length, 'a'));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message,
                  "Text of " + std::to_string(length) + " bytes is too long for a safe string (at most 4095)");
        EXPECT_EQ(out, hex("99"));
    }
}

struct RoundTrip {
    const char* stored;
    const char* rewritten;
};

// 02 00 41 FF reads as A and U+FFFD, in UTF-8 the bytes 41 EF BF BD, so four bytes are written,
// complemented to BE 10 40 42. A rewrite can thus be longer than what was stored, or shorter when
// a final zero is dropped.
const RoundTrip kRoundTrips[] = {
    // Complemented, valid UTF-8, no final zero: written back unchanged.
    {"00 F0", "00 F0"},
    {"03 F0 BE 9D 8F", "03 F0 BE 9D 8F"},
    {"03 F0 BE FF 9D", "03 F0 BE FF 9D"},
    {"02 F0 3C 56", "02 F0 3C 56"},
    // Every other stored form comes back complemented and normalised.
    {"00 00", "00 F0"},
    {"00 10", "00 F0"},
    {"03 00 41 62 70", "03 F0 BE 9D 8F"},
    {"02 F0 BE FF", "01 F0 BE"},
    {"02 00 41 FF", "04 F0 BE 10 40 42"},
};

TEST(SafeString, RoundTrips) {
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.stored);
        const ByteVec buf = hex(c.stored);
        Reader in(buf);
        auto text = read_safe_string(in);
        ASSERT_TRUE(text);
        ByteVec out;
        Writer w(out);
        ASSERT_TRUE(write_safe_string(w, *text));
        EXPECT_EQ(out, hex(c.rewritten));
    }
}

// A complemented body is kept exactly when reading it and writing the text again gives it back:
// every length about the eight-byte steps, all ASCII or with a character that is not ASCII (cut
// short at the end), a byte that is not UTF-8 or a zero byte (dropped when last) in any place.
TEST(SafeString, ComplementedBodyKeptExactlyWhenItWritesAgain) {
    for (std::size_t length = 0; length <= 24; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::string_view odd : {"\xC3\xA9"sv, "\xFF"sv, "\0"sv}) {
                std::string text;
                for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
                if (at < length) text.replace(at, odd.size(), odd);  // at == length: ASCII alone
                text.resize(length);
                SCOPED_TRACE(std::to_string(length) + " at " + std::to_string(at) + ": " + std::to_string(odd.size()));
                ByteVec stored;
                Writer w(stored);
                ASSERT_TRUE(write_safe_string(w, text));
                Reader in(stored);
                auto read = read_safe_string(in);
                ASSERT_TRUE(read);
                ByteVec again;
                Writer rewrite(again);
                ASSERT_TRUE(write_safe_string(rewrite, *read));
                EXPECT_EQ(tessaly::io::complemented_body_kept(tessaly::io::Bytes(stored).subspan(2)), again == stored);
            }
        }
    }
}

}  // namespace
