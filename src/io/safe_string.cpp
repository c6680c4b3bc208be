#include "io/safe_string.hpp"

#include <cstdint>
#include <cstring>

#include "util/text.hpp"

namespace tessaly::io {

Result<std::string> read_safe_string(Reader& in) {
    std::string text;
    TRY_VOID(read_safe_string_into(in, text));
    return text;
}

Status read_safe_string_into(Reader& in, std::string& text) {
    TRY(body, read_safe_string_body(in, [&](std::size_t n) {
            text.resize(n);
            return text.data();
        }));
    text.resize(body.length);
    if (!body.well_formed)
        text = text::replace_ill_formed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return {};
}

// Eight bytes at a time, gathering the high bits: ASCII text (most names)
// needs no UTF-8 check.
std::uint64_t decode_safe_body(Bytes body, bool complemented, char* out) {
    const std::size_t length = body.size();
    const std::uint64_t flip = complemented ? ~std::uint64_t{0} : 0;
    std::uint64_t high = 0;
    std::size_t i = 0;
    auto copy_chunk = [&](std::size_t at) {
        std::uint64_t chunk;
        std::memcpy(&chunk, body.data() + at, 8);
        chunk ^= flip;
        high |= chunk;
        std::memcpy(out + at, &chunk, 8);
    };
    for (; length - i >= 8; i += 8) copy_chunk(i);
    // The last bytes of a text of eight or more: one chunk ending with the text, over some done already.
    if (i < length && length >= 8) {
        copy_chunk(length - 8);
        i = length;
    }
    for (; i < length; ++i) {
        const auto byte = static_cast<std::uint8_t>(body[i] ^ static_cast<std::uint8_t>(flip));
        high |= byte;
        out[i] = static_cast<char>(byte);
    }
    return high;
}

// The lossy copy runs only for ill-formed UTF-8.
bool decoded_well_formed(const char* text, std::size_t length, std::uint64_t high) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    if ((high & kHighBits) == 0) return true;
    return text::is_valid_utf8({reinterpret_cast<const std::uint8_t*>(text), length});
}

Status write_safe_string(Writer& out, std::string_view text) {
    if (text.size() > kMaxSafeStringBytes) {
        return fail("Text of " + std::to_string(text.size()) + " bytes is too long for a safe string (at most 4095)");
    }
    out.write_u16(static_cast<std::uint16_t>(0xF000u | text.size()));
    out.append_complemented(text);
    return {};
}

}  // namespace tessaly::io
