#pragma once
// The ".age" reader: an age's settings and its page list, from lines of the
// form key = value. Content is never rejected: unknown lines are skipped and
// unreadable values take fixed fallbacks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace tessaly::age {

struct AgePageEntry {
    std::string name;
    std::uint32_t seq_suffix = 0;
    std::uint8_t flags = 0;

    bool operator==(const AgePageEntry&) const = default;
};

struct AgeDescription {
    std::string age_name;
    std::vector<AgePageEntry> pages;
    std::uint32_t start_date_time = 0;
    float day_length = 24.0f;
    std::int32_t max_capacity = -1;
    std::int32_t linger_time = -1;
    std::int32_t sequence_prefix = 0;
    std::uint32_t release_version = 0;

    [[nodiscard]] static AgeDescription parse(std::string_view age_name, std::string_view content);

    // Fails only when the file cannot be read as UTF-8 text.
    [[nodiscard]] static Result<AgeDescription> from_file(const std::string& path);

    // An ".age" text that parses back into this description under its age
    // name: every setting, then every page with its suffix and flags spelled out.
    [[nodiscard]] std::string to_text() const;
};

// The age name a path gives: the stem of its last component, or "unknown"
// when it has none.
std::string age_name_of_path(std::string_view path);

}  // namespace tessaly::age
