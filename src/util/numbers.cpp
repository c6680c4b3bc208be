#include "util/numbers.hpp"

#include <cstdint>
#include <limits>
#include <version>

#ifndef __cpp_lib_to_chars
#include <clocale>
#include <cstdlib>
#include <string>
#ifdef __APPLE__
#include <xlocale.h>
#endif
#endif

namespace tessaly::text {
namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::size_t count_digits(std::string_view text, std::size_t pos) {
    std::size_t n = 0;
    while (pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9') ++n;
    return n;
}

// A number checked against the decimal form, in parts.
struct Decimal {
    std::string_view integer;  // digits before the point
    std::string_view fraction;  // digits after the point
    std::string_view exponent;  // the exponent with its sign, without the "e"
};

std::optional<Decimal> split_decimal(std::string_view text) {
    Decimal d;
    std::size_t pos = 0;
    std::size_t n = count_digits(text, pos);
    d.integer = text.substr(pos, n);
    pos += n;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        n = count_digits(text, pos);
        d.fraction = text.substr(pos, n);
        pos += n;
    }
    if (d.integer.empty() && d.fraction.empty()) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        const std::size_t start = ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        n = count_digits(text, pos);
        if (n == 0) return std::nullopt;
        pos += n;
        d.exponent = text.substr(start, pos - start);
    }
    if (pos != text.size()) return std::nullopt;
    return d;
}

// The decimal exponent of the leading significant digit plus one, saturated
// far beyond the single-precision range; only its sign is used (by the
// from_chars conversion, which not every standard library has).
[[maybe_unused]] std::int64_t magnitude(const Decimal& d) {
    constexpr std::int64_t kLimit = 1'000'000'000;
    std::int64_t exponent = 0;
    std::string_view digits = d.exponent;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (const char c : digits) {
        exponent = exponent * 10 + (c - '0');
        if (exponent > kLimit) {
            exponent = kLimit;
            break;
        }
    }
    if (negative) exponent = -exponent;
    const std::size_t lead = d.integer.find_first_not_of('0');
    if (lead != std::string_view::npos) {
        const auto places = static_cast<std::int64_t>(d.integer.size() - lead);
        return exponent + (places > kLimit ? kLimit : places);
    }
    const std::size_t first = d.fraction.find_first_not_of('0');
    const auto zeros = static_cast<std::int64_t>(first == std::string_view::npos ? 0 : first);
    return exponent - (zeros > kLimit ? kLimit : zeros);
}

#ifndef __cpp_lib_to_chars
// Standard libraries without a floating-point from_chars (libc++ before 20):
// strtof in the "C" locale, whatever the process's locale says of the decimal
// point. It rounds correctly too, and gives infinity when the number overflows
// and the rounded value, possibly zero, when it underflows: what parse_float
// makes of from_chars's range errors.
std::optional<float> c_locale_strtof(const std::string& number) {
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const float value = ::strtof_l(number.c_str(), &end, c_locale);
    if (end != number.c_str() + number.size()) return std::nullopt;
    return value;
}
#endif

}  // namespace

std::optional<float> parse_float(std::string_view text) {
    const std::string_view signed_text = text;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
        return negative ? -kInfinity : kInfinity;
    }
    if (equals_ignoring_case(text, "nan")) {
        constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
        return negative ? -kNan : kNan;
    }
    const std::optional<Decimal> decimal = split_decimal(text);
    if (!decimal) return std::nullopt;
    // Both conversions take the minus sign themselves, but no plus sign.
    const char* first = negative ? signed_text.data() : text.data();
    const char* last = text.data() + text.size();
#ifdef __cpp_lib_to_chars
    float value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone when it over- or underflows.
        const float size = magnitude(*decimal) > 0 ? kInfinity : 0.0f;
        return negative ? -size : size;
    }
    if (ec != std::errc{} || end != last) return std::nullopt;
    return value;
#else
    return c_locale_strtof(std::string(first, last));
#endif
}

}  // namespace tessaly::text
