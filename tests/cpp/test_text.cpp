/*
 * Runs the UTF-8, quoting and Unicode property functions over tables of inputs with their expected
 * results. Byte sequences that need to be ill-formed or exact are often written as hex text, which
 * bytes_of turns into bytes and as_string into a string. The lossy table feeds two tests, one for
 * the replaced text and one for the validity answer, so a row added there must hold for both. The
 * quoting table likewise serves the plain and the path form. The tests change no shared state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.hpp"
#include "util/unicode.hpp"

namespace {

using tessaly::text::is_valid_utf8;
using tessaly::text::path_form;
using tessaly::text::quoted;
using tessaly::text::utf8_lossy;

// "41 FF" -> {0x41, 0xFF}
std::vector<std::uint8_t> bytes_of(std::string_view hex) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < hex.size()) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        // Takes two digits at a time, and substr stops at the end of the text, so a lone last
        // digit would become a byte by itself: "4" gives 0x04. A pair that begins with no number
        // makes stoul throw, which fails the test instead of dropping the typo.
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Passes the length explicitly, so a 00 byte stays in the string instead of ending it; the "00"
// row of AppendUtf8 depends on that.
std::string as_string(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A macro instead of a constant, so that the compiler joins it with the literals beside it: "A"
// U_FFFD is one string.
#define U_FFFD "\uFFFD"

// The validity has a field of its own because the expected text cannot tell it: well-formed EF BF
// BD also decodes to U+FFFD.
struct LossyCase {
    const char* input;  // hex bytes
    // A view with a length, since one row expects a NUL as its first character and a plain C
    // string would end there.
    std::string_view expected;
    bool valid;
};

// In "F0 9F 98 41" three bytes begin a four-byte sequence that 41 cannot continue, so they become
// one U+FFFD and 41 is read afresh as A. The mixed row splits the same way: F1 80 80, E1 80 and C2
// give one replacement each before b, the lone 80 gives one before c, and 80 and BF give two
// before d.
const LossyCase kLossyCases[] = {
    {"", "", true},
    {"41 62 63", "Abc", true},
    {"00 41", std::string_view("\0A", 2), true},
    {"C3 A9 E2 82 AC F0 9F 98 80", "\u00E9\u20AC\U0001F600", true},
    {"C2 80 DF BF E0 A0 80 ED 9F BF EE 80 80 EF BF BF", "\u0080\u07FF\u0800\uD7FF\uE000\uFFFF", true},
    {"F0 90 80 80 F4 8F BF BF", "\U00010000\U0010FFFF", true},
    // Lone and stray bytes.
    {"FF", U_FFFD, false},
    {"41 FF", "A" U_FFFD, false},
    {"80", U_FFFD, false},
    {"80 80", U_FFFD U_FFFD, false},
    {"BF 41", U_FFFD "A", false},
    {"F5 80 80 80", U_FFFD U_FFFD U_FFFD U_FFFD, false},
    // Overlongs: the lead byte alone is the maximal subpart.
    {"C0 80", U_FFFD U_FFFD, false},
    {"C1 BF", U_FFFD U_FFFD, false},
    {"E0 80 80", U_FFFD U_FFFD U_FFFD, false},
    {"E0 9F BF", U_FFFD U_FFFD U_FFFD, false},
    {"F0 80 80 80", U_FFFD U_FFFD U_FFFD U_FFFD, false},
    {"F0 8F BF BF", U_FFFD U_FFFD U_FFFD U_FFFD, false},
    // Surrogates and values beyond U+10FFFF.
    {"ED A0 80", U_FFFD U_FFFD U_FFFD, false},
    {"ED BF BF", U_FFFD U_FFFD U_FFFD, false},
    {"F4 90 80 80", U_FFFD U_FFFD U_FFFD U_FFFD, false},
    // Truncated sequences: one replacement for the whole valid prefix.
    {"C3", U_FFFD, false},
    {"C3 41", U_FFFD "A", false},
    {"E2 82", U_FFFD, false},
    {"E2 82 41", U_FFFD "A", false},
    {"E2 41 82", U_FFFD "A" U_FFFD, false},
    {"F0 9F 98", U_FFFD, false},
    {"F0 9F 98 41", U_FFFD "A", false},
    {"F0 9F 98 F0 9F 98 80", U_FFFD "\U0001F600", false},
    // Mixed sequence from the Unicode Standard's substitution example.
    {"61 F1 80 80 E1 80 C2 62 80 63 80 BF 64", "a" U_FFFD U_FFFD U_FFFD "b" U_FFFD "c" U_FFFD U_FFFD "d", false},
};

TEST(TextUtf8, LossyReplacesEachMaximalSubpart) {
    for (const LossyCase& c : kLossyCases) {
        EXPECT_EQ(utf8_lossy(bytes_of(c.input)), c.expected) << c.input;
        // The replacing alone, for text already found ill-formed, gives the same.
        if (!c.valid) {
            EXPECT_EQ(tessaly::text::replace_ill_formed(bytes_of(c.input)), c.expected) << c.input;
        }
    }
}

// Shares its rows with the test above, so a change in what counts as ill-formed has to show in
// both the validity answer and the replaced text.
TEST(TextUtf8, ValidityMatchesLossyOutcome) {
    for (const LossyCase& c : kLossyCases) {
        EXPECT_EQ(is_valid_utf8(bytes_of(c.input)), c.valid) << c.input;
    }
}

// The two expected forms include the surrounding double quotes. They part only at a single quote,
// which the path form escapes and the plain form leaves alone.
struct QuoteCase {
    std::string_view input;
    std::string_view quoted;
    std::string_view path;
};

const QuoteCase kQuoteCases[] = {
    {"", R"("")", R"("")"},
    {"Door", R"("Door")", R"("Door")"},
    {"a\"b", R"("a\"b")", R"("a\"b")"},
    {"it's", R"("it's")", R"("it\'s")"},
    {"C:\\ages\\x.prp", R"("C:\\ages\\x.prp")", R"("C:\\ages\\x.prp")"},
    {std::string_view("\t\r\n\0 ", 5), R"("\t\r\n\0 ")", R"("\t\r\n\0 ")"},
    // Other controls, format characters, separators, private use, unassigned.
    {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")", R"("\u{1}\u{1f}\u{7f}")"},
    {"\u0085", R"("\u{85}")", R"("\u{85}")"},
    {"a\u00A0b", R"("a\u{a0}b")", R"("a\u{a0}b")"},
    {"\u200B\u200D\uFEFF", R"("\u{200b}\u{200d}\u{feff}")", R"("\u{200b}\u{200d}\u{feff}")"},
    {"\u2028\u2029\u3000", R"("\u{2028}\u{2029}\u{3000}")", R"("\u{2028}\u{2029}\u{3000}")"},
    {"\uE000\U0010FFFF", R"("\u{e000}\u{10ffff}")", R"("\u{e000}\u{10ffff}")"},
    {"\u0378", R"("\u{378}")", R"("\u{378}")"},
    // Grapheme extenders, including printable ones.
    {"e\u0301", R"("e\u{301}")", R"("e\u{301}")"},
    {"\u0300x", R"("\u{300}x")", R"("\u{300}x")"},
    {"\uFF9E\u09BE\U000E0100", R"("\u{ff9e}\u{9be}\u{e0100}")", R"("\u{ff9e}\u{9be}\u{e0100}")"},
    // Printable non-ASCII text passes through.
    {"\u00DCber \u65E5\u672C \U0001F600 \uFFFD", "\"\u00DCber \u65E5\u672C \U0001F600 \uFFFD\"",
     "\"\u00DCber \u65E5\u672C \U0001F600 \uFFFD\""},
    // Ill-formed input reads as its lossy decoding.
    {"a\xFF"
     "b",
     "\"a" U_FFFD "b\"", "\"a" U_FFFD "b\""},
    {"\xC0\x80'", "\"" U_FFFD U_FFFD "'\"", "\"" U_FFFD U_FFFD "\\'\""},
    {"\xE2\x82", "\"" U_FFFD "\"", "\"" U_FFFD "\""},
};

// Every printable ASCII character stands for itself but the backslash, the
// double quote and (in the path form) the single quote; so does each between
// other text.
TEST(TextQuoted, PrintableAscii) {
    // The bound has to stay below 0x7F: where char is signed and eight bits wide, 0x7F is its
    // largest value, so a loop that let it through would never see its condition fail.
    for (char c = 0x20; c < 0x7F; ++c) {
        SCOPED_TRACE(static_cast<int>(c));
        const std::string alone(1, c);
        const std::string shown = c == '\\' ? "\\\\" : c == '"' ? "\\\"" : alone;
        // Builds on the plain form, so the backslash and double quote keep their escapes and only
        // the single quote is added.
        const std::string path_shown = c == '\'' ? "\\'" : shown;
        EXPECT_EQ(tessaly::text::quoted(alone), "\"" + shown + "\"");
        EXPECT_EQ(tessaly::text::path_form(alone), "\"" + path_shown + "\"");
        // Puts the character after plain ASCII and again after a two-byte character at the very
        // end, so an escape is tried both in the middle of a text and as its last output. For a
        // double quote the expected text is "a\"é\"".
        EXPECT_EQ(tessaly::text::quoted("a" + alone + "\u00e9" + alone), "\"a" + shown + "\u00e9" + shown + "\"");
    }
}

TEST(TextQuoted, QuotedAndPathForms) {
    for (const QuoteCase& c : kQuoteCases) {
        EXPECT_EQ(quoted(c.input), c.quoted) << c.quoted;
        EXPECT_EQ(path_form(c.input), c.path) << c.path;
    }
}

// The characters that stand for themselves in both forms: every printable
// ASCII character but the three quoting ones, up to the first other byte.
TEST(TextQuoted, UnescapedPrefix) {
    struct Case {
        std::string_view text;
        std::size_t prefix;
    };
    // The last row gives its length explicitly so that the NUL after "ab" is part of the input and
    // ends the prefix at 2.
    const Case cases[] = {
        {"", 0},     {"Stone.dds", 9}, {"a b~", 4},      {"it's", 2}, {"a\"b", 1},
        {"a\\b", 1}, {"tab\there", 3}, {"caf\u00e9", 3}, {"\x7f", 0}, {{"ab\0c", 4}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(tessaly::text::unescaped_prefix(c.text), c.prefix) << c.text;
}

TEST(UnicodeProperties, WhiteSpace) {
    struct Case {
        char32_t cp;
        bool expected;
    };
    // Members stand beside near neighbours to pin the edges of each range: 0x0D is in and 0x0E
    // out, 0x200A in and 0x200B out. The separators 0x1C and 0x1F are out, although Python's
    // str.isspace accepts them.
    const Case cases[] = {
        {0x09, true},    {0x0A, true},      {0x0B, true},   {0x0C, true},   {0x0D, true},    {0x20, true},
        {0x85, true},    {0xA0, true},      {0x1680, true}, {0x2000, true}, {0x200A, true},  {0x2028, true},
        {0x2029, true},  {0x202F, true},    {0x205F, true}, {0x3000, true}, {0x00, false},   {0x08, false},
        {0x0E, false},   {0x1C, false},     {0x1F, false},  {0x41, false},  {0x180E, false}, {0x200B, false},
        {0xFEFF, false}, {0x10FFFF, false},
    };
    for (const Case& c : cases) {
        // Streams the code point as an integer, because in C++20 a char stream has its operator<<
        // for char32_t deleted.
        EXPECT_EQ(tessaly::unicode::is_white_space(c.cp), c.expected) << std::hex << std::uint32_t{c.cp};
    }
}

TEST(UnicodeProperties, PrintableAndGraphemeExtend) {
    // The two properties are independent, and the rows show all four combinations: 0x20 is only
    // printable, 0x200C only extends, 0x300 does both and 0x7F neither. Quoting needs both
    // answers, since it escapes U+0301 even though that is printable.
    struct Case {
        char32_t cp;
        bool printable;
        bool grapheme_extend;
    };
    const Case cases[] = {
        {0x20, true, false},     {0x7E, true, false},      {0x7F, false, false},    {0xA0, false, false},
        {0xAD, false, false},    {0xE9, true, false},      {0x300, true, true},     {0x378, false, false},
        {0x9BE, true, true},     {0x200C, false, true},    {0x2028, false, false},  {0x3000, false, false},
        {0xD800, false, false},  {0xE000, false, false},   {0xF8FF, false, false},  {0xFF9E, true, true},
        {0xFFFD, true, false},   {0x1F600, true, false},   {0xE0001, false, false}, {0xE0100, true, true},
        {0xF0000, false, false}, {0x10FFFF, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tessaly::unicode::is_printable(c.cp), c.printable) << std::hex << std::uint32_t{c.cp};
        EXPECT_EQ(tessaly::unicode::is_grapheme_extend(c.cp), c.grapheme_extend) << std::hex << std::uint32_t{c.cp};
    }
}

TEST(UnicodeCase, ToUpper) {
    // Upper-casing works on whole strings because one code point may become several: U+FB03 gives
    // the three letters FFI, and U+0390 gives three code points. The byte length can shrink too,
    // as when the two-byte U+0131 becomes I, so the result cannot be assumed to fit the input's
    // size.
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"int vector3 plKey", "INT VECTOR3 PLKEY"},
        {"i", "I"},  // no language-specific dotted capital I
        {"\u00DF", "SS"},
        {"stra\u00DFe", "STRASSE"},
        {"\u0131", "I"},
        {"\u017F", "S"},
        {"\uFB00", "FF"},
        {"\uFB03", "FFI"},
        {"\uFB05", "ST"},
        {"\u00E9", "\u00C9"},
        {"\u00B5\u00FF", "\u039C\u0178"},
        {"\u0101\u0100", "\u0100\u0100"},
        {"\u01C5\u01C6", "\u01C4\u01C4"},
        {"\u03C2", "\u03A3"},
        {"\u0149", "\u02BCN"},
        {"\u0390", "\u0399\u0308\u0301"},
        {"\u1FB3\u1FBC", "\u0391\u0399\u0391\u0399"},
        {"\U00010428", "\U00010400"},
        {"\u65E5\u672C", "\u65E5\u672C"},
        {"a\xFF"
         "b",
         "A" U_FFFD "B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tessaly::unicode::to_upper(c.input), c.expected) << c.input;
    }
}

TEST(UnicodeFold, SimpleFoldingNeverExpands) {
    // One code point in, one out. Folding is a single step: U+1E9E stops at U+00DF and goes no
    // further. Both U+03A3 and the final form U+03C2 reach U+03C3, so the two sigmas match once
    // folded.
    struct Case {
        char32_t cp;
        char32_t folded;
    };
    const Case cases[] = {
        {U'A', U'a'},           {U'z', U'z'},
        {U'@', U'@'},           {U'\u00C4', U'\u00E4'},
        {U'\u00DF', U'\u00DF'},  // no simple folding: only the full one expands it to ss
        {U'\u1E9E', U'\u00DF'},  // capital sharp s, status S
        {U'\u00B5', U'\u03BC'}, {U'\u017F', U's'},
        {U'\u212A', U'k'},      {U'\u03A3', U'\u03C3'},
        {U'\u03C2', U'\u03C3'}, {U'\u0130', U'\u0130'},  // status T and F only
        {U'I', U'i'},           {U'\U00010400', U'\U00010428'},
        {U'\u65E5', U'\u65E5'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tessaly::unicode::simple_fold(c.cp), c.folded) << std::hex << std::uint32_t{c.cp};
    }
}

TEST(UnicodeFold, SameFolded) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    // Byte lengths cannot rule out a match early: "Kelvin" has 6 bytes and the spelling with
    // U+212A has 8, yet they are the same. The prefix pair appears in both orders, so running out
    // of text is checked on either side. A stray FF must also stay apart from a real U+FFFD,
    // although decoding yields that code point for both.
    const Case cases[] = {
        {"", "", true},
        {"Garden_District_Forest.prp", "GARDEN_district_forest.PRP", true},
        {"\u00C4rger", "\u00C4RGER", true},
        {"\u00E4rger", "\u00C4RGER", true},
        {"Stra\u00DFe", "STRASSE", false},
        {"Stra\u00DFe", "STRA\u1E9EE", true},
        {"Kelvin", "\u212Aelvin", true},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"a\xFF", "A\xFF", true},
        {"a\xFF", "a\xFE", false},  // ill-formed bytes match only themselves
        {"a\xFF", "a\uFFFD", false},
        {"\xE2\x82", "\xE2\x82", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tessaly::unicode::same_folded(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(UnicodeUtf8, AppendUtf8) {
    struct Case {
        char32_t cp;
        const char* expected;  // hex bytes
    };
    // The rows sit on either side of each change in encoded length, such as 0x7FF with two bytes
    // and 0x800 with three. Surrogates and values above 0x10FFFF come out as the encoding of
    // U+FFFD.
    const Case cases[] = {
        {0x00, "00"},
        {0x41, "41"},
        {0x7F, "7F"},
        {0x80, "C2 80"},
        {0x7FF, "DF BF"},
        {0x800, "E0 A0 80"},
        {0xD7FF, "ED 9F BF"},
        {0xE000, "EE 80 80"},
        {0xFFFF, "EF BF BF"},
        {0x10000, "F0 90 80 80"},
        {0x10FFFF, "F4 8F BF BF"},
        {0xD800, "EF BF BD"},
        {0xDFFF, "EF BF BD"},
        {0x110000, "EF BF BD"},
    };
    for (const Case& c : cases) {
        // Starts with a character already there, so overwriting the string instead of appending to
        // it would show.
        std::string out = "x";
        tessaly::unicode::append_utf8(out, c.cp);
        EXPECT_EQ(out, "x" + as_string(bytes_of(c.expected))) << c.expected;
    }
}

TEST(UnicodeUtf8, DecodeNext) {
    // The length is what a caller adds to the position to go on, so it is at least 1 even for a
    // bad byte. "F0 9F 98 41" gives 3, leaving 41 to be decoded next, while "ED A0 80" gives 1
    // because A0 cannot follow ED.
    struct Case {
        const char* input;  // hex bytes
        std::size_t pos;
        char32_t cp;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"41", 0, 0x41, 1, true},
        {"41 C3 A9", 1, 0xE9, 2, true},
        {"E2 82 AC", 0, 0x20AC, 3, true},
        {"F4 8F BF BF", 0, 0x10FFFF, 4, true},
        {"E2 82 AC", 1, 0xFFFD, 1, false},
        {"E2 82", 0, 0xFFFD, 2, false},
        {"F0 9F 98 41", 0, 0xFFFD, 3, false},
        {"ED A0 80", 0, 0xFFFD, 1, false},
        {"C1 80", 0, 0xFFFD, 1, false},
    };
    for (const Case& c : cases) {
        const std::string text = as_string(bytes_of(c.input));
        const tessaly::unicode::Decoded d = tessaly::unicode::decode_next(text, c.pos);
        EXPECT_EQ(std::uint32_t{d.code_point}, std::uint32_t{c.cp}) << c.input << " @" << c.pos;
        EXPECT_EQ(d.length, c.length) << c.input << " @" << c.pos;
        EXPECT_EQ(d.valid, c.valid) << c.input << " @" << c.pos;
    }
}

#undef U_FFFD

}  // namespace
