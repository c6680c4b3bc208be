#pragma once
// The `object-changed` changes of `tessaly diff` that PrpFile._differences
// makes itself, when its caller hands it the classes of its changes: for a
// differing pair whose views' differing attributes the module found whole,
// a Change with its FieldChanges (or, where no attribute differs, its
// ByteChange), and for one whose view fails to decode on a side, its error, each made as the caller's own constructor
// makes it (the dataclass's attributes set as object.__setattr__ sets them, no __init__ run). Made in Python, those few
// objects cost most of a change found.

#include <cstddef>
#include <string>
#include <vector>

#include "python/binding.hpp"
#include "resource/prp/object_comparison.hpp"
#include "resource/prp/prp_page.hpp"
#include "resource/prp/view_difference.hpp"

namespace tessaly::py {

struct ChangeClasses {
    PyObject* change = nullptr;  // borrowed from the argument, which outlives the call
    PyObject* field = nullptr;
    PyObject* bytes = nullptr;
    std::vector<bool> left;  // by class type: the pairs the caller compares itself
};

// The classes from the argument (Change, FieldChange, ByteChange, class types left to the caller);
// false with TypeError set for anything else.
bool change_classes(PyObject* argument, ChangeClasses& out);

// The page's age and page names, as every change of it holds them (new references, or null on an error).
struct PageNames {
    Ref age;
    Ref page;
};
PageNames page_names(const prp::PrpPage& page);

// The change of the pair (old key, new key named `name`) whose views differ in `fields`, their bytes
// first at `first_difference`.
PyObject* new_object_change(const ChangeClasses& classes, const PageNames& names, const std::string& name,
                            const prp::ObjectKey& old_key, const prp::ObjectKey& new_key,
                            const std::vector<prp::ValueDifference>& fields, std::size_t first_difference);

// The change of a pair whose view fails to decode on a side: its error field (each side's message or
// None) and, where the old view fails, its byte change.
PyObject* new_error_change(const ChangeClasses& classes, const PageNames& names, const std::string& name,
                           const prp::ObjectKey& old_key, const prp::ObjectKey& new_key,
                           const prp::ObjectComparison::DecodeErrors& errors, std::size_t first_difference);

}  // namespace tessaly::py
