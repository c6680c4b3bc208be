#pragma once
// Text helpers shared by the readers: lossy UTF-8 decoding and the two quoted
// renderings used inside representations and error messages.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessaly::text {

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subsequence with
// one U+FFFD (the Unicode Standard's recommended practice). Never fails.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
// The same for bytes already found ill-formed, which it does not check again.
std::string replace_ill_formed(std::span<const std::uint8_t> bytes);

// The quoted form: "..." with \\ \" \t \r \n \0 escapes and \u{hex} for
// characters that are not printable or that extend a grapheme. Input is UTF-8.
std::string quoted(std::string_view utf8);
// The same, appended to `out`.
void append_quoted(std::string& out, std::string_view utf8);

// The length of the longest start of `utf8` whose characters stand for
// themselves in both quoted forms: printable ASCII but \\ \" and '.
std::size_t unescaped_prefix(std::string_view utf8);

// The path form: the quoted form with the single quote escaped as well.
std::string path_form(std::string_view utf8);

}  // namespace tessaly::text
