// The notebook pictures: calls into tessaly_display.notebook, which builds them in Python.

#include "python/notebook.hpp"

#include "python/binding.hpp"

namespace tessaly::py {

namespace {

PyObject* call_notebook(PyObject* self, const char* function) {
    return guard([&]() -> PyObject* {
        Ref module = Ref::steal(PyImport_ImportModule("tessaly_display.notebook"));
        if (!module) {
            // Without the package's Python side a notebook shows the plain repr.
            if (!PyErr_ExceptionMatches(PyExc_ImportError)) return nullptr;
            PyErr_Clear();
            Py_RETURN_NONE;
        }
        return PyObject_CallMethod(module.get(), function, "O", self);
    });
}

}  // namespace

PyObject* repr_html(PyObject* self, PyObject*) { return call_notebook(self, "repr_html"); }

PyObject* repr_png(PyObject* self, PyObject*) { return call_notebook(self, "repr_png"); }

}  // namespace tessaly::py
