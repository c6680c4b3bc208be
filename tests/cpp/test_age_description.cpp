/*
 * Checks how the text of an age description becomes an AgeDescription, from memory and from disk,
 * and how an age's name is taken from its path. A table of texts with their expected results
 * drives parse through expect_age, which compares the pages and the six settings, so a setting
 * left out of a row is expected at its default. The file tests share a fixture that makes a
 * temporary directory before a test and removes it afterwards. They cover what from_file adds: the
 * name from the path, the refusal of invalid UTF-8 and errors that carry a cause.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "age/description/age_description.hpp"

namespace {

using tessaly::age::age_name_of_path;
using tessaly::age::AgeDescription;
using tessaly::age::AgePageEntry;

// The fields a case checks; the others keep their defaults unless named.
struct Settings {
    // The "every setting" row fills these fields by position, so their order matters. max_capacity
    // and linger_time share a type: swapping them would still compile but exchange that row's 20
    // and 180.
    std::uint32_t start_date_time = 0;
    float day_length = 24.0f;
    // Also the result for a number that doesn't fit: 99999999999 needs more than 32 bits and must
    // give -1, not the largest value.
    std::int32_t max_capacity = -1;
    std::int32_t linger_time = -1;
    std::int32_t sequence_prefix = 0;
    std::uint32_t release_version = 0;
};

struct AgeCase {
    const char* what;
    std::string_view content;
    std::vector<AgePageEntry> pages;
    Settings settings;
};

// The checks are EXPECT, not ASSERT, so one wrong field hides neither the others nor the rows
// after it.
void expect_age(const AgeDescription& age, const AgeCase& c) {
    EXPECT_EQ(age.pages, c.pages) << c.what;
    EXPECT_EQ(age.start_date_time, c.settings.start_date_time) << c.what;
    // Comparing bits is stricter than ==: it tells 0.0 from -0.0, and a NaN would match only the
    // same NaN.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(age.day_length), std::bit_cast<std::uint32_t>(c.settings.day_length))
        << c.what;
    EXPECT_EQ(age.max_capacity, c.settings.max_capacity) << c.what;
    EXPECT_EQ(age.linger_time, c.settings.linger_time) << c.what;
    EXPECT_EQ(age.sequence_prefix, c.settings.sequence_prefix) << c.what;
    EXPECT_EQ(age.release_version, c.settings.release_version) << c.what;
}

// The page counter starts at 1 and numbers a page that has no usable suffix. A given suffix
// replaces it and the next page gets one more, so "Alpha,5" then "Beta" gives 5 and 6; after
// 4294967295 comes 0. Suffixes such as " 5", "x" or "-1" count as absent, and flags of 300 become
// 0. A setting that fails to parse goes back to its default even after a good line: 7 then x
// leaves sequence_prefix at 0.
const AgeCase kCases[] = {
    {"empty", "", {}, {}},
    {"counter numbers pages",
     "Page=Alpha\nPage=Beta\nPage=Gamma",
     {{"Alpha", 1, 0}, {"Beta", 2, 0}, {"Gamma", 3, 0}},
     {}},
    {"counter follows a given suffix",
     "Page=Alpha,5\nPage=Beta\nPage=Gamma,2,1",
     {{"Alpha", 5, 0}, {"Beta", 6, 0}, {"Gamma", 2, 1}},
     {}},
    {"parts are not trimmed", "Page=Alpha, 5, 1", {{"Alpha", 1, 0}}, {}},
    {"name keeps its spaces", "Page=Alpha ,5", {{"Alpha ", 5, 0}}, {}},
    {"empty name", "Page=", {{"", 1, 0}}, {}},
    {"flags wider than 8 bits", "Page=A,3,300", {{"A", 3, 0}}, {}},
    {"empty parts count", "Page=,,7,ignored", {{"", 1, 7}}, {}},
    {"counter wraps", "Page=Last,4294967295\nPage=Next", {{"Last", 4294967295u, 0}, {"Next", 0, 0}}, {}},
    {"bad suffix keeps the counter", "Page=A,x\nPage=B,-1\nPage=C", {{"A", 1, 0}, {"B", 2, 0}, {"C", 3, 0}}, {}},
    {"further equals signs stay in the value", "Page=A=B,2", {{"A=B", 2, 0}}, {}},
    {"spaces around the equals sign", "  DayLength = 30.5  ", {}, {.day_length = 30.5f}},
    {"bad float", "DayLength=abc", {}, {}},
    {"later bad value replaces a good one", "DayLength=30\nDayLength=abc", {}, {}},
    {"keys are case-sensitive", "daylength=30\nPAGE=X", {}, {}},
    {"trailing comment", "MaxCapacity=10 #", {}, {}},
    {"explicit plus", "MaxCapacity=+10", {}, {.max_capacity = 10}},
    {"negative", "MaxCapacity=-5", {}, {.max_capacity = -5}},
    {"too wide", "MaxCapacity=99999999999", {}, {}},
    {"signed prefix", "SequencePrefix=-100", {}, {.sequence_prefix = -100}},
    {"bad prefix", "SequencePrefix=7\nSequencePrefix=x", {}, {}},
    {"unsigned refuse minus", "StartDateTime=-1\nReleaseVersion=-1", {}, {}},
    {"every setting",
     "StartDateTime=1234567890\nDayLength=1.1\nMaxCapacity=20\nLingerTime=180\nSequencePrefix=315\nReleaseVersion=7",
     {},
     {1234567890u, 1.1f, 20, 180, 315, 7u}},
    {"huge day length", "DayLength=1e40", {}, {.day_length = std::bit_cast<float>(0x7F800000u)}},
    {"comment and section lines", "#Page=A\n[Page=B]\n  # Page=C\n[x", {}, {}},
    {"no equals sign", "Page\nMaxCapacity 5", {}, {}},
    {"unknown keys", "Pages=A\nPage Name=B\nX=Y=Z=1", {}, {}},
    {"carriage returns alone end nothing", "MaxCapacity=5\rPage=A\rSequencePrefix=2", {}, {}},
    {"carriage return alone makes the page name long", "Page=A\rB", {{"A\rB", 1, 0}}, {}},
    {"crlf", "Page=A,4\r\nMaxCapacity=9\r\n", {{"A", 4, 0}}, {.max_capacity = 9}},
    {"unicode whitespace around key and value", "\u3000Page\u00A0=\u2003A\u2028", {{"A", 1, 0}}, {}},
    {"ill-formed bytes are text", "Page=\xFF\xFE,2", {{"\xFF\xFE", 2, 0}}, {}},
};

TEST(AgeDescription, ParsesEveryCase) {
    for (const AgeCase& c : kCases) expect_age(AgeDescription::parse("Garden", c.content), c);
}

TEST(AgeDescription, KeepsTheGivenName) {
    EXPECT_EQ(AgeDescription::parse("Éder Kemo", "").age_name, "Éder Kemo");
    // An empty name stays empty here; the "unknown" of age_name_of_path is not put in its place.
    EXPECT_EQ(AgeDescription::parse("", "Page=A").age_name, "");
}

TEST(AgeDescription, CrlfAndLfGiveTheSameResult) {
    const std::string lf = "# Garden\nStartDateTime=1\nDayLength=26.5\nPage=Forest,1\nPage=Pond,2,1\n";
    std::string crlf;
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const AgeDescription a = AgeDescription::parse("G", lf);
    const AgeDescription b = AgeDescription::parse("G", crlf);
    // The two results are compared only with each other; the "crlf" row of kCases pins actual
    // values.
    EXPECT_EQ(a.pages, b.pages);
    EXPECT_EQ(a.day_length, b.day_length);
    EXPECT_EQ(a.start_date_time, b.start_date_time);
}

struct NameCase {
    std::string_view path;
    std::string_view name;
};

// Only the last extension is cut, so Garden.old.age gives "Garden.old". A leading dot starts no
// extension: .age stays whole, while ..age gives ".". A trailing "/" or "/." is ignored. Paths
// with no name at their end, such as "", "/" or "dir/..", give "unknown".
TEST(AgeDescription, NamesTheAgeAfterThePath) {
    const NameCase cases[] = {
        {"Garden.age", "Garden"},
        {"/data/ages/Garden.age", "Garden"},
        {"dir/Garden.old.age", "Garden.old"},
        {".age", ".age"},
        {"dir/.age", ".age"},
        {"Garden", "Garden"},
        {"..age", "."},
        {"Garden.", "Garden"},
        {"a.b/Garden", "Garden"},
        {"dir/Garden.age/", "Garden"},
        {"dir/Garden.age/.", "Garden"},
        {"", "unknown"},
        {"/", "unknown"},
        {"//", "unknown"},
        {"dir/..", "unknown"},
        {"..", "unknown"},
        {".", "unknown"},
        {"./", "unknown"},
    };
    for (const NameCase& c : cases) EXPECT_EQ(age_name_of_path(c.path), c.name) << c.path;
}

class AgeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tessaly-age-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, std::string_view bytes) {
        const std::filesystem::path path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed when this statement ends, before
        // the caller opens the path. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    std::filesystem::path dir_;
};

TEST_F(AgeFiles, ReadsAFileUnderItsStem) {
    const std::string path = write("Garden.old.age", "Page=Forest\nSequencePrefix=44\n");
    auto age = AgeDescription::from_file(path);
    ASSERT_TRUE(age.has_value());
    EXPECT_EQ(age->age_name, "Garden.old");
    EXPECT_EQ(age->sequence_prefix, 44);
    EXPECT_EQ(age->pages, (std::vector<AgePageEntry>{{"Forest", 1, 0}}));
}

TEST_F(AgeFiles, UnreadableFilesFailWithThePathAsGiven) {
    // parse accepts a stray 0xFF as text, but from_file must refuse the same byte.
    const std::string bad_utf8 = write("Bad.age", "Page=\xFF\n");
    const std::string missing = (dir_ / "Missing.age").string();
    // The last path has a NUL inside, and the message must still show it whole. The NUL is added
    // as a one-character string because a literal starting with it would append nothing.
    const std::string cases[] = {bad_utf8, missing, dir_.string(), missing + std::string(1, '\0') + "x"};
    for (const std::string& path : cases) {
        auto age = AgeDescription::from_file(path);
        ASSERT_FALSE(age.has_value()) << path;
        EXPECT_EQ(age.error().message, "Failed to read " + path);
        ASSERT_NE(age.error().cause, nullptr);
    }
    // A failed ASSERT in the loop leaves the test, so here both paths are known to give an error
    // with a cause.
    EXPECT_EQ(AgeDescription::from_file(missing).error().cause->message, "No such file or directory (os error 2)");
    EXPECT_EQ(AgeDescription::from_file(bad_utf8).error().cause->message, "stream did not contain valid UTF-8");
}

}  // namespace
