#pragma once
// Two versions of a page side by side: their objects matched by class and
// name, those of one class and name by their place among them in stored
// order (exporters renumber object ids, so never by id), and each matched
// pair's bytes compared. What differs is all that a diff decodes further.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "resource/prp/key_differences.hpp"
#include "resource/prp/prp_page.hpp"

namespace tessaly::prp {

struct PageDifference {
    // Key indexes (old, new) of matched objects whose bytes or object ids
    // differ, or whose bytes lie outside their page on either side; in the
    // old page's key order.
    std::vector<std::pair<std::size_t, std::size_t>> differing;
    std::vector<std::size_t> removed;  // old keys with no match, in key order
    std::vector<std::size_t> added;  // new keys with no match, in key order
    // For each differing pair, its key differences (key_differences.hpp): the location pairs where
    // its bytes differ when they differ only in the ids and locations of their keys, else nullopt.
    std::vector<std::optional<std::vector<LocationPair>>> keys_only;

    friend bool operator==(const PageDifference&, const PageDifference&) = default;
};

[[nodiscard]] PageDifference page_difference(const PrpPage& old_page, const PrpPage& new_page);

// Two versions of a page, old and new.
using PagePair = std::pair<const PrpPage*, const PrpPage*>;

}  // namespace tessaly::prp
