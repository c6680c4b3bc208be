#pragma once
// The module's type objects, created once at import, and the constructors of
// the classes that other classes hand out.

#include <memory>

#include "python/binding.hpp"
#include "resource/prp/page.hpp"

namespace tessaly::py {

using PageHandle = std::shared_ptr<const prp::PrpPage>;

// One object of a page: its key lives in the page, which the handle keeps alive.
struct ObjectRef {
    PageHandle page;
    const prp::ObjectKey* key;
};

struct ModuleTypes {
    PyTypeObject* prp_file = nullptr;
    PyTypeObject* prp_object = nullptr;
    PyTypeObject* page_header_info = nullptr;
    PyTypeObject* object_iterator = nullptr;
};

ModuleTypes& types();

PyTypeObject* create_prp_file_type();
PyTypeObject* create_prp_object_type();
PyTypeObject* create_page_header_info_type();
PyTypeObject* create_object_iterator_type();

PyObject* new_prp_object(const PageHandle& page, const prp::ObjectKey& key);
PyObject* new_object_iterator(const PageHandle& page);
PyObject* new_page_header_info(const prp::PageHeader& header);

}  // namespace tessaly::py
