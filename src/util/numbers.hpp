#pragma once
// The number forms of the text readers. Each text is checked against its form
// first: std::from_chars alone would accept a leading "-" for unsigned types
// and forms such as "nan(...)" or "1e" followed by nothing.

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tessaly::text {

// True when `text` is one or more ASCII digits and nothing else.
constexpr bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A decimal integer: ASCII digits after an optional "+", or "-" when T is
// signed. Nothing when the text has another form or the value does not fit T.
template <std::integral T>
std::optional<T> parse_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text)) return std::nullopt;
    // from_chars takes the minus sign itself, but no plus sign.
    const char* first = negative ? text.data() - 1 : text.data();
    const char* last = text.data() + text.size();
    T value{};
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc{} || end != last) return std::nullopt;
    return value;
}

// A decimal float rounded to the nearest single-precision value: an optional
// sign, digits with at most one decimal point (at least one digit), an
// optional exponent ("e" or "E", optional sign, digits); or "inf", "infinity"
// or "nan" in any letter case after an optional sign. A value beyond the
// single-precision range reads as infinity of its sign, one below it as zero.
std::optional<float> parse_float(std::string_view text);

}  // namespace tessaly::text
