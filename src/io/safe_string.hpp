#pragma once
// The engine's safe string: a 16-bit length word (low 12 bits the body length,
// 0xF000 and above marking a bitwise-complemented body), then the body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "io/writer.hpp"

namespace tessaly::io {

inline constexpr std::size_t kMaxSafeStringBytes = 0x0FFF;

Result<std::string> read_safe_string(Reader& in);
// The same read into `text`, which it replaces; on failure `text` is unspecified.
Status read_safe_string_into(Reader& in, std::string& text);

// A safe string's body decoded into memory of the reader's choosing (see read_safe_string_body).
struct SafeStringBody {
    std::size_t length;  // the text's bytes at the start of that memory: the body less one stored terminator
    bool well_formed;  // false when they are not UTF-8: the text is then text::replace_ill_formed of them
};
// Decodes `body` (complemented or not) into `out`, which holds body.size() bytes; every high bit of them.
std::uint64_t decode_safe_body(Bytes body, bool complemented, char* out);
// Whether the `length` decoded bytes at `text`, of which `high` gathers the high bits, are UTF-8.
bool decoded_well_formed(const char* text, std::size_t length, std::uint64_t high);

// The read of read_safe_string, failing exactly where it does, with the body decoded straight into
// the memory that room(n) gives for its n bytes (a char*; not called when the read fails): a
// representation decodes a name into its own buffer, with no string between.
template <class Room>
Result<SafeStringBody> read_safe_string_body(Reader& in, Room&& room) {
    auto word = in.read_u16();
    if (!word) return std::unexpected(std::move(word).error());
    auto body = in.take(*word & 0x0FFFu);
    if (!body) return std::unexpected(std::move(body).error());
    char* out = room(body->size());
    if (body->empty()) return SafeStringBody{0, true};
    const std::uint64_t high = decode_safe_body(*body, *word >= 0xF000, out);
    const std::size_t length = body->size() - (out[body->size() - 1] == '\0' ? 1 : 0);
    return SafeStringBody{length, decoded_well_formed(out, length, high)};
}

// Whether a complemented body is what its decoded text encodes to again: valid
// UTF-8 (a lossy decode would change it) that does not end in the terminator
// the reader drops.
bool complemented_body_kept(Bytes body);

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
