#pragma once
// The matched pairs of objects whose bytes differ (page_difference.hpp)
// compared further, every pair on every core: where their bytes first
// differ, and the attributes of their views that differ (view_difference.hpp),
// so that a diff makes Python values of those alone.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "resource/prp/page_difference.hpp"
#include "resource/prp/view_difference.hpp"

namespace tessaly::prp {

struct ObjectComparison {
    // The first offset where the bytes differ (the shorter one's length when one begins the other;
    // bytes outside their page count as none).
    std::size_t first_difference = 0;
    // The attributes of the views that differ (none for a class without a view); nullopt where the
    // views are left to the caller: a pair whose bytes differ only in the ids and locations of its
    // keys, whose bytes lie outside a page, or whose view fails to decode on a side.
    std::optional<std::vector<ValueDifference>> fields;
    // Whether the caller is to decode the views after all: a side's decode logs a warning (view_logs),
    // which the caller's decode keeps, or a physical's shape is a hull or a mesh (view_has_shape_rows).
    bool left = false;
};

// For each pair of pages and its difference, one comparison per differing pair, in its order.
[[nodiscard]] std::vector<std::vector<ObjectComparison>> compare_objects(std::span<const PagePair> pairs,
                                                                         std::span<const PageDifference> differences);

}  // namespace tessaly::prp
