#include "util/lines.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "util/unicode.hpp"

namespace tessaly::text {
namespace {

// What a byte may begin: plain text, an ASCII space, or (the lead bytes C2,
// E1, E2, E3) one of the White_Space characters outside ASCII, which then has
// to be decoded. Continuation bytes never begin a character, so looking at
// every byte in turn finds the same characters as decoding would.
enum ByteClass : std::uint8_t { kText, kSpace, kMaybeSpace };

constexpr std::array<ByteClass, 256> kClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (const int b : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[static_cast<std::size_t>(b)] = kSpace;
    for (const int b : {0xC2, 0xE1, 0xE2, 0xE3}) classes[static_cast<std::size_t>(b)] = kMaybeSpace;
    return classes;
}();

ByteClass class_of(char c) { return kClasses[static_cast<std::uint8_t>(c)]; }

// The length of the whitespace character at `pos`, or 0 when the character
// there is not whitespace.
std::size_t space_at(std::string_view text, std::size_t pos) {
    switch (class_of(text[pos])) {
        case kSpace: return 1;
        case kText: return 0;
        case kMaybeSpace: break;
    }
    const unicode::Decoded d = unicode::decode_next(text, pos);
    return d.valid && unicode::is_white_space(d.code_point) ? d.length : 0;
}

// The offset of the first of eight bytes that is not a space, or 8.
std::size_t first_non_space(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t v = word ^ 0x2020202020202020u;  // spaces become zero bytes
    const std::uint64_t nonzero = (((v & kLow7) + kLow7) | v) & ~kLow7;
    return nonzero == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(nonzero)) / 8;
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
    // Runs of plain spaces, as in aligned columns, are passed eight bytes at a time.
    while (text.size() - pos >= 8) {
        const std::size_t n = first_non_space(text.data() + pos);
        pos += n;
        if (n < 8) break;
    }
    while (pos < text.size()) {
        const std::size_t n = space_at(text, pos);
        if (n == 0) break;
        pos += n;
    }
    return pos;
}

// The offset of the first of eight bytes that is below 0x21 or above 0x7F,
// or 8 when there is none. A byte below 0x21 borrows from the one after it,
// which may then be flagged falsely, but never from the one before it.
std::size_t first_unusual(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    const std::uint64_t flagged = ((word - 0x2121212121212121u) | word) & 0x8080808080808080u;
    return flagged == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(flagged)) / 8;
}

std::size_t skip_text(std::string_view text, std::size_t pos) {
    const std::size_t size = text.size();
    for (;;) {
        // Printable ASCII, nearly all of a token, is passed eight bytes at a time.
        while (size - pos >= 8) {
            const std::size_t n = first_unusual(text.data() + pos);
            pos += n;
            if (n < 8) break;
        }
        if (pos >= size) return size;
        const ByteClass c = class_of(text[pos]);
        if (c == kSpace || (c == kMaybeSpace && space_at(text, pos) != 0)) return pos;
        ++pos;
    }
}

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The start of the well-formed sequence that ends `text`, if there is one.
bool last_sequence(std::string_view text, std::size_t& start) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const std::size_t at = size - back;
        if (is_continuation(static_cast<std::uint8_t>(text[at]))) continue;
        const unicode::Decoded d = unicode::decode_next(text, at);
        if (!d.valid || d.length != back) return false;
        start = at;
        return true;
    }
    return false;
}

}  // namespace

bool Lines::next(std::string_view& line) {
    if (rest_.empty()) return false;
    const void* found = std::memchr(rest_.data(), '\n', rest_.size());
    if (!found) {
        line = rest_;
        rest_ = {};
        return true;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - rest_.data());
    line = rest_.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rest_.remove_prefix(end + 1);
    return true;
}

std::string_view trim_start(std::string_view text) { return text.substr(skip_space(text, 0)); }

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    while (!text.empty()) {
        const auto b = static_cast<std::uint8_t>(text.back());
        if (class_of(text.back()) == kSpace) {
            text.remove_suffix(1);
            continue;
        }
        // Every White_Space character outside ASCII ends in a continuation byte.
        std::size_t start = 0;
        if (!is_continuation(b) || !last_sequence(text, start) || space_at(text, start) == 0) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

bool Words::next(std::string_view& word) {
    const std::string_view rest = rest_;
    const std::size_t begin = skip_space(rest, 0);
    if (begin == rest.size()) {
        rest_ = {};
        return false;
    }
    const std::size_t end = skip_text(rest, begin);
    word = rest.substr(begin, end - begin);
    rest_ = rest.substr(end);
    return true;
}

std::size_t last_char_length(std::string_view text) {
    std::size_t start = 0;
    return last_sequence(text, start) ? text.size() - start : 1;
}

}  // namespace tessaly::text
