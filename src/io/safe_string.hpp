#pragma once
// The engine's safe string: a 16-bit length word (low 12 bits the body length,
// 0xF000 and above marking a bitwise-complemented body), then the body.

#include <string>
#include <string_view>
#include <utility>

#include "io/writer.hpp"

namespace tessaly::io {

inline constexpr std::size_t kMaxSafeStringBytes = 0x0FFF;

Result<std::string> read_safe_string(Reader& in);
// The same read into `text`, which it replaces; on failure `text` is unspecified.
Status read_safe_string_into(Reader& in, std::string& text);

// Steps over a safe string, failing exactly where read_safe_string would.
inline Status skip_safe_string(Reader& in) {
    auto word = in.read_u16();
    if (!word) return std::unexpected(std::move(word).error());
    return in.skip(*word & 0x0FFFu);
}

// Appends `text` in the complemented form. Refuses texts longer than the
// 12-bit length field can describe rather than write a word that lies.
Status write_safe_string(Writer& out, std::string_view text);

}  // namespace tessaly::io
