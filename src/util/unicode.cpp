/*
 * Decodes and encodes UTF-8 and answers questions about code points by binary search in constant
 * tables. Text functions step through their input with decode_next, look up each code point and,
 * when they build text, write it with append_utf8. The searches rely on the tables being sorted by
 * the field searched on, with ranges and runs that do not overlap. ASCII skips the tables in
 * folding, upper-casing and the printable test.
 */
#include "util/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

#include "util/unicode_tables.hpp"

namespace tessaly::unicode {
namespace {

bool in_ranges(std::span<const tables::Range> ranges, char32_t cp) {
    // First range that starts after cp; the one before it is the only candidate.
    const auto it = std::ranges::upper_bound(ranges, cp, {}, &tables::Range::first);
    return it != ranges.begin() && cp <= std::prev(it)->last;
}

const tables::SpecialUpper* find_special_upper(char32_t cp) {
    const std::span<const tables::SpecialUpper> special{tables::kSpecialUpper};
    const auto it = std::ranges::lower_bound(special, cp, {}, &tables::SpecialUpper::code_point);
    return it != special.end() && it->code_point == cp ? &*it : nullptr;
}

// The mapping of `cp` in `runs`, or `cp` when no run holds it.
char32_t mapped(std::span<const tables::CaseRun> runs, char32_t cp) {
    // As in in_ranges, only the last run starting at or before `cp` can hold it.
    const auto it = std::ranges::upper_bound(runs, cp, {}, &tables::CaseRun::first);
    if (it == runs.begin()) return cp;
    const tables::CaseRun& run = *std::prev(it);
    // A run may skip code points: one starting at 0x100 with step 2 holds 0x102 but not 0x101,
    // which is returned unchanged.
    if (cp > run.last || (cp - run.first) % run.step != 0) return cp;
    // Widened to a signed type so that a negative delta subtracts.
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.delta);
}

char32_t simple_upper(char32_t cp) { return mapped(tables::kUpperRuns, cp); }

}  // namespace

char32_t simple_fold(char32_t cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp;
    return mapped(tables::kFoldRuns, cp);
}

bool same_folded(std::string_view a, std::string_view b) {
    // Each text has its own position, because characters that fold alike can differ in encoded
    // length.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const Decoded x = decode_next(a, i);
        const Decoded y = decode_next(b, j);
        // An ill-formed sequence never equals a real U+FFFD, although both decode to that code
        // point: validity has to agree first, then the raw bytes are compared.
        const bool same = x.valid && y.valid ? simple_fold(x.code_point) == simple_fold(y.code_point)
                                             : !x.valid && !y.valid && a.substr(i, x.length) == b.substr(j, y.length);
        if (!same) return false;
        i += x.length;
        j += y.length;
    }
    // If one text ends first, it is only a prefix of the other and they differ.
    return i == a.size() && j == b.size();
}

bool is_printable(char32_t cp) {
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    return !in_ranges(tables::kNotPrintable, cp);
}

bool is_grapheme_extend(char32_t cp) { return in_ranges(tables::kGraphemeExtend, cp); }

bool is_white_space(char32_t cp) { return in_ranges(tables::kWhiteSpace, cp); }

void append_upper(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        return;
    }
    // The special mappings come first, as they can give several code points where a run gives just
    // one.
    if (const tables::SpecialUpper* special = find_special_upper(cp)) {
        for (const char32_t u : special->upper) {
            // A zero marks the end of a mapping shorter than the array.
            if (u == 0) break;
            append_utf8(out, u);
        }
        return;
    }
    append_utf8(out, simple_upper(cp));
}

std::string to_upper(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Decoded d = decode_next(utf8, pos);
        append_upper(out, d.code_point);
        pos += d.length;
    }
    return out;
}

Decoded decode_next(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return {static_cast<char32_t>(lead), 1, true};

    // Bounds of the second byte per lead byte exclude overlongs, surrogates and
    // values beyond U+10FFFF, so a sequence is rejected at the first byte that
    // cannot continue it, which is where its maximal subpart ends.
    std::size_t continuation = 0;
    // These bounds are narrowed for the second byte only; the loop widens them again for the bytes
    // after it.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    std::uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        cp = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        cp = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything above F4 cannot start a sequence and is
        // consumed alone.
        return {kReplacementCharacter, 1, false};
    }

    for (std::size_t i = 1; i <= continuation; ++i) {
        if (pos + i >= text.size()) return {kReplacementCharacter, i, false};
        const std::uint8_t b = byte(pos + i);
        // The offending byte is not consumed, so the next call starts on it: E2 41 gives length 1,
        // and 41 is then read as "A".
        if (b < low || b > high) return {kReplacementCharacter, i, false};
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {static_cast<char32_t>(cp), continuation + 1, true};
}

void append_utf8(std::string& out, char32_t cp) {
    // Replaced before the length is chosen, so the output is well-formed for any value.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
    const auto put = [&](std::uint32_t v) { out.push_back(static_cast<char>(v)); };
    const std::uint32_t v = cp;
    if (v < 0x80) {
        put(v);
    } else if (v < 0x800) {
        // U+00E9 becomes C3 A9: the upper bits, 3, go into the lead byte and the low six, 0x29,
        // into the second.
        put(0xC0 | (v >> 6));
        put(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        put(0xE0 | (v >> 12));
        put(0x80 | ((v >> 6) & 0x3F));
        put(0x80 | (v & 0x3F));
    } else {
        put(0xF0 | (v >> 18));
        put(0x80 | ((v >> 12) & 0x3F));
        put(0x80 | ((v >> 6) & 0x3F));
        put(0x80 | (v & 0x3F));
    }
}

}  // namespace tessaly::unicode
