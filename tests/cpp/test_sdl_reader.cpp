/*
 * Checks the text parser for state descriptors, mostly through tables that pair a piece of input
 * with the expected result. The parser works line by line: a STATEDESC line opens a block, VERSION
 * and VAR lines fill it, and a line holding only a closing brace completes it. Malformed input is
 * not reported as an error; it is skipped or replaced by a default, so the tables spell out which
 * of the two happens. Separate tests cover the mapping from type words to types and the printed
 * type names.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/descriptor/sdl_reader.hpp"

namespace {

using tessaly::sdl::parse_descriptors;
using tessaly::sdl::SdlType;
using tessaly::sdl::StateDescriptor;
using tessaly::sdl::type_name;
using tessaly::sdl::type_of_word;
using tessaly::sdl::VarDescriptor;

// Serves both as an absent option of a variable and, in the VarCase table, as the mark of a line
// that declares nothing.
constexpr std::nullopt_t kNone = std::nullopt;

// Options left out are expected to be absent, which is different from present but empty:
// "DEFAULT=" gives an empty string.
VarDescriptor var(std::string name, SdlType type, std::uint64_t count, std::optional<std::string> value = kNone,
                  std::optional<std::string> display = kNone, std::optional<std::string> option = kNone) {
    return VarDescriptor{std::move(name), type, count, std::move(value), std::move(display), std::move(option)};
}

// One variable line inside a block, and what it declares (nothing: skipped).
struct VarCase {
    std::string_view line;
    std::optional<VarDescriptor> expected;
};

TEST(SdlReader, ReadsOneBlock) {
    const auto got = parse_descriptors(
        "STATEDESC Door\n{\n    VERSION 3\n    VAR BOOL open[1] DEFAULT=false\n    VAR INT code[4]\n}\n");
    const std::vector<StateDescriptor> expected = {
        {"Door", 3, {var("open", SdlType::Bool, 1, "false"), var("code", SdlType::Int, 4)}}};
    EXPECT_EQ(got, expected);
}

TEST(SdlReader, ReadsVariableDeclarations) {
    // No brackets means one element and empty brackets mean 0. Text that is not a number or
    // exceeds 64 bits falls back to 1. The last character is dropped whole, even if it takes
    // several bytes: "[5é" leaves "5", and "[€" leaves nothing and gives 0. "[3][4]" leaves
    // "3][4", which is no number, so 1. An unknown type word gives StateDescriptor without
    // options, while STATEDESC itself keeps its DEFAULT. A comment sign within the line ends
    // nothing, so the later DEFAULT=2 wins.
    const VarCase cases[] = {
        {"VAR INT history[]", var("history", SdlType::Int, 0)},
        {"VAR INT x", var("x", SdlType::Int, 1)},
        {"VAR INT x[abc]", var("x", SdlType::Int, 1)},
        {"VAR INT x[-2]", var("x", SdlType::Int, 1)},
        {"VAR INT x[+2]", var("x", SdlType::Int, 2)},
        {"VAR INT x[3][4]", var("x", SdlType::Int, 1)},
        {"VAR INT x[18446744073709551615]", var("x", SdlType::Int, 18446744073709551615u)},
        {"VAR INT x[18446744073709551616]", var("x", SdlType::Int, 1)},
        // The closing character is not looked at.
        {"VAR INT x[7)", var("x", SdlType::Int, 7)},
        {"VAR INT [2]", var("", SdlType::Int, 2)},
        // No count text at all, whatever the last character.
        {"VAR INT x[", var("x", SdlType::Int, 1)},
        {"VAR INT x[5\u00E9", var("x", SdlType::Int, 5)},
        {"VAR INT x[\u20AC", var("x", SdlType::Int, 0)},
        {"VAR int x[1]", var("x", SdlType::Int, 1)},
        {"VAR Int x[1]", var("x", SdlType::Int, 1)},
        {"VAR plKey k[1]", var("k", SdlType::Key, 1)},
        {"VAR \u0131nt x[1]", var("x", SdlType::Int, 1)},  // dotless i upper-cases to I
        {"VAR \u017Fhort x[1]", var("x", SdlType::Short, 1)},  // long s upper-cases to S
        {"VAR \uFB05ring32 x[1]", var("x", SdlType::String32, 1)},  // the "st" ligature to ST
        {"VAR \u212Aey x[1]", var("x", SdlType::StateDescriptor, 1)},  // Kelvin sign is upper case already
        {"VAR doorState d[1] DEFAULT=5 DISPLAYOPTION=hidden", var("d", SdlType::StateDescriptor, 1)},
        {"VAR STATEDESC s[1] DEFAULT=abc", var("s", SdlType::StateDescriptor, 1, "abc")},
        {"VAR INT x[1] DEFAULT=1 # DEFAULT=2", var("x", SdlType::Int, 1, "2")},
        {"VAR STRING32 s[1] DEFAULT=hello world", var("s", SdlType::String32, 1, "hello")},
        {"VAR INT x[1] DEFAULT=", var("x", SdlType::Int, 1, "")},
        {"VAR INT x[1] DISPLAYOPTION=red DEFAULTOPTION=VAULT DEFAULT=3",
         var("x", SdlType::Int, 1, "3", "red", "VAULT")},
        {"VAR INT x[1] default=3 DEFAULT =4 XDEFAULT=5", var("x", SdlType::Int, 1)},
        {"VAR\tFLOAT\u3000f[2]\u00A0DEFAULT=(1,2)", var("f", SdlType::Float, 2, "(1,2)")},
        {"VAR INT", kNone},
        {"VAR", kNone},
        {"var INT x[1]", kNone},
        {"VARINT x[1]", kNone},
    };
    for (const VarCase& c : cases) {
        // The block around the line is valid by itself, so one descriptor must come back even when
        // the line is skipped.
        const std::string text = "STATEDESC T\n{\n" + std::string(c.line) + "\n}\n";
        const auto got = parse_descriptors(text);
        ASSERT_EQ(got.size(), 1u) << c.line;
        if (c.expected) {
            // Comparing with a one-element vector also rules out extra variables.
            EXPECT_EQ(got[0].variables, std::vector<VarDescriptor>{*c.expected}) << c.line;
        } else {
            EXPECT_TRUE(got[0].variables.empty()) << c.line;
        }
    }
}

TEST(SdlReader, EveryTypeWord) {
    // KEY and PLKEY are two spellings of one type, so there is one more word here than there are
    // types.
    const std::pair<std::string_view, SdlType> words[] = {
        {"INT", SdlType::Int},
        {"FLOAT", SdlType::Float},
        {"BOOL", SdlType::Bool},
        {"STRING32", SdlType::String32},
        {"KEY", SdlType::Key},
        {"PLKEY", SdlType::Key},
        {"STATEDESC", SdlType::StateDescriptor},
        {"CREATABLE", SdlType::Creatable},
        {"DOUBLE", SdlType::Double},
        {"TIME", SdlType::Time},
        {"BYTE", SdlType::Byte},
        {"SHORT", SdlType::Short},
        {"AGETIMEOFDAY", SdlType::AgeTimeOfDay},
        {"VECTOR3", SdlType::Vector3},
        {"POINT3", SdlType::Point3},
        {"RGB", SdlType::Rgb},
        {"RGBA", SdlType::Rgba},
        {"QUATERNION", SdlType::Quaternion},
        {"RGB8", SdlType::Rgb8},
        {"MATRIX44", SdlType::Matrix44},
    };
    for (const auto& [word, type] : words) EXPECT_EQ(type_of_word(word), type) << word;
    // Letters outside ASCII that upper-case into ASCII ones, in words of more bytes than the type word.
    const std::pair<std::string_view, SdlType> upper_cased[] = {
        {"aget\u0131meofday", SdlType::AgeTimeOfDay},
        {"\u017Fhort", SdlType::Short},
        {"\uFB06ring32", SdlType::String32},
    };
    for (const auto& [word, type] : upper_cased) EXPECT_EQ(type_of_word(word), type) << word;
    // Far longer than AGETIMEOFDAY, the longest type word with 12 letters. The second word has 51
    // bytes and upper-cases to 34 letters. Neither may match a type.
    const std::string long_word(49, 'A');
    std::string long_letters;  // 17 characters of three bytes
    for (int i = 0; i < 17; ++i) long_letters += "\uFB06";
    for (std::string_view word :
         {std::string_view(""), std::string_view("INT32"), std::string_view("STRING"), std::string_view("PL KEY"),
          std::string_view("AGETIMEOFDAYS"), std::string_view("\u0130NT"), std::string_view(long_word),
          std::string_view(long_letters)}) {
        EXPECT_EQ(type_of_word(word), std::nullopt) << word;
    }
}

TEST(SdlReader, TypeNames) {
    // The position in this list is the numeric value of the enumerator, starting at 0. A type
    // inserted in the middle of SdlType needs its name at the same place here.
    const std::string_view names[] = {"Int",       "Float",  "Bool", "String32", "Key",        "StateDescriptor",
                                      "Creatable", "Double", "Time", "Byte",     "Short",      "AgeTimeOfDay",
                                      "Vector3",   "Point3", "Rgb",  "Rgba",     "Quaternion", "Rgb8",
                                      "Matrix44"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(type_name(static_cast<SdlType>(i)), names[i]);
    }
}

// The lines are placed between the braces of one block. Empty text stands for a block without a
// version, which reads as 0.
struct VersionCase {
    std::string_view lines;
    std::uint32_t version;
};

TEST(SdlReader, ReadsVersions) {
    // The last VERSION line with a value wins, even when that value is unusable: "2" followed by
    // "x" gives 0. A bare VERSION has no value and leaves the 2 in place. 4294967295 is the
    // largest 32-bit number, and one more counts as unusable.
    const VersionCase cases[] = {
        {"", 0},
        {"VERSION 3", 3},
        {"VERSION +3", 3},
        {"VERSION 4294967295", 4294967295u},
        {"VERSION -1", 0},
        {"VERSION abc", 0},
        {"VERSION 4294967296", 0},
        {"VERSION 2\nVERSION 9", 9},
        {"VERSION 2\nVERSION x", 0},
        {"VERSION 2\nVERSION", 2},
        {"VERSION 5 extra", 5},
        {"version 5", 0},
    };
    for (const VersionCase& c : cases) {
        const auto got = parse_descriptors("STATEDESC T\n{\n" + std::string(c.lines) + "\n}\n");
        ASSERT_EQ(got.size(), 1u) << c.lines;
        EXPECT_EQ(got[0].version, c.version) << c.lines;
    }
}

// One text and the names of the blocks it completes. Blocks that are opened but not closed must be
// missing from the list.
struct BlockCase {
    const char* what;
    std::string_view text;
    std::vector<std::string> names;  // of the completed descriptors, in order
};

TEST(SdlReader, OpensAndClosesBlocks) {
    // A block closes only on a line that is just a brace apart from whitespace, so "} # end"
    // leaves it open until the input ends. The keyword is matched as a prefix: STATEDESCRIPTOR
    // opens a block too, and the name is the second word, or empty if there is none. A carriage
    // return alone does not end a line, so that text is a single line and never closes.
    const BlockCase cases[] = {
        {"closing line with a comment", "STATEDESC A\n{\n} # end\n", {}},
        {"cut off by the end", "STATEDESC A\n{\nVAR INT x[1]\n", {}},
        {"interrupted by another block", "STATEDESC A\n{\nSTATEDESC B\n{\n}\n", {"B"}},
        {"brace on the same line", "STATEDESC Door {\n}\n", {"Door"}},
        {"no name", "STATEDESC\n}\n", {""}},
        {"longer keyword", "STATEDESCRIPTOR Door\n}\n", {"Door"}},
        {"keyword glued to a brace", "STATEDESC{\n}\n", {""}},
        {"closing brace without a block", "}\nSTATEDESC A\n}\n}\n", {"A"}},
        {"no opening brace needed", "STATEDESC A\nVERSION 1\n}\n", {"A"}},
        {"keyword is case-sensitive", "statedesc A\n}\n", {}},
        {"indented keyword", "\t STATEDESC A\n}\n", {"A"}},
        {"duplicates are kept", "STATEDESC A\n}\nSTATEDESC A\n}\n", {"A", "A"}},
        {"comment lines", "# STATEDESC A\nSTATEDESC B\n#}\n}\n", {"B"}},
        {"carriage return alone", "STATEDESC A\r}\r", {}},
        {"crlf", "STATEDESC A\r\n{\r\n}\r\n", {"A"}},
        {"unicode whitespace", "\u3000STATEDESC\u00A0A\u2028\n\u2003}\u0085\n", {"A"}},
    };
    for (const BlockCase& c : cases) {
        std::vector<std::string> names;
        for (const StateDescriptor& d : parse_descriptors(c.text)) names.push_back(d.name);
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(SdlReader, IgnoresLinesOutsideBlocks) {
    // Lines before the first block and after the closing brace must not leak into A, which keeps
    // version 0 and no variables.
    const auto got = parse_descriptors("VAR INT x[1]\nVERSION 4\nSTATEDESC A\n{\n}\nVAR INT y[1]\nVERSION 5\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (StateDescriptor{"A", 0, {}}));
}

TEST(SdlReader, IgnoresUnknownLinesInsideBlocks) {
    // VARS is not the keyword VAR, and a DEFAULT without a variable means nothing. The second
    // brace opens no nested block, so the single closing brace still completes A.
    const auto got = parse_descriptors("STATEDESC A\n{\nVARS INT x[1]\nDEFAULT=1\n{\nVAR BYTE b\n}\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].variables, std::vector<VarDescriptor>{var("b", SdlType::Byte, 1)});
}

TEST(SdlReader, CrlfAndLfAgree) {
    const std::string lf =
        "# header\nSTATEDESC Lamp\n{\n  VERSION 2\n  VAR RGB8 tint[1] DEFAULT=(255,200,0)\n  VAR BOOL on[1]\n}\n";
    std::string crlf;
    // Only the line endings differ between the two texts, so any difference in the results would
    // come from a carriage return left on a line.
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(parse_descriptors(lf), parse_descriptors(crlf));
    // Two empty results would also be equal, so this makes sure that something was parsed.
    EXPECT_EQ(parse_descriptors(lf).size(), 1u);
}

}  // namespace
