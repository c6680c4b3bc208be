#include "io/safe_string.hpp"

#include "util/text.hpp"

namespace tessaly::io {

Result<std::string> read_safe_string(Reader& in) {
    TRY(word, in.read_u16());
    const std::size_t length = word & 0x0FFFu;
    if (length == 0) return std::string();
    TRY(body, in.take(length));
    // Decode straight into the result; the lossy copy runs only for ill-formed UTF-8.
    std::string text(length, '\0');
    const std::uint8_t flip = word >= 0xF000 ? 0xFF : 0x00;
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(body[i] ^ flip);
    if (text.back() == '\0') text.pop_back();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (text::is_valid_utf8({bytes, text.size()})) return text;
    return text::utf8_lossy({bytes, text.size()});
}

Status skip_safe_string(Reader& in) {
    TRY(word, in.read_u16());
    return in.skip(word & 0x0FFFu);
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
