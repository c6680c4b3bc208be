#pragma once
// The checks of whole pages across a page set, as `tessaly check` reports them: a page whose
// header names another location than its own keys do, so that every key naming the page's
// objects finds no page of the set, or another one.

#include <cstdint>
#include <optional>
#include <vector>

#include "resource/prp/page_set.hpp"

namespace tessaly::prp {

struct LocationMismatch {
    std::uint32_t page = 0;  // its place in the set
    std::uint32_t header_location = 0;  // the sequence number its header names
    std::uint32_t key_location = 0;  // the one its keys name most often, the lowest of several as often
    std::uint32_t keys = 0;  // how many of its keys name key_location
};

// The mismatch of one page: some location its keys name more often than the header's.
std::optional<LocationMismatch> location_mismatch(const PrpPage& page, std::uint32_t page_index);

// Every page's, in page order.
std::vector<LocationMismatch> location_mismatches(const PageSet& set);

}  // namespace tessaly::prp
