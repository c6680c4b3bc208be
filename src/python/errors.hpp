#pragma once
// The module's exceptions. DecodeError (a ValueError) reports an object whose
// bytes do not decode into its typed view, PageError (an OSError) a page that
// cannot be read or written; both carry `offset`, where the failing read
// started, or None. InternalError (a BaseException) reports what the module
// never expects; binding.hpp's guard raises it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "python/binding.hpp"

namespace tessaly::py {

// Creates the three types into types(); false with the exception set.
bool create_exception_types();

// Raise with the outermost message of `error` and its offset; return nullptr.
PyObject* raise_decode_error(const Error& error);
PyObject* raise_page_error(const Error& error);
PyObject* raise_decode_error(std::string_view message, std::optional<std::uint64_t> offset);
PyObject* raise_page_error(std::string_view message, std::optional<std::uint64_t> offset);

}  // namespace tessaly::py
