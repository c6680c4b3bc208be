#pragma once
// The attributes of two versions of a view that differ (view_values.hpp), by
// the rules `tessaly diff` compares Python values with: nested records
// attribute by attribute (`states[0].commands[2].receivers[0]`), lists by
// position (an item one side lacks is None), keys by class and name (never
// by id or location), numbers by value (a bool and an int of one value are
// equal, as in Python), floats by value (a NaN equals a NaN), anything else
// of another kind different as a whole.

#include <string>
#include <vector>

#include "resource/prp/view_values.hpp"

namespace tessaly::prp {

// One attribute that differs, by its path on the view, with a copy of its value on each side
// (None where a side lacks the item): the records compared need not outlive it.
struct ValueDifference {
    std::string path;
    ViewValue old_value;
    ViewValue new_value;
};

// The differences of two records of one shape, in declaration order; none when their shapes differ.
[[nodiscard]] std::vector<ValueDifference> value_differences(const ViewValue& old_view, const ViewValue& new_view);

}  // namespace tessaly::prp
