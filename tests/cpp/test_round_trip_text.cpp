// The texts that age descriptions and state descriptors are written back as,
// which pickling carries: each parses back into what it was written from.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "age/description/age_description.hpp"
#include "sdl/descriptor/sdl_manager.hpp"
#include "sdl/descriptor/sdl_reader.hpp"
#include "sdl/descriptor/sdl_writer.hpp"

namespace {

using tessaly::age::AgeDescription;
using tessaly::age::AgePageEntry;
using tessaly::sdl::descriptor_text;
using tessaly::sdl::parse_descriptors;
using tessaly::sdl::SdlManager;
using tessaly::sdl::SdlType;
using tessaly::sdl::StateDescriptor;
using tessaly::sdl::VarDescriptor;

// Each member gets its own EXPECT, so one mismatch does not hide the next, and the written text is
// printed beside it.
void expect_same_age(const AgeDescription& a, const AgeDescription& b, std::string_view what) {
    EXPECT_EQ(a.age_name, b.age_name) << what;
    EXPECT_EQ(a.pages, b.pages) << what;
    EXPECT_EQ(a.start_date_time, b.start_date_time) << what;
    // Compared as bits: == finds a NaN unequal to itself and 0.0 equal to -0.0, so the NaN cases
    // would fail and a lost minus sign would pass.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.day_length), std::bit_cast<std::uint32_t>(b.day_length)) << what;
    EXPECT_EQ(a.max_capacity, b.max_capacity) << what;
    EXPECT_EQ(a.linger_time, b.linger_time) << what;
    EXPECT_EQ(a.sequence_prefix, b.sequence_prefix) << what;
    EXPECT_EQ(a.release_version, b.release_version) << what;
}

// Settings absent from the input are still written, with the values that parsing leaves in them.
// Garden gives no numbers and comes back as 6,0, its first number one above the 5 of the page
// before. The space after Courtyard belongs to the name and stays.
TEST(AgeText, SpellsEverySettingAndPage) {
    AgeDescription age = AgeDescription::parse("Kalamos", "Page=Courtyard ,5,1\nDayLength=30.5\nPage=Garden\n");
    EXPECT_EQ(age.to_text(),
              "StartDateTime=0\nDayLength=30.5\nMaxCapacity=-1\nLingerTime=-1\nSequencePrefix=0\nReleaseVersion=0\n"
              "Page=Courtyard ,5,1\nPage=Garden,6,0\n");
}

TEST(AgeText, ParsesBackBitForBit) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Values that a short decimal form easily loses: negative zero, the smallest subnormal, the
    // largest finite float, 0.1 with no exact binary form, and both signs of infinity and NaN.
    const float days[] = {24.0f, -0.0f, 1e-45f, 3.4028235e38f, 0.1f, 1e20f, kInf, -kInf, kNan, -kNan};
    for (const float day : days) {
        AgeDescription age;
        age.age_name = "Any name, even = and ,";
        age.day_length = day;
        age.start_date_time = 4294967295u;
        age.max_capacity = std::numeric_limits<std::int32_t>::min();
        age.linger_time = std::numeric_limits<std::int32_t>::max();
        age.sequence_prefix = -7;
        age.release_version = 12;
        // Page names may be empty or hold an equals sign, trailing blanks or a carriage return,
        // and none of that may be trimmed or split. 4294967295 and 255 are the largest 32-bit and
        // 8-bit values.
        age.pages = {AgePageEntry{"", 0, 0}, AgePageEntry{"a=b \t", 4294967295u, 255}, AgePageEntry{"x\ry#;[", 3, 1}};
        const std::string text = age.to_text();
        expect_same_age(AgeDescription::parse(age.age_name, text), age, text);
    }
}

TEST(SdlText, SpellsTheBlock) {
    // A count of 0 is written as empty brackets, a count of 1 as [1]. An option that is nullopt
    // leaves no trace, so codes goes straight to DEFAULTOPTION.
    const StateDescriptor d{"Door",
                            7,
                            {VarDescriptor{"open", SdlType::Bool, 1, "false", "hidden", std::nullopt},
                             VarDescriptor{"codes", SdlType::Int, 0, std::nullopt, std::nullopt, "VAULT"}}};
    EXPECT_EQ(descriptor_text(d),
              "STATEDESC Door\n{\nVERSION 7\nVAR BOOL open[1] DEFAULT=false DISPLAYOPTION=hidden\n"
              "VAR INT codes[] DEFAULTOPTION=VAULT\n}\n");
}

TEST(SdlText, ParsesBackIntoTheSameDescriptor) {
    std::vector<StateDescriptor> cases;
    // Every type, and another descriptor's type with and without options.
    StateDescriptor all{"All", 4294967295u, {}};
    // The enumerator's number doubles as the count, so v0 also covers a count of 0. A type
    // numbered above Matrix44 is not reached until this bound moves.
    for (int t = 0; t <= static_cast<int>(SdlType::Matrix44); ++t) {
        all.variables.push_back(VarDescriptor{"v" + std::to_string(t), static_cast<SdlType>(t),
                                              static_cast<std::uint64_t>(t), std::nullopt, std::nullopt, std::nullopt});
    }
    cases.push_back(all);
    cases.push_back(StateDescriptor{"", 0, {}});
    // Here a name equals the closing brace, an option's value looks like another option, and a
    // default is present but empty, which must not come back as nullopt. The first count is the
    // largest 64-bit value.
    cases.push_back(StateDescriptor{"}",
                                    1,
                                    {VarDescriptor{"", SdlType::StateDescriptor, 18446744073709551615u, "", "DEFAULT=x",
                                                   "OPTION=y"},
                                     VarDescriptor{"#x]", SdlType::Key, 1, "(1,2)", std::nullopt, std::nullopt}}});
    // And what the reader makes of odd texts.
    for (StateDescriptor& d : parse_descriptors("STATEDESC Lamp\n{\nVAR $Door d[2] DEFAULT=gone\n"
                                                "VAR rgb8 tint[x] DEFAULT=(1,2,3)\nVAR INT n[7\nVAR INT m[\n}\n")) {
        cases.push_back(std::move(d));
    }
    for (const StateDescriptor& d : cases) {
        const std::string text = descriptor_text(d);
        // Comparing with a one-element vector also demands exactly one descriptor, so a name such
        // as } must neither end the block early nor start another.
        EXPECT_EQ(parse_descriptors(text), std::vector<StateDescriptor>{d}) << text;
    }
}

TEST(SdlManagerSources, GivesTheTextsInLoadOrder) {
    SdlManager registry;
    registry.add("STATEDESC A\n{\nVERSION 1\n}\nSTATEDESC B\n{\n}\n");
    registry.add("nothing here");
    registry.add("STATEDESC A\n{\nVERSION 2\n}\n");
    // The same text as the first load, yet it is listed again: sources are not merged by content.
    registry.add("STATEDESC A\n{\nVERSION 1\n}\nSTATEDESC B\n{\n}\n");
    std::vector<std::string> texts;
    for (const auto& text : registry.sources()) texts.push_back(*text);
    EXPECT_EQ(texts, (std::vector<std::string>{"STATEDESC A\n{\nVERSION 1\n}\nSTATEDESC B\n{\n}\n",
                                               "STATEDESC A\n{\nVERSION 2\n}\n",
                                               "STATEDESC A\n{\nVERSION 1\n}\nSTATEDESC B\n{\n}\n"}));
    SdlManager again;
    // Replaying the sources in order into an empty manager rebuilds the same descriptors, although
    // the text that held no descriptor is not among them.
    for (const auto& text : registry.sources()) again.add(*text);
    EXPECT_EQ(again.size(), registry.size());
    EXPECT_EQ(again.descriptors(), registry.descriptors());
    EXPECT_TRUE(SdlManager().sources().empty());
}

}  // namespace
