/*
 * Creates the module's exception types and raises the two that carry an offset. The types live in
 * the shared types() table, which create_exception_types fills and the raise functions read, so it
 * must have succeeded before a decode or page error is raised. The internal error type is made on
 * demand and can be had earlier. The raise functions return null, which a wrapper can pass
 * straight on to the interpreter.
 */
#include "python/errors.hpp"

#include "python/module_types.hpp"

namespace tessaly::py {

namespace {

// A subclass of `base` whose instances read `offset` as None until one is set.
PyObject* new_error_type(const char* name, const char* doc, PyObject* base) {
    Ref attributes = Ref::steal(PyDict_New());
    // This dict becomes the class's namespace, so None is a class attribute that an instance's own
    // offset hides.
    if (!attributes || PyDict_SetItemString(attributes.get(), "offset", Py_None) != 0) return nullptr;
    return PyErr_NewExceptionWithDoc(name, doc, base, attributes.get());
}

// The instance carries its offset in its own attributes, so pickling keeps it.
PyObject* raise_with_offset(PyObject* type, std::string_view message, std::optional<std::uint64_t> offset) {
    Ref text = Ref::steal(new_str(message));
    if (!text) return nullptr;
    // The message is the only constructor argument, so str() of the exception shows it without the
    // offset.
    Ref error = Ref::steal(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
    if (!error) return nullptr;
    // Offset 0 is a real position and stays 0; only an absent offset becomes None.
    Ref at = offset ? Ref::steal(PyLong_FromUnsignedLongLong(*offset)) : Ref::borrow(Py_None);
    if (!at || PyObject_SetAttrString(error.get(), "offset", at.get()) != 0) return nullptr;
    PyErr_SetObject(type, error.get());
    return nullptr;
}

}  // namespace

PyObject* internal_error_type() {
    // Created on first use: the guard of module creation may need it before the others.
    PyObject*& type = types().internal_error;
    // After a failed creation the slot is still null, so the next call tries again.
    if (!type) {
        type =
            PyErr_NewExceptionWithDoc("tessaly.InternalError", "An unexpected internal failure of the tessaly module.",
                                      PyExc_BaseException, nullptr);
    }
    return type;
}

bool create_exception_types() {
    ModuleTypes& all = types();
    all.decode_error = new_error_type("tessaly.DecodeError",
                                      "An object's bytes do not decode into its typed view.\n\n"
                                      "offset is where the failing read started within the object's bytes, or None.",
                                      PyExc_ValueError);
    // Going on would call the interpreter with an exception already pending.
    if (!all.decode_error) return false;
    all.page_error = new_error_type("tessaly.PageError",
                                    "A page cannot be read or written.\n\n"
                                    "offset is where the failing read started within the page, or None.",
                                    PyExc_OSError);
    return all.page_error && internal_error_type();
}

PyObject* raise_decode_error(std::string_view message, std::optional<std::uint64_t> offset) {
    return raise_with_offset(types().decode_error, message, offset);
}

PyObject* raise_page_error(std::string_view message, std::optional<std::uint64_t> offset) {
    return raise_with_offset(types().page_error, message, offset);
}

PyObject* raise_decode_error(const Error& error) { return raise_decode_error(error.message, error.offset); }

PyObject* raise_page_error(const Error& error) { return raise_page_error(error.message, error.offset); }

}  // namespace tessaly::py
