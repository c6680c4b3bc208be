#pragma once
// A view's attributes as plain values, in the order the view declares them,
// each as the view gives it to Python: a number, a float (widened from the
// stored single), text, bytes, a key, a list (an array as its rows) or a
// nested record (a parameter, a state, a command, a callback) with its own
// attributes. Two versions of an object so compare without Python
// (view_difference.hpp), and only the values that differ are made into
// Python values.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/uoid.hpp"
#include "io/reader.hpp"
#include "resource/prp/object_classes.hpp"
#include "util/error.hpp"

namespace tessaly::prp {

struct ViewValue;
using ViewValues = std::vector<ViewValue>;

// A record type's attribute names, in the order its Python type declares them.
struct RecordShape {
    std::span<const std::string_view> attributes;
};

struct ValueList {
    ViewValues items;
};

struct ValueRecord {
    const RecordShape* shape = nullptr;
    ViewValues attributes;  // one per shape->attributes
};

// None, a bool, an int, a float, text (UTF-8), bytes, a key, a list or a record.
struct ViewValue {
    std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<std::uint8_t>, Uoid, ValueList,
                 ValueRecord>
        value;
};

// The attributes of the object's view, as a record of the view's shape; fails exactly when
// PrpObject.view() does (without the warnings its decode logs).
[[nodiscard]] Result<ViewValue> view_values(ObjectView view, io::Bytes object);

// The decode PrpObject.view() runs over the object's bytes (the summary form where the view reads
// one), failing with its error (without the warnings it logs).
[[nodiscard]] Status view_decodes(ObjectView view, io::Bytes object);

// Whether PrpObject.view() of an object that decodes logs a warning: a Python file modifier with a
// parameter of a type the reader does not know.
[[nodiscard]] bool view_logs(ObjectView view, io::Bytes object);

// Whether the object's view is a physical whose shape is a hull or a mesh, whose vertices `tessaly
// diff` compares beyond the attributes.
[[nodiscard]] bool view_has_shape_rows(ObjectView view, io::Bytes object);

}  // namespace tessaly::prp
