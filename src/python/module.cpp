// Module entry: creates the module once per process, registers its classes and
// the function class_name in a fixed order, and mirrors that order in __all__.

#include "core/class_index.hpp"
#include "python/age_file.hpp"
#include "python/log_bridge.hpp"
#include "python/module_types.hpp"
#include "python/sdl_file.hpp"
#include "python/views/physical_data.hpp"
#include "python/views/views.hpp"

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

PyMethodDef functions[] = {
    {"class_name", as_method(class_name), METH_FASTCALL | METH_KEYWORDS,
     "class_name(class_type)\n--\n\nLookup class type names by ID."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tessaly", "tessaly Python module.", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Adds `type` to the module under its short name and to __all__.
bool add_type(PyObject* module, PyObject* all, const char* name, PyTypeObject* type) {
    if (!type) return false;
    Ref owned = Ref::steal(reinterpret_cast<PyObject*>(type));
    Ref text = Ref::steal(PyUnicode_FromString(name));
    return text && PyModule_AddObjectRef(module, name, owned.get()) == 0 && PyList_Append(all, text.get()) == 0;
}

// The registered classes, in the order of the module's __all__.
struct Registration {
    const char* name;
    PyTypeObject* (*create)();
};

const Registration classes[] = {
    {"PrpFile", create_prp_file_type},
    {"PrpObject", create_prp_object_type},
    {"PageHeaderInfo", create_page_header_info_type},
    {"SceneObject", create_scene_object_type},
    {"Mipmap", create_mipmap_type},
    {"Material", create_material_type},
    {"Layer", create_layer_type},
    {"PythonFileMod", create_python_file_mod_type},
    {"PythonParam", create_python_param_type},
    {"ResponderMod", create_responder_mod_type},
    {"PhysicalData", create_physical_data_type},
    {"SoundInfo", create_sound_info_type},
    {"AgeFile", create_age_file_type},
    {"PageEntry", create_page_entry_type},
    {"SdlFile", create_sdl_file_type},
    {"SdlDescriptor", create_sdl_descriptor_type},
    {"SdlVariable", create_sdl_variable_type},
};

PyObject* create_module() {
    Ref module = Ref::steal(PyModule_Create(&module_def));
    Ref all = Ref::steal(PyList_New(0));
    if (!module || !all) return nullptr;
    for (const Registration& r : classes) {
        if (!add_type(module.get(), all.get(), r.name, r.create())) return nullptr;
    }
    // Not registered on the module: its instances come only from iterating a page.
    if (!create_object_iterator_type()) return nullptr;

    if (PyModule_AddFunctions(module.get(), functions) != 0) return nullptr;
    Ref name = Ref::steal(PyUnicode_FromString("class_name"));
    if (!name || PyList_Append(all.get(), name.get()) != 0) return nullptr;
    if (PyModule_AddObjectRef(module.get(), "__all__", all.get()) != 0) return nullptr;
    if (!install_log_bridge()) return nullptr;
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
