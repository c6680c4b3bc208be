#pragma once
// The command's new small files written on threads of the module's own: a private type, outside
// __all__ and the stubs.

#include "python/binding.hpp"

namespace tessaly::py {

// Adds tessaly._file_writer to the module.
bool add_file_writer(PyObject* module);

}  // namespace tessaly::py
