#pragma once
// The module's exceptions. DecodeError (a ValueError) reports an object whose
// bytes do not decode into its typed view, PageError (an OSError) a page that
// cannot be read or written; both carry `offset`, where the failing read
// started, or None. A PageError of a failed system call is also the built-in
// that matches its errno (PageNotFoundError, PagePermissionError,
// PageIsADirectoryError). InternalError (a BaseException) reports what the
// module never expects; binding.hpp's guard raises it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/binding.hpp"

namespace tessaly::py {

// Creates the exception types into types(); false with the exception set.
bool create_exception_types();

// Raise with the outermost message of `error` and its offset; return nullptr.
// A page error also says why: the errno of a failed system call, and a note
// (PEP 678) with the cause the message leaves out (see note_of).
PyObject* raise_decode_error(const Error& error);
PyObject* raise_page_error(const Error& error);
PyObject* raise_decode_error(std::string_view message, std::optional<std::uint64_t> offset);
PyObject* raise_page_error(std::string_view message, std::optional<std::uint64_t> offset);

// The exception raise_page_error raises, as a new value.
PyObject* new_page_error(const Error& error);

// Raise an OSError with the outermost message of `error`, decoded by exact_str,
// as the built-in that matches its errno, with errno and the note set; return nullptr.
PyObject* raise_os_error(const Error& error);

// Why `error` happened, when its message does not say: a few words for the
// usual system errors ("no such file", "permission denied", "is a directory"),
// else the innermost cause's message and where its read started. None for an
// error without a cause.
std::optional<std::string> note_of(const Error& error);

}  // namespace tessaly::py
