/*
 * Finds pages whose keys name some other location more often than the header's own. Each page is
 * judged alone, by sorting the differing locations and measuring runs of equal values.
 */
#include "resource/prp/page_checks.hpp"

#include <algorithm>

namespace tessaly::prp {

std::optional<LocationMismatch> location_mismatch(const PrpPage& page, std::uint32_t page_index) {
    const std::uint32_t header = page.header().sequence_number;
    const auto& keys = page.keys();
    const auto at_header = static_cast<std::size_t>(std::ranges::count(keys, header, &ObjectKey::location_sequence));
    // No other location can be named more often than the header's (the usual case: all keys agree).
    if (2 * at_header >= keys.size()) return std::nullopt;
    std::vector<std::uint32_t> others;
    others.reserve(keys.size() - at_header);
    for (const ObjectKey& key : keys) {
        if (key.location_sequence != header) others.push_back(key.location_sequence);
    }
    std::ranges::sort(others);
    LocationMismatch found{page_index, header, 0, 0};
    for (std::size_t begin = 0; begin < others.size();) {
        std::size_t end = begin + 1;
        while (end < others.size() && others[end] == others[begin]) ++end;
        const auto count = static_cast<std::uint32_t>(end - begin);
        // The strict comparison keeps the earlier run on a tie, which after the sort is the lowest
        // location.
        if (count > found.keys) found = {page_index, header, others[begin], count};
        begin = end;
    }
    // Differing keys may be split among locations: of 10 keys with 4 at the header's and two
    // others at 3 each, the early return is passed, yet 3 <= 4 means no mismatch.
    if (found.keys <= at_header) return std::nullopt;
    return found;
}

std::vector<LocationMismatch> location_mismatches(const PageSet& set) {
    std::vector<LocationMismatch> out;
    for (std::size_t p = 0; p < set.pages().size(); ++p) {
        if (auto found = location_mismatch(*set.pages()[p], static_cast<std::uint32_t>(p))) out.push_back(*found);
    }
    return out;
}

}  // namespace tessaly::prp
