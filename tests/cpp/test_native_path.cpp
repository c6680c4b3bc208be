/*
 * Checks the conversion of file names between UTF-8 and UTF-16 and their way into a native path
 * and back. One table drives both directions, so each pair must convert exactly either way. Lone
 * surrogates are allowed through, other malformed UTF-8 is refused by to_utf16, and native_path
 * refuses a NUL byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "util/native_path.hpp"

namespace {

using tessaly::file::from_utf16;
using tessaly::file::name_of;
using tessaly::file::native_path;
using tessaly::file::to_utf16;

struct Conversion {
    std::string_view utf8;
    std::u16string_view utf16;
};

// Each width of UTF-8, a pair of surrogates, and the three-byte form of a lone
// surrogate, both ways.
const Conversion kConversions[] = {
    {"", u""},
    {"page.prp", u"page.prp"},
    {"caf\xC3\xA9", u"caf\u00E9"},
    {"\xE2\x82\xAC.sdl", u"\u20AC.sdl"},
    {"\xF0\x9F\x98\x80", u"\U0001F600"},
    {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"a\xED\xA0\x80z", u"a\xD800z"},
    {"\xED\xBF\xBF", u"\xDFFF"},
    {"\xED\xB0\x80\xED\xA0\x80", u"\xDC00\xD800"},
};

// In the last row a low surrogate precedes a high one. That order forms no pair, so the two stay
// separate units of three bytes each.
TEST(NativePath, ConvertsUtf8ToUtf16) {
    for (const Conversion& c : kConversions) {
        const auto wide = to_utf16(c.utf8);
        ASSERT_TRUE(wide) << c.utf8;
        EXPECT_EQ(*wide, c.utf16) << c.utf8;
    }
}

TEST(NativePath, ConvertsUtf16BackToUtf8) {
    for (const Conversion& c : kConversions) EXPECT_EQ(from_utf16(c.utf16), c.utf8) << c.utf8;
}

TEST(NativePath, RefusesIllFormedUtf8) {
    // In order: a byte that never occurs in UTF-8, a continuation byte without a lead, a lead
    // without its continuation, an overlong slash, U+110000 just above the highest code point, and
    // a surrogate form missing its last byte.
    const std::string_view cases[] = {"\xFF", "a\x80", "\xC3", "\xC0\xAF", "\xF4\x90\x80\x80", "\xED\xA0"};
    for (std::string_view utf8 : cases) {
        const auto wide = to_utf16(utf8);
        ASSERT_FALSE(wide) << utf8;
        EXPECT_EQ(wide.error().message, "file name is not valid UTF-8");
    }
}

TEST(NativePath, RefusesANulByte) {
    // The explicit length of 8 keeps the part after the NUL; without it the string would end at
    // "dir" and the call would succeed.
    const auto path = native_path(std::string("dir\0name", 8));
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "file name contained an unexpected NUL byte");
}

TEST(NativePath, KeepsTheNameThroughTheRoundTrip) {
    const std::string names[] = {"", "dir/page.prp", "caf\xC3\xA9/\xF0\x9F\x98\x80.sdl"};
    for (const std::string& name : names) {
        const auto path = native_path(name);
        ASSERT_TRUE(path) << name;
        EXPECT_EQ(name_of(*path), name);
    }
}

#ifndef _WIN32
// Elsewhere than Windows the system takes the bytes as they are, UTF-8 or not.
TEST(NativePath, HandsOtherSystemsTheBytesAsTheyAre) {
    // These bytes are not valid UTF-8, so native_path must not convert or check them as such here.
    // native() is a byte string on these systems but a wide one on Windows, where the comparison
    // wouldn't compile.
    const std::string name = "a\xFF\x80.sdl";
    const auto path = native_path(name);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->native(), name);
}
#endif

}  // namespace
