#include "util/float_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace tessaly::text {

namespace {

// fixed() writes texts of up to this many decimals on the stack.
constexpr int kMostDecimals = 24;

// Non-finite values have fixed spellings; nullptr for finite ones.
const char* non_finite(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return nullptr;
}

// The shortest round-trip digits of a finite float: the value is
// 0.d1d2... * 10^point when point is taken as the digits before the point.
struct Digits {
    bool negative = false;
    std::string digits;
    int point = 0;
};

Digits shortest_digits(float value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, ec == std::errc{} ? static_cast<std::size_t>(end - buffer) : 0);
    Digits out;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        out.negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] != '.') out.digits += text[i];
    }
    int exponent = 0;
    if (i < text.size()) {
        const char* first = text.data() + i + 1;
        if (*first == '+') ++first;  // from_chars takes a minus sign only
        std::from_chars(first, text.data() + text.size(), exponent);
    }
    out.point = exponent + 1;
    return out;
}

// The digits in plain decimal; with `keep_fraction`, an integral value ends
// in ".0".
std::string plain(const Digits& d, bool keep_fraction) {
    std::string out(d.negative ? 1 : 0, '-');
    const int count = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out.append("0.").append(static_cast<std::size_t>(-d.point), '0').append(d.digits);
    } else if (d.point >= count) {
        out.append(d.digits).append(static_cast<std::size_t>(d.point - count), '0');
        if (keep_fraction) out.append(".0");
    } else {
        const auto whole = static_cast<std::size_t>(d.point);
        out.append(d.digits, 0, whole).append(1, '.').append(d.digits, whole);
    }
    return out;
}

std::string exponent_form(const Digits& d) {
    std::string out(d.negative ? 1 : 0, '-');
    out.append(d.digits, 0, 1);
    if (d.digits.size() > 1) out.append(1, '.').append(d.digits, 1);
    return out.append(1, 'e').append(std::to_string(d.point - 1));
}

}  // namespace

std::string shortest(float value) {
    if (const char* spelled = non_finite(static_cast<double>(value))) return spelled;
    return plain(shortest_digits(value), false);
}

// The thresholds compare in float precision, so the float nearest 1e-4 (whose
// shortest digits are 0.0001) is not below 1e-4.
std::string debug(float value) {
    if (const char* spelled = non_finite(static_cast<double>(value))) return spelled;
    const float magnitude = std::fabs(value);
    const bool exponent = magnitude != 0.0f && (magnitude < 1e-4f || magnitude >= 1e16f);
    const Digits digits = shortest_digits(value);
    return exponent ? exponent_form(digits) : plain(digits, true);
}

namespace {

constexpr double kPowersOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
// Products below this lie within less than half a unit of the double they round to.
constexpr double kWholeUnitsBelow = 0x1p52;

// The fixed text of a value that is a whole number of units of its last decimal
// as a double product (most stored settings: 25.0, 0.5, 0.75): the exact value
// lies within less than half a unit of that number, so rounding it gives the
// same digits. Written to `out`; its length, or 0 when the value is not.
std::size_t fixed_from_units(char* out, double value, int precision) {
    if (precision >= static_cast<int>(std::size(kPowersOfTen))) return 0;
    const double units = std::fabs(value * kPowersOfTen[precision]);
    if (!(units < kWholeUnitsBelow) || units != std::trunc(units)) return 0;
    char digits[24];
    const auto count =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(units)).ptr - digits);
    char* at = out;
    if (std::signbit(value)) *at++ = '-';
    const int whole = count - precision;  // digits before the point, 0 or fewer when the value is below 1
    at = whole > 0 ? std::copy_n(digits, whole, at) : (*at = '0', at + 1);
    if (precision == 0) return static_cast<std::size_t>(at - out);
    *at++ = '.';
    if (whole < 0) at = std::fill_n(at, -whole, '0');
    const int from = whole > 0 ? whole : 0;
    at = std::copy_n(digits + from, count - from, at);
    return static_cast<std::size_t>(at - out);
}

}  // namespace

std::size_t fixed_to(char* out, double value, int decimals) {
    if (const char* spelled = non_finite(value)) {
        const std::size_t length = std::strlen(spelled);
        std::memcpy(out, spelled, length);
        return length;
    }
    const int precision = decimals < 0 ? 0 : decimals;
    if (const std::size_t length = fixed_from_units(out, value, precision)) return length;
    auto [end, ec] = std::to_chars(out, out + fixed_room(precision), value, std::chars_format::fixed, precision);
    return ec == std::errc{} ? static_cast<std::size_t>(end - out) : 0;
}

std::string fixed(double value, int decimals) {
    char text[fixed_room(kMostDecimals)];
    if (decimals <= kMostDecimals) return {text, fixed_to(text, value, decimals)};
    std::string out(fixed_room(decimals), '\0');
    out.resize(fixed_to(out.data(), value, decimals));
    return out;
}

// Widening is exact, so the double's digits are the float's.
std::string fixed(float value, int decimals) { return fixed(static_cast<double>(value), decimals); }

}  // namespace tessaly::text
