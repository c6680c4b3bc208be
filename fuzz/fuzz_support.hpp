#pragma once
// Checks the fuzz targets share. A failed check prints what went wrong and
// aborts, so that libFuzzer keeps the input that did it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "io/reader.hpp"
#include "io/safe_string.hpp"
#include "util/error.hpp"

namespace tessaly::fuzz {

inline void check(bool ok, const char* what, std::source_location where = std::source_location::current()) {
    if (ok) return;
    std::fprintf(stderr, "%s:%u: %s\n", where.file_name(), static_cast<unsigned>(where.line()), what);
    std::abort();
}

// A decoder's failure says what failed and where its failing read started.
// That may lie past the end: some tables are stepped over unchecked and the
// next read fails where they end.
inline void check_decode_error(const Error& error) {
    check(!error.message.empty(), "error without a message");
    check(error.offset.has_value(), "decode error without an offset");
}

// Floats compared bit for bit, so that a NaN equals itself.
// The name whose length word lies at `name_at` in `bytes`, as a view decodes it; empty for 0 (a
// summary's mark of a null key).
inline std::string name_stored_at(std::span<const std::uint8_t> bytes, std::uint64_t name_at) {
    if (name_at == 0) return {};
    io::Reader in(bytes);
    in.seek(name_at);
    auto name = io::read_safe_string(in);
    check(name.has_value(), "a name does not decode where the summary found it");
    return name ? *name : std::string();
}

inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether the text holds a CR LF: without one, the text without CR LF is the text itself.
inline bool has_crlf(std::string_view text) { return text.find("\r\n") != std::string_view::npos; }

// The text with each CR LF turned into LF.
inline std::string without_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace tessaly::fuzz
