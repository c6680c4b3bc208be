/*
 * Checks, repairs and quotes UTF-8 text, leaving the judgement of multi-byte sequences to
 * unicode::decode_next. The loops advance by the length it reports, which is at least 1, so they
 * also end on ill-formed input. Validation and repair step over ASCII before they decode, and
 * quoting does the same through unescaped_prefix. Both quoted forms run through append_quote and
 * differ only in the single quote.
 */
#include "util/text.hpp"

#include <cstring>

#include "util/unicode.hpp"

namespace tessaly::text {
namespace {

// A view of the same memory, not a copy: it must not outlive `bytes`.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void append_hex_escape(std::string& out, char32_t cp) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buffer[8];
    std::size_t n = 0;
    std::uint32_t v = cp;
    do {
        buffer[n++] = kDigits[v & 0xFu];
        v >>= 4;
    } while (v != 0);
    out += "\\u{";
    while (n > 0) out.push_back(buffer[--n]);
    out.push_back('}');
}

void append_quote(std::string& out, std::string_view utf8, bool escape_single_quote) {
    // Room for the text and its two quotes; escapes may still make the string grow.
    out.reserve(out.size() + utf8.size() + 2);
    out.push_back('"');
    for (std::size_t pos = 0; pos < utf8.size();) {
        // Characters that stand for themselves are copied a run at a time, without a lookup.
        const std::size_t run = unescaped_prefix(utf8.substr(pos));
        out.append(utf8, pos, run);
        pos += run;
        if (pos == utf8.size()) break;
        const unicode::Decoded d = unicode::decode_next(utf8, pos);
        const char32_t cp = d.code_point;
        switch (cp) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\0"; break;
            // unescaped_prefix stops at a single quote for either form, so the plain form has to
            // put it back here.
            case U'\'': out += escape_single_quote ? "\\'" : "'"; break;
            default:
                if (!unicode::is_printable(cp) || unicode::is_grapheme_extend(cp)) {
                    append_hex_escape(out, cp);
                } else if (d.valid) {
                    out.append(utf8.substr(pos, d.length));
                } else {
                    // The source bytes are ill-formed here, so the decoder's U+FFFD is encoded
                    // instead of copying them.
                    unicode::append_utf8(out, cp);
                }
        }
        pos += d.length;
    }
    out.push_back('"');
}

std::string quote(std::string_view utf8, bool escape_single_quote) {
    std::string out;
    append_quote(out, utf8, escape_single_quote);
    return out;
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    const std::string_view text = as_chars(bytes);
    for (std::size_t pos = 0; pos < text.size();) {
        // Text files and names are mostly ASCII: 32 bytes at a time (eight for short
        // names) while no high bit is set.
        if (text.size() - pos >= 32) {
            std::uint64_t words[4];
            // memcpy reads the bytes at any alignment, and the mask tests every byte alike, so
            // byte order does not matter.
            std::memcpy(words, text.data() + pos, 32);
            if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) == 0) {
                pos += 32;
                continue;
            }
        }
        if (text.size() - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, 8);
            if ((word & kHighBits) == 0) {
                pos += 8;
                continue;
            }
        }
        // Reached near a non-ASCII byte or the end of the text; the wider steps are tried again
        // after each character.
        if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const unicode::Decoded d = unicode::decode_next(text, pos);
        if (!d.valid) return false;
        pos += d.length;
    }
    return true;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    if (is_valid_utf8(bytes)) return std::string(as_chars(bytes));
    return replace_ill_formed(bytes);
}

std::string replace_ill_formed(std::span<const std::uint8_t> bytes) {
    const std::string_view text = as_chars(bytes);
    std::string out;
    out.reserve(text.size() + 8);
    // Well-formed runs are copied whole, each ill-formed subsequence replaced as it ends one.
    std::size_t run = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const unicode::Decoded d = unicode::decode_next(text, pos);
        if (!d.valid) {
            out.append(text.substr(run, pos - run));
            unicode::append_utf8(out, unicode::kReplacementCharacter);
            // The next run starts after the replaced bytes. For 61 FF 62, "a" is copied, FF
            // becomes U+FFFD, and "b" is left for the append after the loop.
            run = pos + d.length;
        }
        pos += d.length;
    }
    out.append(text.substr(run));
    return out;
}

std::size_t unescaped_prefix(std::string_view utf8) {
    std::size_t n = 0;
    while (n < utf8.size()) {
        const char c = utf8[n];
        // Bytes from 0x80 up stop the run whether char is signed or not: they are negative, so
        // below 0x20, or else at least 0x7F.
        if (c < 0x20 || c >= 0x7F || c == '\\' || c == '"' || c == '\'') break;
        ++n;
    }
    return n;
}

std::string quoted(std::string_view utf8) { return quote(utf8, false); }

void append_quoted(std::string& out, std::string_view utf8) { append_quote(out, utf8, false); }

std::string path_form(std::string_view utf8) { return quote(utf8, true); }

}  // namespace tessaly::text
