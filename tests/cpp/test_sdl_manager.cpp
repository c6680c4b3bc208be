/*
 * Exercises a registry of state descriptors that is filled from text, single files, whole
 * directories or another registry, and is then queried by name and version. The fixture gives each
 * test an empty temporary directory and installs a sink that records log output, so directory
 * tests can compare exact messages. Load order matters throughout: duplicates are kept, an exact
 * version finds the earliest one loaded, and version 0 asks for the highest version, with ties
 * going to the latest. Tests that need neither files nor logging use plain TEST.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/descriptor/sdl_manager.hpp"
#include "sdl/descriptor/sdl_reader.hpp"
#include "util/log.hpp"

namespace {

namespace fs = std::filesystem;
using tessaly::log::Level;
using tessaly::sdl::extension_of;
using tessaly::sdl::SdlManager;
using tessaly::sdl::StateDescriptor;

// The variable names a, b and on tell later checks which block a descriptor came from. Lamp has no
// VERSION line and so gets version 0.
constexpr std::string_view kDoorAndLamp =
    "STATEDESC Door\n{\n VERSION 2\n VAR INT a[1]\n}\n"
    "STATEDESC Door\n{\n VERSION 5\n VAR INT b[1]\n}\n"
    "STATEDESC Lamp\n{\n VAR BOOL on[1]\n}\n";

// The defaulted comparison lets a test compare the whole list of records, order included, in one
// step.
struct Record {
    Level level;
    std::string target;
    std::string message;
    bool operator==(const Record&) const = default;
};

// Accepts every level and target, so a test sees each message written while the sink is installed.
// The views are copied into strings because the records are read after the write call has
// returned.
class RecordingSink final : public tessaly::log::Sink {
public:
    bool enabled(Level, std::string_view) override { return true; }
    void write(Level level, std::string_view target, std::string_view message) override {
        records.push_back({level, std::string(target), std::string(message)});
    }
    std::vector<Record> records;
};

// Owns the directory and the sink for one test. The logger is handed a pointer to the sink member,
// so TearDown has to unregister it before the fixture is destroyed.
class SdlManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tessaly-sdl-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Files left by an interrupted run would otherwise be loaded too and change the counts of
        // the directory tests.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        tessaly::log::set_sink(&sink_);
    }
    void TearDown() override {
        tessaly::log::set_sink(nullptr);
        fs::remove_all(dir_);
    }

    // Returns the full path of the new file. Any subdirectory in the name must exist beforehand,
    // since nothing here creates it or reports a failed open.
    std::string write(const std::string& name, std::string_view bytes) {
        const fs::path path = dir_ / name;
        // Binary mode keeps the bytes as given, including invalid UTF-8. The stream is a
        // temporary, so the file is closed before the path is returned.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path dir_;
    RecordingSink sink_;
};

TEST_F(SdlManagerTest, FindsByNameAndVersion) {
    SdlManager sdl;
    EXPECT_EQ(sdl.find("Door", 0), std::nullopt);
    ASSERT_EQ(sdl.load_file(write("doors.sdl", kDoorAndLamp)).value(), 3u);
    EXPECT_EQ(sdl.size(), 3u);
    struct Case {
        std::string_view name;
        std::uint32_t version;
        std::optional<std::uint32_t> found;
    };
    // Version 0 asks for the newest, so Door gives 5, and Lamp gives 0 because that is its only
    // version. A version that is not loaded, such as Door 3, finds nothing rather than the nearest
    // one, and names are case-sensitive.
    const Case cases[] = {{"Door", 0, 5},
                          {"Door", 2, 2},
                          {"Door", 5, 5},
                          {"Door", 3, std::nullopt},
                          {"Lamp", 0, 0},
                          {"Lamp", 1, std::nullopt},
                          {"door", 0, std::nullopt},
                          {"", 0, std::nullopt}};
    for (const Case& c : cases) {
        const std::optional<StateDescriptor> d = sdl.find(c.name, c.version);
        ASSERT_EQ(d.has_value(), c.found.has_value()) << c.name << " " << c.version;
        if (d) {
            EXPECT_EQ(d->name, c.name);
            EXPECT_EQ(d->version, *c.found);
        }
    }
}

TEST_F(SdlManagerTest, LaterLoadsAppend) {
    SdlManager sdl;
    ASSERT_EQ(sdl.load_file(write("doors.sdl", kDoorAndLamp)).value(), 3u);
    ASSERT_EQ(sdl.load_file(write("more.sdl",
                                  "STATEDESC Door\nVERSION 2\nVAR INT c[1]\n}\n"
                                  "STATEDESC Door\nVERSION 5\nVAR INT d[1]\n}\n"))
                  .value(),
              2u);
    // Door 2 and Door 5 are now present twice, and the size counts both copies.
    EXPECT_EQ(sdl.size(), 5u);
    // The newest version: the one loaded last; an exact version: the one loaded first.
    EXPECT_EQ(sdl.find("Door", 0)->variables[0].name, "d");
    EXPECT_EQ(sdl.find("Door", 5)->variables[0].name, "b");
    EXPECT_EQ(sdl.find("Door", 2)->variables[0].name, "a");
}

TEST_F(SdlManagerTest, ListsDescriptorsInLoadOrderAndVersionsAscending) {
    SdlManager sdl;
    EXPECT_TRUE(sdl.descriptors().empty());
    EXPECT_TRUE(sdl.versions("Door").empty());
    // Door 5 is loaded before Door 2 here, so load order and version order differ.
    sdl.add("STATEDESC Door\nVERSION 5\nVAR INT e[1]\n}\nSTATEDESC Amp\nVERSION 3\n}\n");
    sdl.add(std::string(kDoorAndLamp));
    std::vector<std::string> listed;
    for (const StateDescriptor& d : sdl.descriptors()) {
        // Each entry is name, version, variable count and first variable. Amp has no variables, so
        // its entry ends in a space.
        listed.push_back(d.name + " " + std::to_string(d.version) + " " + std::to_string(d.variables.size()) + " " +
                         (d.variables.empty() ? "" : d.variables[0].name));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Door 5 1 e", "Amp 3 0 ", "Door 2 1 a", "Door 5 1 b", "Lamp 0 1 on"}));
    // Door 5 was loaded twice but is listed once, and 2 comes first although it was loaded later.
    EXPECT_EQ(sdl.versions("Door"), (std::vector<std::uint32_t>{2, 5}));
    EXPECT_EQ(sdl.versions("Lamp"), (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(sdl.versions("door").empty());
}

// Appending must give the same result as adding both texts to one registry, including which of two
// equal versions is found.
TEST(SdlManagerAppend, EqualsLoadingEverythingIntoOneRegistry) {
    const std::string first = "STATEDESC Door\nVERSION 5\nVAR INT e[1]\n}\nSTATEDESC Amp\nVERSION 3\n}\n";
    const std::string second(kDoorAndLamp);
    SdlManager whole;
    whole.add(first);
    whole.add(second);
    SdlManager joined;
    joined.add(first);
    SdlManager other;
    other.add(second);
    joined.append(std::move(other));
    EXPECT_EQ(joined.size(), 5u);
    EXPECT_EQ(joined.descriptors(), whole.descriptors());
    EXPECT_EQ(joined.versions("Door"), (std::vector<std::uint32_t>{2, 5}));
    // Version 5 exists in both halves, so this also checks that appended descriptors rank after
    // those already there.
    for (std::uint32_t version : {0u, 2u, 5u}) EXPECT_EQ(joined.find("Door", version), whole.find("Door", version));
    // The source must be left empty and still usable: its lookups may not reach descriptors that
    // have moved away.
    EXPECT_EQ(other.size(), 0u);
    EXPECT_TRUE(other.descriptors().empty());
    EXPECT_EQ(other.find("Lamp", 0), std::nullopt);

    // Into an empty registry, and from an empty one: nothing else changes.
    SdlManager empty;
    empty.append(std::move(joined));
    empty.append(SdlManager{});
    EXPECT_EQ(empty.descriptors(), whole.descriptors());
    EXPECT_EQ(joined.size(), 0u);
}

TEST_F(SdlManagerTest, VersionZeroHidesBehindHigherVersions) {
    SdlManager sdl;
    // The first A has version 0. Asking for 0 means the newest, so that descriptor is hidden as
    // soon as version 7 is loaded.
    ASSERT_TRUE(sdl.load_file(write("a.sdl", "STATEDESC A\n}\nSTATEDESC A\nVERSION 7\n}\n")));
    EXPECT_EQ(sdl.find("A", 0)->version, 7u);
    EXPECT_EQ(sdl.find("A", 7)->version, 7u);
}

TEST(SdlManagerLazy, FindReadsWhatTheWholeParseGives) {
    // Mixes CRLF and LF, a brace on the opening line, Unicode spaces, a commented-out variable and
    // a last brace without a newline. Lookups in the registry must return the same descriptors as
    // the plain parse for all of these.
    const std::string text =
        "STATEDESC A\r\n{\r\n VERSION 1\r\n VAR INT x[2] DEFAULT=1 DISPLAYOPTION=red\r\n # VAR INT y\r\n}\r\n"
        "STATEDESC B { \n VAR $A a[] \n VERSION 3\n VAR\u3000BYTE\u00A0b[\u00E9\n{\n VAR FLOAT f\n}\n"
        "STATEDESC Open\n VAR INT lost[1]\n"
        "STATEDESC C\n}\nSTATEDESC A\nVERSION 1\nVAR BOOL later[1]\n}";
    const std::vector<StateDescriptor> parsed = tessaly::sdl::parse_descriptors(text);
    // Five blocks are opened, but Open is interrupted by C before its closing brace and is
    // dropped.
    ASSERT_EQ(parsed.size(), 4u);
    SdlManager sdl;
    ASSERT_EQ(sdl.add(text), 4u);
    EXPECT_EQ(sdl.find("A", 1), parsed[0]);
    EXPECT_EQ(sdl.find("B", 3), parsed[1]);
    EXPECT_EQ(sdl.find("C", 0), parsed[2]);
    // Both A blocks have version 1. The exact lookup above returns the first, while the newest
    // lookup returns the second.
    EXPECT_EQ(sdl.find("A", 0), parsed[3]);
    EXPECT_EQ(parsed[1].variables.size(), 3u);
    EXPECT_EQ(sdl.find("Open", 0), std::nullopt);
}

TEST_F(SdlManagerTest, UnreadableFileAddsNothing) {
    SdlManager sdl;
    // 0xC3 starts a two-byte sequence that 0x28 cannot continue. The complete block before it must
    // not be added either, so the file counts as a whole.
    const std::string bad = write("bad.sdl", "STATEDESC A\n}\n\xC3\x28");
    auto loaded = sdl.load_file(bad);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "Failed to read " + bad);
    // The outer error names the file and the cause holds the reason.
    ASSERT_NE(loaded.error().cause, nullptr);
    EXPECT_EQ(loaded.error().cause->message, "stream did not contain valid UTF-8");
    EXPECT_EQ(sdl.size(), 0u);
    EXPECT_EQ(sdl.find("A", 0), std::nullopt);
}

TEST_F(SdlManagerTest, LoadsOnlyLowerCaseSdlExtensions) {
    write("a.sdl", "STATEDESC A\n}\n");
    write("b.SDL", "STATEDESC B\n}\n");
    write("c.sdl.bak", "STATEDESC C\n}\n");
    write("d.x.sdl", "STATEDESC D1\n}\nSTATEDESC D2\n}\n");
    write(".sdl", "STATEDESC H\n}\n");
    write("g.Sdl", "STATEDESC G\n}\n");
    fs::create_directory(dir_ / "e");
    write("e/inner.sdl", "STATEDESC E\n}\n");
    // A directory with a matching name is tried like a file and fails. That costs one warning and
    // does not stop the rest from loading.
    fs::create_directory(dir_ / "f.sdl");
    SdlManager sdl;
    // One descriptor from a.sdl and two from d.x.sdl. Subdirectories are not searched, and ".sdl"
    // counts as a name without an extension.
    ASSERT_EQ(sdl.load_directory(dir_.string()).value(), 3u);
    EXPECT_EQ(sdl.size(), 3u);
    for (std::string_view name : {"A", "D1", "D2"}) EXPECT_TRUE(sdl.find(name, 0).has_value()) << name;
    for (std::string_view name : {"B", "C", "E", "G", "H"}) EXPECT_FALSE(sdl.find(name, 0).has_value()) << name;

    const std::string f = (dir_ / "f.sdl").string();
    // The warning carries only the outer error message, not its cause, and the total comes last.
    const std::vector<Record> expected = {
        {Level::Warn, "tessaly::sdl::descriptor", "Failed to load \"" + f + "\": Failed to read " + f},
        {Level::Info, "tessaly::sdl::descriptor", "Loaded 3 SDL descriptors from " + dir_.string()},
    };
    EXPECT_EQ(sink_.records, expected);
}

TEST_F(SdlManagerTest, JoinsEntryNamesToTheDirectoryAsGiven) {
    // 0xFF never occurs in UTF-8, so the file fails to load and its path shows up in the warning.
    write("x.sdl", "\xFF");
    SdlManager sdl;
    // The trailing slash must appear once in the joined path and stay in the final message.
    const std::string given = dir_.string() + "/";
    ASSERT_EQ(sdl.load_directory(given).value(), 0u);
    const std::string file = given + "x.sdl";
    ASSERT_EQ(sink_.records.size(), 2u);
    EXPECT_EQ(sink_.records[0].message, "Failed to load \"" + file + "\": Failed to read " + file);
    EXPECT_EQ(sink_.records[1].message, "Loaded 0 SDL descriptors from " + given);
}

TEST_F(SdlManagerTest, PathFormEscapesTheWarningPath) {
    fs::create_directory(dir_ / "it's");
    // The quoted path in the warning has its quotes escaped with backslashes, while the path in
    // the error text after it stays as it is.
    fs::create_directory(dir_ / "it's" / "q\"uote.sdl");
    SdlManager sdl;
    const std::string root = (dir_ / "it's").string();
    ASSERT_EQ(sdl.load_directory(root).value(), 0u);
    ASSERT_EQ(sink_.records.size(), 2u);
    EXPECT_EQ(sink_.records[0].message, "Failed to load \"" + (dir_.string()) +
                                            "/it\\'s/q\\\"uote.sdl\": Failed to read " + root + "/q\"uote.sdl");
}

TEST_F(SdlManagerTest, ListingFailuresCarryTheSystemMessage) {
    const std::string file = write("plain.sdl", "");
    struct Case {
        std::string path;
        std::string message;
    };
    // A missing path, a plain file and an empty path give system errors with their number. The
    // path with a NUL byte has a message of its own without one.
    const Case cases[] = {
        {(dir_ / "missing").string(), "No such file or directory (os error 2)"},
        {file, "Not a directory (os error 20)"},
        {"", "No such file or directory (os error 2)"},
        {dir_.string() + std::string(1, '\0'), "file name contained an unexpected NUL byte"},
    };
    for (const Case& c : cases) {
        SdlManager sdl;
        auto loaded = sdl.load_directory(c.path);
        ASSERT_FALSE(loaded) << c.path;
        EXPECT_EQ(loaded.error().message, c.message);
        EXPECT_EQ(loaded.error().cause, nullptr);
    }
    // When the directory itself cannot be listed, the caller gets the error and nothing is logged,
    // not even a total.
    EXPECT_TRUE(sink_.records.empty());
}

// Logging is optional: with no sink installed, the failing entry is still skipped and the load
// still succeeds.
TEST_F(SdlManagerTest, NoRecordsWithoutASink) {
    tessaly::log::set_sink(nullptr);
    fs::create_directory(dir_ / "f.sdl");
    SdlManager sdl;
    EXPECT_EQ(sdl.load_directory(dir_.string()).value(), 0u);
    EXPECT_TRUE(sink_.records.empty());
}

TEST(SdlManagerExtension, TakesTheTextAfterTheLastDot) {
    // A dot in first place does not start an extension, so ".sdl" has none, but "..sdl" does
    // because its last dot is the second character. Case is kept, which is why the directory load
    // can tell SDL from sdl.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a.sdl", "sdl"}, {"a.b.SDL", "SDL"}, {".sdl", ""}, {"sdl", ""}, {"a.", ""}, {"..sdl", "sdl"}, {"a.sdl.", ""},
    };
    for (const auto& [name, extension] : cases) EXPECT_EQ(extension_of(name), extension) << name;
}

}  // namespace
