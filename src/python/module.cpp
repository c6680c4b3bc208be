// Module entry: creates the module once per process, registers its classes and
// the function class_name in a fixed order, and mirrors that order in __all__.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/class_index.hpp"
#include "python/errors.hpp"
#include "python/file_writes.hpp"
#include "python/fork_hook.hpp"
#include "python/key.hpp"
#include "python/log_bridge.hpp"
#include "python/module_types.hpp"
#include "python/pickling.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

ModuleTypes& types() {
    static ModuleTypes all;
    return all;
}

namespace {

PyObject* class_name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"class_type"};
        PyObject* values[1];
        if (!parse_args("class_name()", names, args, nargs, kwnames, values)) return nullptr;
        auto class_type = u16_arg(values[0], "class_type");
        if (!class_type) return nullptr;
        return new_str(ClassIndex::class_name(*class_type));
    });
}

// The module's CLASS_NAMES: every named class, id to name in id order, as a
// read-only mapping; nullptr with an exception set on failure.
PyObject* new_class_names() {
    return guard([&]() -> PyObject* {
        Ref names = Ref::steal(PyDict_New());
        if (!names) return nullptr;
        for (std::size_t id = 0; id < ClassIndex::kSize; ++id) {
            const std::string_view name = ClassIndex::class_name(static_cast<std::uint16_t>(id));
            if (name == ClassIndex::kUnknown) continue;
            Ref key = Ref::steal(new_int(std::uint64_t{id}));
            Ref value = Ref::steal(new_str(name));
            if (!key || !value || PyDict_SetItem(names.get(), key.get(), value.get()) != 0) return nullptr;
        }
        return PyDictProxy_New(names.get());
    });
}

PyMethodDef functions[] = {
    {"class_name", as_method(class_name), METH_FASTCALL | METH_KEYWORDS,
     "class_name(class_type)\n--\n\nLookup class type names by ID."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tessaly", "tessaly Python module.", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Creates the class of `entry`, keeps it in types() (types live as long as the
// process) and adds it to the module under its short name and to __all__.
bool add_class(PyObject* module, PyObject* all, const TypeEntry& entry) {
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(entry.spec));
    if (!type) return false;
    types().*entry.slot = type;
    const std::string_view full_name = entry.spec->name;
    const std::string name(full_name.substr(full_name.rfind('.') + 1));
    Ref text = Ref::steal(PyUnicode_FromString(name.c_str()));
    return text && PyModule_AddObjectRef(module, name.c_str(), reinterpret_cast<PyObject*>(type)) == 0 &&
           PyList_Append(all, text.get()) == 0;
}

// The classes before and after the views, in the order of the module's __all__.
const TypeEntry leading_classes[] = {
    {&prp_file_spec, &ModuleTypes::prp_file},
    {&prp_object_spec, &ModuleTypes::prp_object},
    {&page_header_info_spec, &ModuleTypes::page_header_info},
};
const TypeEntry trailing_classes[] = {
    {&age_file_spec, &ModuleTypes::age_file},         {&page_entry_spec, &ModuleTypes::page_entry},
    {&sdl_file_spec, &ModuleTypes::sdl_file},         {&sdl_descriptor_spec, &ModuleTypes::sdl_descriptor},
    {&sdl_variable_spec, &ModuleTypes::sdl_variable},
};

// Classes that the views' records hand out: attributes of the module under
// their short names, not part of __all__.
const TypeEntry record_classes[] = {
    {&responder_state_spec, &ModuleTypes::responder_state},
    {&responder_command_spec, &ModuleTypes::responder_command},
    {&one_shot_callback_spec, &ModuleTypes::one_shot_callback},
};

// Sets of pages and their references: attributes of the module, not part of __all__.
const TypeEntry page_set_classes[] = {
    {&page_set_spec, &ModuleTypes::page_set},
    {&reference_spec, &ModuleTypes::reference},
    {&install_spec, &ModuleTypes::install},
};

bool add_attribute_class(PyObject* module, const TypeEntry& entry) {
    auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(entry.spec));
    if (!type) return false;
    types().*entry.slot = type;
    const std::string_view full_name = entry.spec->name;
    const std::string name(full_name.substr(full_name.rfind('.') + 1));
    return PyModule_AddObjectRef(module, name.c_str(), reinterpret_cast<PyObject*>(type)) == 0;
}

bool add_classes(PyObject* module, PyObject* all) {
    for (const TypeEntry& entry : leading_classes) {
        if (!add_class(module, all, entry)) return false;
    }
    for (const ViewEntry& view : kViews) {
        if (!add_class(module, all, view.type)) return false;
        if (view.value_type && !add_class(module, all, *view.value_type)) return false;
    }
    for (const TypeEntry& entry : trailing_classes) {
        if (!add_class(module, all, entry)) return false;
    }
    // Not registered on the module: its instances come only from iterating a page.
    types().object_iterator = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&object_iterator_spec));
    if (!types().object_iterator) return false;
    // Nor this one: its instances lend a page's bytes to pickle.
    types().page_bytes = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&page_bytes_spec));
    if (!types().page_bytes) return false;
    // Attributes of the module, not part of __all__.
    types().key = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&key_spec));
    if (!types().key || PyModule_AddObjectRef(module, "Key", reinterpret_cast<PyObject*>(types().key)) != 0) {
        return false;
    }
    for (const TypeEntry& entry : record_classes) {
        if (!add_attribute_class(module, entry)) return false;
    }
    for (const TypeEntry& entry : page_set_classes) {
        if (!add_attribute_class(module, entry)) return false;
    }
    types().stored_array = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&stored_array_spec));
    return types().stored_array != nullptr;
}

// The exceptions are attributes of the module but not part of __all__.
bool add_exceptions(PyObject* module) {
    if (!create_exception_types()) return false;
    const ModuleTypes& all = types();
    return PyModule_AddObjectRef(module, "DecodeError", all.decode_error) == 0 &&
           PyModule_AddObjectRef(module, "PageError", all.page_error) == 0 &&
           PyModule_AddObjectRef(module, "PageNotFoundError", all.page_not_found) == 0 &&
           PyModule_AddObjectRef(module, "PagePermissionError", all.page_permission) == 0 &&
           PyModule_AddObjectRef(module, "PageIsADirectoryError", all.page_is_directory) == 0 &&
           PyModule_AddObjectRef(module, "InternalError", all.internal_error) == 0;
}

PyObject* create_module() {
    Ref module = Ref::steal(PyModule_Create(&module_def));
    Ref all = Ref::steal(PyList_New(0));
    if (!module || !all) return nullptr;
    if (!add_classes(module.get(), all.get()) || !add_exceptions(module.get())) return nullptr;
    if (PyModule_AddFunctions(module.get(), functions) != 0) return nullptr;
    // The reconstructors that unpickling calls: attributes, not part of __all__.
    if (PyModule_AddFunctions(module.get(), restorers) != 0) return nullptr;
    // The command's file writer: private, not part of __all__.
    if (!add_file_writer(module.get())) return nullptr;
    types().module = module.get();
    Ref name = Ref::steal(PyUnicode_FromString("class_name"));
    if (!name || PyList_Append(all.get(), name.get()) != 0) return nullptr;
    if (PyModule_AddObjectRef(module.get(), "__all__", all.get()) != 0) return nullptr;
    if (PyModule_AddStringConstant(module.get(), "__version__", TESSALY_VERSION) != 0) return nullptr;
    // The class names, and which classes view() shows with which view: attributes, not part of __all__.
    Ref class_names = Ref::steal(new_class_names());
    if (!class_names || PyModule_AddObjectRef(module.get(), "CLASS_NAMES", class_names.get()) != 0) return nullptr;
    Ref view_classes = Ref::steal(new_view_classes());
    if (!view_classes || PyModule_AddObjectRef(module.get(), "VIEW_CLASSES", view_classes.get()) != 0) {
        return nullptr;
    }
    if (!install_log_bridge() || !register_fork_hook()) return nullptr;
    return module.release();
}

}  // namespace

}  // namespace tessaly::py

// Single-phase initialisation: Python calls this again when the module is
// imported anew (after removal from sys.modules); the first module object is
// returned then. Another interpreter is refused: the types belong to the first.
PyMODINIT_FUNC PyInit_tessaly() {
    return tessaly::py::guard([]() -> PyObject* {
        static PyObject* module = nullptr;
        static PyInterpreterState* owner = nullptr;
        PyInterpreterState* current = PyInterpreterState_Get();
        if (module) {
            if (current != owner) {
                PyErr_SetString(PyExc_ImportError, "tessaly does not support sub-interpreters");
                return nullptr;
            }
            return Py_NewRef(module);
        }
        module = tessaly::py::create_module();
        if (module) owner = current;
        return module ? Py_NewRef(module) : nullptr;
    });
}
