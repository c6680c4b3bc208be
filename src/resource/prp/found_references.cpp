/*
 * Builds the open-addressed location table and the per-byte ranges that the candidate scan tests
 * against, and finds where in an object's bytes that scan may start.
 */
#include "resource/prp/found_references.hpp"

#include <algorithm>

namespace tessaly::prp {

LocationFilter::LocationFilter(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& locations) {
    // At most half full: most places looked up name no location, and end at an empty slot.
    std::size_t size = 4;
    while (size < locations.size() * 2) size *= 2;
    slots_.resize(size);
    std::array<std::uint8_t, 4> high{};
    for (const auto& [location, value] : locations) {
        std::size_t at = slot_of(location, size);
        while (slots_[at].used && slots_[at].location != location) at = (at + 1) & (size - 1);
        if (slots_[at].used) continue;
        slots_[at] = {location, value, true};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(location >> (8 * i));
            // The first location sets both bounds, since the zeroed start would pin each minimum
            // at 0. Bytes 0x10 and 0x14 give low 0x10 and, below, span 4.
            low_[i] = count_ == 0 ? byte : std::min(low_[i], byte);
            high[i] = count_ == 0 ? byte : std::max(high[i], byte);
        }
        ++count_;
    }
    for (std::size_t i = 0; i < 4; ++i) span_[i] = static_cast<std::uint8_t>(high[i] - low_[i]);
}

std::optional<std::uint64_t> found_references_start(io::Bytes object) {
    // The seek past the class prefix needs both its bytes present.
    if (object.size() < 2) return std::nullopt;
    io::Reader in(object);
    in.seek(2);
    if (!skip_key_reference(in)) return std::nullopt;
    return in.position();
}

}  // namespace tessaly::prp
