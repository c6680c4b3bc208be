#pragma once
// Every type object of the module, created once at import and kept here, and
// the constructors of the classes that other classes hand out.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/binding.hpp"
#include "resource/prp/prp_page.hpp"
#include "sdl/descriptor/sdl_manager.hpp"

namespace tessaly::py {

using PageHandle = std::shared_ptr<const prp::PrpPage>;

// One object of a page: `file` is the PrpFile it was listed from, which keeps
// the page alive (and which the object pickles with); the key lives in the page.
struct ObjectRef {
    const prp::PrpPage* page;
    const prp::ObjectKey* key;
    Ref file;
};

struct ModuleTypes {
    // Pages and their objects.
    PyTypeObject* prp_file = nullptr;
    PyTypeObject* prp_object = nullptr;
    PyTypeObject* page_header_info = nullptr;
    PyTypeObject* object_iterator = nullptr;
    PyTypeObject* page_bytes = nullptr;
    PyTypeObject* key = nullptr;
    // The typed views (see views/view_registry.hpp) and their value classes.
    PyTypeObject* scene_object = nullptr;
    PyTypeObject* mipmap = nullptr;
    PyTypeObject* material = nullptr;
    PyTypeObject* layer = nullptr;
    PyTypeObject* python_file_mod = nullptr;
    PyTypeObject* python_param = nullptr;
    PyTypeObject* responder_mod = nullptr;
    PyTypeObject* physical_data = nullptr;
    PyTypeObject* sound_info = nullptr;
    // Classes of the whole records of ResponderMod and PhysicalData: the
    // first three are module attributes outside __all__; the arrays behind
    // PhysicalData's vertices and indices are not on the module.
    PyTypeObject* responder_state = nullptr;
    PyTypeObject* responder_command = nullptr;
    PyTypeObject* one_shot_callback = nullptr;
    PyTypeObject* stored_array = nullptr;
    // Age descriptions and state descriptors.
    PyTypeObject* age_file = nullptr;
    PyTypeObject* page_entry = nullptr;
    // Sets of pages and the references between them (page_set.cpp).
    PyTypeObject* page_set = nullptr;
    PyTypeObject* reference = nullptr;
    PyTypeObject* install = nullptr;  // install.cpp
    PyTypeObject* sdl_file = nullptr;
    PyTypeObject* sdl_descriptor = nullptr;
    PyTypeObject* sdl_variable = nullptr;
    // Exceptions (see errors.hpp).
    PyObject* decode_error = nullptr;
    PyObject* page_error = nullptr;
    // PageError and the built-in FileNotFoundError, PermissionError, IsADirectoryError in one.
    PyObject* page_not_found = nullptr;
    PyObject* page_permission = nullptr;
    PyObject* page_is_directory = nullptr;
    PyObject* internal_error = nullptr;
    // The module itself, where reductions find the reconstructors (borrowed:
    // the module lives as long as the process).
    PyObject* module = nullptr;
};

ModuleTypes& types();

// A class of the module: its spec and where its type object is kept.
struct TypeEntry {
    PyType_Spec* spec;
    PyTypeObject* ModuleTypes::*slot;
};

// The specs of the classes outside the view registry, defined beside their methods.
extern PyType_Spec prp_file_spec;
extern PyType_Spec prp_object_spec;
extern PyType_Spec page_header_info_spec;
extern PyType_Spec object_iterator_spec;
extern PyType_Spec page_bytes_spec;
extern PyType_Spec age_file_spec;
extern PyType_Spec page_entry_spec;
extern PyType_Spec page_set_spec;
extern PyType_Spec reference_spec;
extern PyType_Spec install_spec;
extern PyType_Spec sdl_file_spec;
extern PyType_Spec sdl_descriptor_spec;
extern PyType_Spec sdl_variable_spec;

// `file` is a PrpFile and `key` one of its page's keys.
PyObject* new_prp_object(PyObject* file, const prp::ObjectKey& key);
PyObject* new_object_iterator(PyObject* file);
// PrpFile._differences (page_difference.cpp): the objects of two versions of pages that differ.
PyObject* prp_file_differences(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// PrpFile._views_differ (page_difference.cpp): whether a candidate move's views differ.
PyObject* prp_file_views_differ(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// PrpFile._attribute_differences (attribute_difference.cpp): the attributes of two views that differ.
PyObject* prp_file_attribute_differences(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// The class filter of find (PrpFile's and PageSet's): none, a class type ID or
// a class name; nullopt with the exception set for any other argument.
std::optional<std::function<bool(std::uint16_t)>> class_filter(PyObject* value);
PyObject* new_page_header_info(const prp::PrpPage& page);

// SdlFile (sdl_file.cpp): a new one holding `manager`, and the texts its
// registry was loaded from (SdlManager::sources), read under the registry's lock.
PyObject* new_sdl_file(sdl::SdlManager manager);
std::vector<std::shared_ptr<const std::string>> sdl_file_sources(PyObject* self);

}  // namespace tessaly::py
