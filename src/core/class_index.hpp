#pragma once
// Class type id -> the engine's class name. A fixed table in static storage:
// lookups allocate nothing, so callers may ask once per object.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaly {

struct ClassIndex {
    static constexpr std::size_t kSize = 0x04A1;
    static constexpr std::string_view kUnknown = "Unknown";

    // The name of `class_type`; "Unknown" for unnamed ids and ids past the table.
    static std::string_view class_name(std::uint16_t class_type);
};

}  // namespace tessaly
