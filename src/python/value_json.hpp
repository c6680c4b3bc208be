#pragma once
// A view's value (resource/prp/view_values.hpp) in the JSON form `tessaly show --json` gives it
// (tessaly_display.attributes.json_value of the value the view hands out): numbers and text as
// they are, a float that is not finite as its repr, bytes as their count, lists as lists, keys and
// nested records as dicts of their attributes in declaration order.

#include "python/binding.hpp"
#include "resource/prp/view_values.hpp"

namespace tessaly::py {

PyObject* new_value_json(const prp::ViewValue& value);

}  // namespace tessaly::py
