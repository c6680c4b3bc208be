/*
 * Reads and writes text behind a 16-bit word: the low 12 bits count the bytes, and four set top
 * bits mark them as complemented, so 5 bytes are written under 0xF005. The reader also takes plain
 * bytes.
 */
#include "resource/prp/safe_string.hpp"

#include "util/text.hpp"

namespace tessaly::prp {

Result<std::string> read_safe_string(Reader& in) {
    TRY(word, in.read_u16());
    const std::size_t length = word & 0x0FFFu;
    if (length == 0) return std::string();
    TRY(body, in.take(length));
    std::uint8_t buffer[kMaxSafeStringBytes];
    std::copy(body.begin(), body.end(), buffer);
    if (word >= 0xF000) {
        for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(~buffer[i]);
    }
    // Length is at least 1 here, so the index holds; one trailing zero is dropped, after
    // complementing.
    std::size_t kept = length;
    if (buffer[kept - 1] == 0) --kept;
    return text::utf8_lossy(std::span<const std::uint8_t>(buffer, kept));
}

Status write_safe_string(Writer& out, std::string_view text) {
    if (text.size() > kMaxSafeStringBytes) {
        return fail("Text of " + std::to_string(text.size()) +
                    " bytes is too long for a safe string (at most 4095)");
    }
    out.write_u16(static_cast<std::uint16_t>(0xF000u | text.size()));
    out.append_complemented(text);
    return {};
}

}  // namespace tessaly::prp
