#pragma once
// A view's value (resource/prp/view_values.hpp) in the JSON form `tessaly show --json` gives it
// (tessaly_display.attributes.json_value of the value the view hands out): numbers and text as
// they are, a float that is not finite as its repr, bytes as their count, lists as lists, keys and
// nested records as dicts of their attributes in declaration order.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "python/binding.hpp"
#include "resource/prp/view_values.hpp"

namespace tessaly::py {

PyObject* new_value_json(const prp::ViewValue& value);

// A list of names as interned strings, and a dict of them all to None (which a record's JSON form
// copies at its size and fills).
struct InternedNames {
    std::vector<Ref> names;
    Ref blank;
};
// These names' InternedNames, made once per list (by its address) and kept for the process (never
// destroyed: the table would outlive the interpreter); null with the exception set.
const InternedNames* interned_names(std::span<const std::string_view> names);
// A class's name (a new reference), made once per class and kept as the names are.
PyObject* new_class_name(std::uint16_t class_type);

}  // namespace tessaly::py
