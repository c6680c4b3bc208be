#pragma once
// The command's batched file writes: private module functions, outside __all__ and the stubs.

#include "python/binding.hpp"

namespace tessaly::py {

extern PyMethodDef file_write_functions[];

}  // namespace tessaly::py
