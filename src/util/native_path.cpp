/*
 * Converts file names between UTF-8 bytes and UTF-16 and wraps them as filesystem paths. On
 * Windows native_path goes through to_utf16 and name_of through from_utf16; elsewhere both keep
 * the bytes unchanged. The two converters share one extension to UTF-8, a lone surrogate as three
 * bytes led by ED, so such a name survives the round trip.
 */
#include "util/native_path.hpp"

#include <cstdint>

#include "util/file.hpp"
#include "util/unicode.hpp"

namespace tessaly::file {
namespace {

bool is_continuation(std::uint8_t b, std::uint8_t low) { return b >= low && b <= 0xBF; }

// Whether the three bytes at `pos` encode a surrogate (ED A0..BF 80..BF).
bool is_encoded_surrogate(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The size test comes first so that byte() stays in bounds. The floor of A0 excludes U+D000 to
    // U+D7FF, ordinary characters that also start with ED.
    return pos + 2 < text.size() && byte(pos) == 0xED && is_continuation(byte(pos + 1), 0xA0) &&
           is_continuation(byte(pos + 2), 0x80);
}

void append_unit(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // U+1F600 leaves 0xF600 here, which splits into the pair D83D DE00.
    const char32_t v = cp - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

Result<std::u16string> to_utf16(std::string_view utf8) {
    std::u16string out;
    // Enough room: a sequence never yields more units than it has bytes.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        if (is_encoded_surrogate(utf8, pos)) {
            const auto b1 = static_cast<std::uint8_t>(utf8[pos + 1]);
            const auto b2 = static_cast<std::uint8_t>(utf8[pos + 2]);
            // ED A0 80 gives 0xD800 and ED BF BF gives 0xDFFF. A high and a low one in a row form
            // a normal pair, which from_utf16 writes back as four bytes.
            out.push_back(static_cast<char16_t>(0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu)));
            pos += 3;
            continue;
        }
        const unicode::Decoded d = unicode::decode_next(utf8, pos);
        if (!d.valid) return fail("file name is not valid UTF-8");
        append_unit(out, d.code_point);
        pos += d.length;
    }
    return out;
}

std::string from_utf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (is_high_surrogate(u) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            const char32_t cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{utf16[i + 1]} - 0xDC00);
            unicode::append_utf8(out, cp);
            // The low half is already consumed.
            ++i;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            // append_utf8 would write U+FFFD; the three bytes keep the unit.
            out.push_back(static_cast<char>(0xED));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            unicode::append_utf8(out, u);
        }
    }
    return out;
}

Result<std::filesystem::path> native_path(const std::string& name) {
    if (name.find('\0') != std::string::npos) return std::unexpected(nul_error());
#ifdef _WIN32
    TRY(wide, to_utf16(name));
    // wchar_t is 16 bits wide on Windows, so each unit is copied whole.
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    return std::filesystem::path(name);
#endif
}

std::string name_of(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    return from_utf16(std::u16string(wide.begin(), wide.end()));
#else
    return path.native();
#endif
}

}  // namespace tessaly::file
