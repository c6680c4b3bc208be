/*
 * Checks the text helpers that cut a string into lines and words, trim it and measure its last
 * character, and then read_text, which loads a whole file and accepts only well-formed UTF-8.
 * Lines and Words are driven the same way, by calling next() until it returns false; lines_of()
 * and words_of() collect the results for comparison. White space means the Unicode White_Space
 * property throughout, and ill-formed bytes count as ordinary characters in the splitting and
 * trimming helpers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "util/file.hpp"
#include "util/lines.hpp"

namespace {

using namespace std::string_view_literals;
using tessaly::text::last_char_length;
using tessaly::text::Lines;
using tessaly::text::trim;
using tessaly::text::Words;

// The collected views own no characters, so the text behind them has to outlive the result; the
// cases use literals, which last for the whole run.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    Lines lines(text);
    std::string_view line;
    while (lines.next(line)) out.push_back(line);
    return out;
}

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> out;
    Words words(text);
    std::string_view word;
    while (words.next(word)) out.push_back(word);
    return out;
}

struct SplitCase {
    std::string_view text;
    std::vector<std::string_view> expected;
};

class LinesSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LinesSplit, SplitsAtLineFeeds) { EXPECT_EQ(lines_of(GetParam().text), GetParam().expected); }

// A line feed ends a line rather than separating two, so a final one adds no empty line: "a\n" is
// one line, and "\n\n" is two empty ones. The last case needs the sv suffix, since a plain literal
// would be measured only up to its first NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Lines, LinesSplit,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\n", {"a"}}, SplitCase{"a\nb", {"a", "b"}},
                      SplitCase{"a\r\nb\r\n", {"a", "b"}},
                      // A carriage return alone ends nothing; only the one right before a line feed goes.
                      SplitCase{"a\rb\r", {"a\rb\r"}}, SplitCase{"a\r\r\n", {"a\r"}}, SplitCase{"\n\n", {"", ""}},
                      SplitCase{"\r\n", {""}}, SplitCase{"a\n\r", {"a", "\r"}},
                      SplitCase{"\0\n\0"sv, {"\0"sv, "\0"sv}}));

struct TrimCase {
    std::string_view text;
    std::string_view expected;
};

class LinesTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(LinesTrim, RemovesWhiteSpaceAtBothEnds) { EXPECT_EQ(trim(GetParam().text), GetParam().expected); }

// Trimming from the end has to decode whole characters: the bytes E3 80 80 are one ideographic
// space and go together, while E3 80 alone is ill-formed and stays, which also protects the space
// before it. A stray byte does not hide a good space next to it, so FF E3 80 80 trims to FF.
INSTANTIATE_TEST_SUITE_P(
    Lines, LinesTrim,
    ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\v\f\r\n", ""}, TrimCase{" \t a b \v\f\r", "a b"},
                      // No-break space, ideographic space, line separator, next line.
                      TrimCase{"\u00A0x\u3000", "x"}, TrimCase{"\u2028x y\u0085", "x y"}, TrimCase{"\u3000\u3000", ""},
                      // Zero-width space and the information separators are not White_Space.
                      TrimCase{"\u200Bx\u200B", "\u200Bx\u200B"}, TrimCase{"\x1Cx\x1F", "\x1Cx\x1F"},
                      // Ill-formed bytes are not whitespace, wherever they stand.
                      TrimCase{"x \xE3\x80", "x \xE3\x80"}, TrimCase{" \x80 ", "\x80"},
                      TrimCase{"\xE3\x80\x80x\xE3\x80\x80", "x"}, TrimCase{"\xFF\xE3\x80\x80", "\xFF"}));

class LinesWords : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LinesWords, SplitsAtRunsOfWhiteSpace) { EXPECT_EQ(words_of(GetParam().text), GetParam().expected); }

// Runs of mixed white space count as one separator, and white space at either end yields no empty
// word. A no-break space does split, unlike in many word splitters, because it has the White_Space
// property; the zero-width space does not.
INSTANTIATE_TEST_SUITE_P(
    Lines, LinesWords,
    ::testing::Values(SplitCase{"", {}}, SplitCase{" \t ", {}}, SplitCase{"VAR", {"VAR"}},
                      SplitCase{"  VAR  INT\tx[1] \u3000 DEFAULT=0 ", {"VAR", "INT", "x[1]", "DEFAULT=0"}},
                      SplitCase{"a\u00A0b\u2009c", {"a", "b", "c"}}, SplitCase{"a\u200Bb", {"a\u200Bb"}},
                      SplitCase{"\xFF \xE2\x82 x", {"\xFF", "\xE2\x82", "x"}}));

struct LastCase {
    std::string_view text;
    std::size_t expected;
};

class LinesLastChar : public ::testing::TestWithParam<LastCase> {};

TEST_P(LinesLastChar, MeasuresTheLastCharacter) { EXPECT_EQ(last_char_length(GetParam().text), GetParam().expected); }

// The result is a length in bytes, 1 to 4. ED A0 80 has the shape of a three-byte sequence but
// encodes a surrogate, which UTF-8 forbids, so it measures 1, as does a run of continuation bytes
// without a lead byte.
INSTANTIATE_TEST_SUITE_P(Lines, LinesLastChar,
                         ::testing::Values(LastCase{"x]", 1}, LastCase{"x\u00E9", 2}, LastCase{"x\u20AC", 3},
                                           LastCase{"x\U0001F600", 4}, LastCase{"\u20AC", 3},
                                           // No well-formed sequence ends the text: its last byte.
                                           LastCase{"x\xE2\x82", 1}, LastCase{"\xED\xA0\x80", 1},
                                           LastCase{"\x80\x80\x80\x80\x80", 1}, LastCase{"\xC3", 1}));

}  // namespace

namespace {

struct ReadCase {
    const char* what;
    std::string bytes;
    bool valid;
};

TEST(LinesReadText, ReadsWellFormedUtf8Whole) {
    // Forty ASCII bytes ahead of the interesting ones move these away from the start, so that a
    // check working on blocks of bytes has to get past its fast path.
    const std::string ascii(40, 'a');
    const ReadCase cases[] = {
        {"empty", "", true},
        {"ascii past one block", ascii + "\n" + ascii, true},
        {"multi-byte after a block", ascii + "\u00E9\u20AC\U0001F600" + ascii, true},
        {"bad byte after a block", ascii + "\xFF" + ascii, false},
        {"surrogate form", ascii + "\xED\xA0\x80", false},
        {"cut-off sequence at the end", ascii + "\xE2\x82", false},
        {"overlong", "\xC0\x80", false},
        {"large", std::string(200000, 'x') + "\u3000", true},
    };
    const auto path = std::filesystem::temp_directory_path() / "tessaly-lines-read-text.txt";
    for (const ReadCase& c : cases) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before read_text opens the file. Opening it also empties the file left by the previous
        // case, and binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        auto text = tessaly::file::read_text(path.string());
        ASSERT_EQ(text.has_value(), c.valid) << c.what;
        if (text) {
            EXPECT_EQ(*text, c.bytes) << c.what;
        } else {
            EXPECT_EQ(text.error().message, "stream did not contain valid UTF-8") << c.what;
        }
    }
    std::filesystem::remove(path);
}

// /dev/null reports size 0, as do some special files that do have content, so a reported size
// cannot be taken as the end of the data.
TEST(LinesReadText, ReadsFilesOfUnknownSizeToTheirEnd) {
    auto text = tessaly::file::read_text("/dev/null");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "");
    // Linux lets a directory be opened for reading and fails the read itself with error 21, so
    // failures after the open have to be reported too.
    auto dir = tessaly::file::read_text("/");
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().message, "Is a directory (os error 21)");
}

}  // namespace
