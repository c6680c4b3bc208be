// Classes registered on the module whose members are not built yet: instances
// carry no state, and only SdlFile may be constructed.

#include "python/bare_types.hpp"

#include <deque>
#include <string>

namespace tessaly::py {

PyTypeObject* create_bare_type(const char* name, const char* doc, bool constructible) {
    // PyType_FromSpec keeps pointers to the name: give it static lifetime.
    static std::deque<std::string> names;
    names.push_back(std::string("tessaly.") + name);
    std::array<PyType_Slot, 3> slots{};
    std::size_t n = 0;
    slots[n++] = {Py_tp_new, constructible ? reinterpret_cast<void*>(PyType_GenericNew)
                                           : reinterpret_cast<void*>(no_constructor)};
    if (doc) slots[n++] = {Py_tp_doc, const_cast<char*>(doc)};
    slots[n] = {0, nullptr};
    PyType_Spec spec = {names.back().c_str(), sizeof(PyObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
    return make_type(spec);
}

}  // namespace tessaly::py
