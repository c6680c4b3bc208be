#pragma once
// The matched pairs of objects whose bytes differ (page_difference.hpp)
// compared further: where their bytes first differ, and the attributes of
// their views that differ (view_difference.hpp), so that a diff makes Python
// values of those alone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "resource/prp/page_difference.hpp"
#include "resource/prp/view_difference.hpp"

namespace tessaly::prp {

struct ObjectComparison {
    std::string name;  // the new key's name, decoded
    // The first offset where the bytes differ (the shorter one's length when one begins the other;
    // bytes outside their page count as none).
    std::size_t first_difference = 0;
    // The attributes of the views that differ (none for a class without a view); nullopt where the
    // views are not compared: a pair whose bytes differ only in the ids and locations of its keys,
    // whose bytes lie outside a page, or whose view fails to decode on a side.
    std::optional<std::vector<ValueDifference>> fields;
    // Where a side's view fails to decode, each side's error message (none where it decodes).
    struct DecodeErrors {
        std::optional<std::string> old_error;
        std::optional<std::string> new_error;
    };
    std::optional<DecodeErrors> errors;
    // Whether the caller is to decode the views after all: a side's decode logs a warning (view_logs;
    // a Python file modifier's that fails may have logged before), which the caller's decode keeps,
    // or a physical's shape is a hull or a mesh (view_has_shape_rows).
    bool left = false;
};

// Two versions of a page compared: their difference, and one comparison per differing pair, in its order.
struct PageComparison {
    PageDifference difference;
    std::vector<ObjectComparison> objects;
};

// Whether two versions of an object of a class, whose bytes read as differing only in the ids and
// locations of their keys, have views that differ all the same (keys compared by class and name): a
// value may lie where a key's id would read. False for a class without a view or a view that fails
// to decode on a side.
[[nodiscard]] bool views_differ(std::uint16_t class_type, io::Bytes a, io::Bytes b);

[[nodiscard]] PageComparison compare_page(const PrpPage& old_page, const PrpPage& new_page);

// The comparison of each pair (old, new), the pairs spread over every core: a page's differing
// objects are compared right after its matching, their bytes still at hand.
[[nodiscard]] std::vector<PageComparison> compare_pages(std::span<const PagePair> pairs);

// The comparison of each pair, handed to `take(i, comparison)` on the calling thread in pair order as
// soon as it and those before it are made: the caller takes each (making its Python objects, say)
// while the other cores compare the pairs after it, and compares pairs itself when the next one is
// not yet made. `take` returning false stops the handing and the comparing. The first exception a
// comparison or `take` throws is thrown again here once every thread has stopped.
void compare_pages_in_order(std::span<const PagePair> pairs,
                            const std::function<bool(std::size_t, const PageComparison&)>& take);

}  // namespace tessaly::prp
