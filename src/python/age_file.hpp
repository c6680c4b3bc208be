#pragma once
// AgeFile and PageEntry: a parsed ".age" file and one of its pages.

#include "python/binding.hpp"

namespace tessaly::py {

PyTypeObject* create_age_file_type();
PyTypeObject* create_page_entry_type();

}  // namespace tessaly::py
