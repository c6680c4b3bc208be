#pragma once
// Texts handed back to Python exactly as they came in. Text arguments arrive
// as UTF-8 in which lone surrogates keep their three-byte forms, and paths in
// the file system encoding, whose undecodable bytes stand for surrogate
// escapes; these decoders undo both, so names and paths taken from a caller's
// str come back as that same str.

#include <string_view>

#include "python/binding.hpp"

namespace tessaly::py {

// A new str from `bytes`: UTF-8 with lone surrogates allowed, or failing
// that, UTF-8 with each undecodable byte as its surrogate escape.
PyObject* exact_str(std::string_view bytes);

// Raises `type` with the outermost message of `error`, decoded by exact_str;
// returns nullptr.
PyObject* raise_exact(PyObject* type, const Error& error);

}  // namespace tessaly::py
