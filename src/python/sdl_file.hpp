#pragma once
// SdlFile, SdlDescriptor and SdlVariable: the descriptor registry and the
// snapshots it hands out.

#include "python/binding.hpp"

namespace tessaly::py {

PyTypeObject* create_sdl_file_type();
PyTypeObject* create_sdl_descriptor_type();
PyTypeObject* create_sdl_variable_type();

}  // namespace tessaly::py
