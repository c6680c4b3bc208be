#pragma once
// Python values built from the records the views own; each call builds a new
// object, so callers may hand out lists that Python code then changes.

#include <optional>
#include <span>
#include <string>

#include "core/uoid.hpp"
#include "python/binding.hpp"

namespace tessaly::py {

inline PyObject* new_float(double v) { return PyFloat_FromDouble(v); }
inline PyObject* new_float(float v) { return PyFloat_FromDouble(static_cast<double>(v)); }

// The text, or None when absent.
PyObject* new_optional_str(const std::optional<std::string>& text);
// A copy of the bytes; a large one is copied with the interpreter lock released.
PyObject* new_bytes(std::span<const std::uint8_t> bytes);
PyObject* new_float_list(std::span<const float> values);

// Lists of Keys in stored order; a null reference is None.
PyObject* new_key_list(std::span<const Uoid> keys);
PyObject* new_optional_key_list(std::span<const std::optional<Uoid>> keys);

}  // namespace tessaly::py
