#pragma once

#include <array>

#include "python/binding.hpp"

namespace tessaly::py {

// A registered class without members yet; `doc` may be nullptr.
PyTypeObject* create_bare_type(const char* name, const char* doc, bool constructible);

}  // namespace tessaly::py
