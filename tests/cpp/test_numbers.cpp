/*
 * Checks parse_integer and parse_float against tables that pair a text with the value expected
 * from it, or with nullopt where the text must be refused. The whole text has to be a number, so a
 * space, a digit separator or leftover characters make a row fail to parse. The two parsers differ
 * at their limits: an integer out of range is refused, while a float out of range becomes infinity
 * or a signed zero.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "util/numbers.hpp"

namespace {

using tessaly::text::parse_float;
using tessaly::text::parse_integer;

// Compares equal to an empty optional of either number type, so one constant serves the tables and
// the direct comparisons.
constexpr std::nullopt_t kBad = std::nullopt;

template <class T>
struct IntCase {
    std::string_view text;
    std::optional<T> expected;
};

TEST(Numbers, UnsignedThirtyTwoBit) {
    // A minus sign is refused for an unsigned type even before zero, while "-0" reads as 0 in the
    // signed table. Leading zeros don't count towards the range, however many there are.
    const IntCase<std::uint32_t> cases[] = {
        {"0", 0u},
        {"42", 42u},
        {"+42", 42u},
        {"007", 7u},
        {"4294967295", 4294967295u},
        {"4294967296", kBad},
        {"-0", kBad},
        {"-1", kBad},
        {"", kBad},
        {"+", kBad},
        {"++1", kBad},
        {" 1", kBad},
        {"1 ", kBad},
        {"1_000", kBad},
        {"0x10", kBad},
        {"1e3", kBad},
        {"\xEF\xBC\x91", kBad},  // fullwidth digit one
        {"000000000000000000000000000001", 1u},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_integer<std::uint32_t>(c.text), c.expected) << c.text;
}

TEST(Numbers, SignedThirtyTwoBit) {
    const IntCase<std::int32_t> cases[] = {
        {"-5", -5},
        {"+10", 10},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", kBad},
        {"-2147483649", kBad},
        {"99999999999", kBad},
        {"--5", kBad},
        {"+-5", kBad},
        {"-", kBad},
        {"10 #", kBad},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_integer<std::int32_t>(c.text), c.expected) << c.text;
}

TEST(Numbers, EightAndSixtyFourBit) {
    // 255 is the largest value of the type. "300" would wrap to 44 if digits were gathered without
    // a range check, so it must give no value at all.
    const IntCase<std::uint8_t> bytes[] = {{"255", 255}, {"256", kBad}, {"300", kBad}, {"+1", 1}, {"-1", kBad}};
    for (const auto& c : bytes) EXPECT_EQ(parse_integer<std::uint8_t>(c.text), c.expected) << c.text;
    const IntCase<std::uint64_t> wide[] = {{"18446744073709551615", 18446744073709551615u},
                                           {"18446744073709551616", kBad},
                                           {"+3", 3u}};
    for (const auto& c : wide) EXPECT_EQ(parse_integer<std::uint64_t>(c.text), c.expected) << c.text;
}

constexpr float kInf = std::numeric_limits<float>::infinity();

struct FloatCase {
    std::string_view text;
    std::optional<float> expected;
};

TEST(Numbers, FloatsRoundToSinglePrecision) {
    // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218. The smallest
    // denormal is about 1.4e-45 and half of it about 0.7e-45, so 8e-46 rounds up to it instead of
    // down to zero.
    const FloatCase cases[] = {
        {"30.5", 30.5f},
        {"1.1", 1.1f},
        {"+2", 2.0f},
        {"-2.5", -2.5f},
        {"5.", 5.0f},
        {".5", 0.5f},
        {"1e3", 1000.0f},
        {"1E+3", 1000.0f},
        {"25e-1", 2.5f},
        {"0.1e1", 1.0f},
        {"16777217", 16777216.0f},  // a tie, to even
        {"16777219", 16777220.0f},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"1e-45", std::numeric_limits<float>::denorm_min()},
        {"8e-46", std::numeric_limits<float>::denorm_min()},
        // Beyond the range: infinity above, zero below.
        {"340282356779733661637539395458142568447", std::numeric_limits<float>::max()},
        {"340282356779733661637539395458142568448", kInf},  // the tie above the largest value, to even
        {"3.4028236e38", kInf},
        {"1e39", kInf},
        {"-1e39", -kInf},
        {"1e99999999999999999999", kInf},
        {"0.0001e50", kInf},
        {"1000e-50", 0.0f},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"INF", kInf},
    };
    for (const auto& c : cases) {
        const std::optional<float> got = parse_float(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        // Comparing bits tells 0.0 from -0.0, which compare equal as floats, and allows no
        // rounding tolerance.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(*c.expected)) << c.text;
    }
}

TEST(Numbers, FloatUnderflowKeepsTheSign) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*parse_float("1e-50")), 0u);
    // The sign bit alone is negative zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*parse_float("-1e-50")), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*parse_float("0.0")), 0u);
}

TEST(Numbers, NotANumberWordsInAnyCase) {
    for (std::string_view text : {"nan", "NaN", "NAN", "+nan", "-nan"}) {
        const std::optional<float> got = parse_float(text);
        ASSERT_TRUE(got.has_value()) << text;
        // NaN is unequal to itself, so it can't be checked by comparing with an expected value.
        EXPECT_TRUE(std::isnan(*got)) << text;
    }
}

TEST(Numbers, FloatFormsThatCannotBeRead) {
    // Many rows are one character away from a form that reads: "1e" lacks exponent digits, "infin"
    // stops between "inf" and "infinity".
    const std::string_view cases[] = {
        "",     ".",   "+",     "-",      "e5",    "1e",  "1e+", "1.2.3", "1,5", " 1",        "1 ",
        "30 #", "abc", "0x1p3", "nan(1)", "infin", "++1", "--1", "1e5.0", "1f",  "inf inity", "\xEF\xBC\x91",
    };
    for (std::string_view text : cases) EXPECT_EQ(parse_float(text), kBad) << text;
}

}  // namespace
