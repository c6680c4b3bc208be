#pragma once
// Unicode character properties and case mapping over generated tables, and the
// one UTF-8 decoder the text helpers share.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::unicode {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// False for general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other than
// U+0020; true for every other code point.
bool is_printable(char32_t cp);

// The Grapheme_Extend property (combining marks and the like).
bool is_grapheme_extend(char32_t cp);

// The White_Space property.
bool is_white_space(char32_t cp);

// Appends the UTF-8 of the full upper-case mapping of `cp` (one to three code
// points, `cp` itself when it has none). Language-specific rules do not apply.
void append_upper(std::string& out, char32_t cp);

// Full upper-casing of a text, code point by code point. Ill-formed UTF-8 is
// treated as decoded by decode_next (each maximal ill-formed subpart becomes U+FFFD).
std::string to_upper(std::string_view utf8);

// The simple case folding of `cp` (one code point; `cp` itself when it has
// none): the folding file names are compared with where case is ignored, as
// Windows file systems compare them. It never expands: U+00DF stays itself.
char32_t simple_fold(char32_t cp);

// Whether two texts are equal once each code point is simply folded. Ill-formed
// UTF-8 (a file name may hold any bytes) matches only the same bytes.
bool same_folded(std::string_view a, std::string_view b);

struct Decoded {
    char32_t code_point;  // U+FFFD when ill-formed
    std::size_t length;  // bytes consumed, at least 1
    bool valid;
};

// Decodes the code point starting at `text[pos]` (`pos < text.size()`). On an
// ill-formed sequence it consumes the maximal subpart of it, so that replacing
// each such subpart with U+FFFD follows the Unicode Standard's recommendation.
Decoded decode_next(std::string_view text, std::size_t pos);

// Appends the UTF-8 encoding of `cp`; surrogates and values beyond U+10FFFF are
// written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tessaly::unicode
