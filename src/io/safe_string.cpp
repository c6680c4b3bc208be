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

bool complemented_body_kept(Bytes body) {
    const std::size_t length = body.size();
    if (length == 0) return true;
    if (body.back() == 0xFF) return false;
    // Complemented ASCII has every high bit set: eight bytes at a time, the last
    // eight of a body of eight or more over some looked at already.
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::uint64_t all = ~std::uint64_t{0};
    std::size_t i = 0;
    auto gather = [&](std::size_t at) {
        std::uint64_t chunk;
        std::memcpy(&chunk, body.data() + at, 8);
        all &= chunk;
    };
    for (; length - i >= 8; i += 8) gather(i);
    if (i < length && length >= 8) {
        gather(length - 8);
        i = length;
    }
    for (; i < length; ++i) all &= body[i] | ~std::uint64_t{0xFF};
    if ((all & kHighBits) == kHighBits) return true;
    std::uint8_t text[kMaxSafeStringBytes];
    for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<std::uint8_t>(~body[k]);
    return text::is_valid_utf8({text, length});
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
