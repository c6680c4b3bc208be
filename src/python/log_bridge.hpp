#pragma once
// Routes the core's log records to Python's logging module.

#include "python/binding.hpp"

namespace tessaly::py {

// Installs the sink and gives the "tessaly" logger a NullHandler, so that
// nothing is printed unless the application configures logging. False with
// the exception set when logging cannot be imported.
bool install_log_bridge();

}  // namespace tessaly::py
