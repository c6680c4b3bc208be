#pragma once
// Read-only arrays of 4-byte items that a view owns, handed to Python as
// memoryviews without a copy: the memoryview's exporter keeps the owner, and
// with it the items, alive.

#include <cstddef>
#include <cstdint>

#include "python/binding.hpp"

namespace tessaly::py {

// A new read-only memoryview of `rows` x `columns` items at `items` (C order),
// of format "f" or "I"; `owner` keeps the items alive as long as it lives.
PyObject* new_stored_memoryview(PyObject* owner, const float* items, std::size_t rows, std::size_t columns);
PyObject* new_stored_memoryview(PyObject* owner, const std::uint32_t* items, std::size_t rows, std::size_t columns);

}  // namespace tessaly::py
