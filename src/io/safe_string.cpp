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
    TRY(word, in.read_u16());
    const std::size_t length = word & 0x0FFFu;
    text.clear();
    if (length == 0) return {};
    TRY(body, in.take(length));
    // Decode straight into the result, eight bytes at a time, gathering the
    // high bits: ASCII text (most names) needs no UTF-8 check. One stored
    // terminator is dropped; the lossy copy runs only for ill-formed UTF-8.
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    const std::uint64_t flip = word >= 0xF000 ? ~std::uint64_t{0} : 0;
    std::uint64_t high = 0;
    text.resize(length);
    char* out = text.data();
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
    if (text.back() == '\0') text.pop_back();
    if ((high & kHighBits) == 0) return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!text::is_valid_utf8({bytes, text.size()})) text = text::replace_ill_formed({bytes, text.size()});
    return {};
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
