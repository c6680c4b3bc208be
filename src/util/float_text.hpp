#pragma once
// Float texts for representations: fixed decimals rounded from the exact
// binary value, with NaN and the infinities spelled out.

#include <cstddef>
#include <string>

namespace tessaly::text {

// `value` with exactly `decimals` digits after the point (none when 0 or
// less), the exact value rounded to nearest with ties to even. Any NaN is
// "NaN", the infinities "inf" and "-inf"; a negative zero keeps its sign.
std::string fixed(double value, int decimals);
std::string fixed(float value, int decimals);

// Room for any text of fixed(value, decimals): a sign, 309 integer digits, the point and the decimals.
constexpr std::size_t fixed_room(int decimals) { return 312 + static_cast<std::size_t>(decimals < 0 ? 0 : decimals); }
// The text of fixed(value, decimals) written to `out`, which holds fixed_room(decimals) chars; its length.
// A representation writes it straight into its own buffer, with no string between.
std::size_t fixed_to(char* out, double value, int decimals);

// The shortest digits that read back as the same float, never in exponent
// form, without a fractional part when the value is integral: 3, 0.5, -0,
// 100000000000000000000 for 1e20.
std::string shortest(float value);

// The same digits with at least one after the point (3.0, -0.0), or in
// exponent form when the magnitude is below 1e-4 or from 1e16 on (1.5e-7,
// 1e16), zero excepted.
std::string debug(float value);

}  // namespace tessaly::text
