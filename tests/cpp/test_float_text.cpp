#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "util/float_text.hpp"

namespace {

using tessaly::text::fixed;

struct FloatCase {
    double value;
    int decimals;
    const char* text;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rounding works on the exact binary value, so only a value that is exactly halfway is a tie:
// 0.125 goes to the even 0.12 and 0.375 to the even 0.38. A negative count of decimals acts as
// zero (2.5 with -3 gives 2). The minus sign survives rounding to zero but is dropped for NaN.
const FloatCase kDoubleCases[] = {
    {0.5, 2, "0.50"},
    {1.0, 2, "1.00"},
    {0.125, 2, "0.12"},  // a tie, to even
    {0.375, 2, "0.38"},  // a tie, to even
    {2.675, 2, "2.67"},  // stored just below the tie
    {-1.005, 2, "-1.00"},  // stored nearer zero than the tie
    {0.0, 2, "0.00"},
    {-0.0, 2, "-0.00"},
    {-0.001, 2, "-0.00"},
    {123456.789, 2, "123456.79"},
    {2.5, 0, "2"},
    {3.5, 0, "4"},
    {2.5, -3, "2"},
    {0.25, 1, "0.2"},
    {0.35, 1, "0.3"},  // stored below 0.35
    {1e21, 2, "1000000000000000000000.00"},
    {kNaN, 2, "NaN"},
    {-kNaN, 2, "NaN"},
    {kInf, 2, "inf"},
    {-kInf, 2, "-inf"},
    {kNaN, 0, "NaN"},
};

TEST(FloatText, FixedDouble) {
    for (const FloatCase& c : kDoubleCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fixed(c.value, c.decimals), c.text);
    }
}

struct FloatCaseF {
    float value;
    const char* text;
};

// Two decimals from the float's own exact value, not from its shortest digits.
const FloatCaseF kFloatCases[] = {
    {0.015f, "0.01"},  // 0.01499999966...
    {0.025f, "0.03"},  // 0.02500000037...
    {0.5f, "0.50"},
    {0.7f, "0.70"},
    {1e20f, "100000002004087734272.00"},
    {FLT_MIN, "0.00"},
    {-FLT_TRUE_MIN, "-0.00"},
    {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    {-std::numeric_limits<float>::infinity(), "-inf"},
};

// With 0.025f the shortest digits would be a tie and go to 0.02; the exact value lies just above
// it and gives 0.03.
TEST(FloatText, FixedFloatRoundsExactValue) {
    for (const FloatCaseF& c : kFloatCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fixed(c.value, 2), c.text);
    }
}

// The exact value rounded, as to_chars gives it, for values that are whole
// numbers of units of their last decimal and for their neighbours, which are
// not: signs, zeros, units at the edge of a double's exact integers, and every
// float a few steps from the hundredths from -2.5 to 2.5, as stored settings are.
std::string rounded_exactly(double value, int decimals) {
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

TEST(FloatText, FixedOfWholeUnitsAndTheirNeighbours) {
    std::vector<double> values;
    const auto with_neighbours = [&](double value) {
        double below = value, above = value;
        for (int step = 0; step < 3; ++step) {
            values.push_back(below);
            values.push_back(above);
            below = std::nextafter(below, -1e300);
            above = std::nextafter(above, 1e300);
        }
    };
    for (double value : {0.0, 1.0, 25.0, 0.5, 0.05, 0.005, 1e8, 123456.75, 0x1p52 / 10, 0x1p52 / 1e3, 0x1p53 / 10,
                         0x1p52 / 1e8, 0x1p52 - 1, 0x1p52, 1e-300})
        with_neighbours(value);
    for (int hundredths = -250; hundredths <= 250; ++hundredths) {
        with_neighbours(static_cast<double>(static_cast<float>(hundredths) / 100.0f));
        values.push_back(hundredths / 100.0);
    }
    for (double value : values) {
        for (int decimals = 0; decimals <= 9; ++decimals) {
            SCOPED_TRACE(testing::Message() << value << " to " << decimals);
            ASSERT_EQ(fixed(value, decimals), rounded_exactly(value, decimals));
            ASSERT_EQ(fixed(-value, decimals), rounded_exactly(-value, decimals));
        }
    }
}

TEST(FloatText, LargestValuesFit) {
    const std::string text = fixed(DBL_MAX, 2);
    EXPECT_EQ(text.size(), 309u + 3u);
    EXPECT_EQ(text.substr(0, 6), "179769");
    EXPECT_EQ(text.substr(text.size() - 3), ".00");
    EXPECT_EQ(fixed(-FLT_MAX, 2), "-340282346638528859811704183484516925440.00");
    EXPECT_EQ(fixed(1.0, 20), "1.00000000000000000000");
    // Past the decimals fixed() writes on the stack.
    EXPECT_EQ(fixed(1.0, 30), "1." + std::string(30, '0'));
    EXPECT_EQ(fixed(-DBL_MAX, 40).size(), 1u + 309u + 1u + 40u);
}

// fixed_to writes fixed's text within fixed_room, the longest values' too.
TEST(FloatText, FixedToWritesTheSameText) {
    for (double value : {0.0, -0.0, 0.125, -2.675, 25.0, 1e21, -DBL_MAX, DBL_MIN, kNaN, -kInf}) {
        for (int decimals : {-1, 0, 1, 2, 8, 9, 30}) {
            SCOPED_TRACE(testing::Message() << value << " to " << decimals);
            std::string room(tessaly::text::fixed_room(decimals) + 1, '#');
            const std::size_t length = tessaly::text::fixed_to(room.data(), value, decimals);
            EXPECT_EQ(room.substr(0, length), fixed(value, decimals));
            EXPECT_EQ(room.back(), '#');
        }
    }
}

// The display form leaves whole numbers bare, while the debug form adds .0 to them unless it uses
// an exponent: 3.0f is 3 and 3.0, but 1e20f has the debug form 1e20.
struct ShortestCase {
    float value;
    const char* display;
    const char* debug;
};

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

// Shortest round-trip digits: never an exponent in the display form; in the
// debug form an exponent below 1e-4 and from 1e16 on.
const ShortestCase kShortestCases[] = {
    {3.0f, "3", "3.0"},
    {0.5f, "0.5", "0.5"},
    {-0.0f, "-0", "-0.0"},
    {0.0f, "0", "0.0"},
    {0.1f, "0.1", "0.1"},
    {-2.75f, "-2.75", "-2.75"},
    {1e20f, "100000000000000000000", "1e20"},
    {1e16f, "10000000000000000", "1e16"},
    {9.999999e15f, "9999999000000000", "9999999000000000.0"},  // the float just below 1e16
    {1e15f, "1000000000000000", "1000000000000000.0"},
    {123456.7f, "123456.7", "123456.7"},
    {16777216.0f, "16777216", "16777216.0"},
    {0.00001f, "0.00001", "1e-5"},
    {0.00000015f, "0.00000015", "1.5e-7"},
    {-0.00012345f, "-0.00012345", "-0.00012345"},
    {1e-4f, "0.0001", "0.0001"},
    {9.999999e-5f, "0.00009999999", "9.999999e-5"},  // the float just below 1e-4
    {FLT_TRUE_MIN, "0.000000000000000000000000000000000000000000001", "1e-45"},
    {FLT_MAX, "340282350000000000000000000000000000000", "3.4028235e38"},
    {-FLT_MAX, "-340282350000000000000000000000000000000", "-3.4028235e38"},
    {kNaNf, "NaN", "NaN"},
    {-kNaNf, "NaN", "NaN"},
    {kInff, "inf", "inf"},
    {-kInff, "-inf", "-inf"},
};

TEST(FloatText, ShortestDisplayAndDebugForms) {
    for (const ShortestCase& c : kShortestCases) {
        // The debug text names the row because it stays short; the display text of FLT_MAX runs to
        // 39 digits.
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(tessaly::text::shortest(c.value), c.display);
        EXPECT_EQ(tessaly::text::debug(c.value), c.debug);
    }
}

}  // namespace
