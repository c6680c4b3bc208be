/*
 * Builds the module's exception classes, stores them in the shared types() record, and turns core
 * errors into raised Python exceptions. Class creation has to succeed before the raise functions
 * can be used, as they read their types from that record. Each raise function makes the message
 * str, passes it to new_instance, which adds offset, errno and note as asked, and hands the result
 * to raise_instance. A failure at any step travels down this chain as a null pointer, with the
 * Python exception of the failing call left set.
 */
#include "python/errors.hpp"

#include <cerrno>

#include "python/exact_text.hpp"
#include "python/module_types.hpp"

namespace tessaly::py {

namespace {

// A subclass of `bases` whose instances read `offset` as None until one is set.
PyObject* new_error_type(const char* name, const char* doc, PyObject* bases) {
    Ref attributes = Ref::steal(PyDict_New());
    // None sits on the class, so an instance whose offset was never set still answers the
    // attribute; setting one later writes to that instance alone.
    if (!attributes || PyDict_SetItemString(attributes.get(), "offset", Py_None) != 0) return nullptr;
    return PyErr_NewExceptionWithDoc(name, doc, bases, attributes.get());
}

// PageError joined with a built-in subclass of OSError.
PyObject* new_page_error_type(const char* name, const char* doc, PyObject* builtin) {
    // PageError comes first among the bases, so its attributes win the lookup, and it must already
    // exist in types(). The offset default is inherited from it, which is why no attribute dict is
    // passed below.
    Ref bases = Ref::steal(PyTuple_Pack(2, types().page_error, builtin));
    if (!bases) return nullptr;
    return PyErr_NewExceptionWithDoc(name, doc, bases.get(), nullptr);
}

// The built-in, or its PageError form, that matches a system error.
PyObject* os_error_type(int code, bool page) {
    const ModuleTypes& all = types();
    switch (code) {
        case ENOENT: return page ? all.page_not_found : PyExc_FileNotFoundError;
        case EACCES:
        case EPERM: return page ? all.page_permission : PyExc_PermissionError;
        case EISDIR: return page ? all.page_is_directory : PyExc_IsADirectoryError;
        // Code 0, an error with no system call behind it, also ends here, as does any errno not
        // listed.
        default: return page ? all.page_error : PyExc_OSError;
    }
}

// Sets errno, and keeps it in the instance's dict too: an OSError pickles as
// its arguments and that dict, whose items unpickling sets again.
bool set_errno(PyObject* error, int code) {
    Ref value = Ref::steal(PyLong_FromLong(code));
    if (!value || PyObject_SetAttrString(error, "errno", value.get()) != 0) return false;
    // Setting the attribute fills OSError's own errno field and not the dict, hence the second
    // store.
    Ref dict = Ref::steal(PyObject_GenericGetDict(error, nullptr));
    return dict && PyDict_SetItemString(dict.get(), "errno", value.get()) == 0;
}

bool add_note(PyObject* error, const std::string& note) {
    // The note can carry an inner error's message, so it is decoded by exact_str.
    Ref text = Ref::steal(exact_str(note));
    if (!text) return false;
    Ref done = Ref::steal(PyObject_CallMethod(error, "add_note", "O", text.get()));
    return static_cast<bool>(done);
}

// A new instance of `type` with `message` as its only argument; the offset when
// the type has one, errno and the note of `cause` when there is one.
PyObject* new_instance(PyObject* type, PyObject* message, std::optional<std::uint64_t> offset, bool has_offset,
                       const Error* cause) {
    // A null message means that making the str failed, so its exception is already set.
    if (!message) return nullptr;
    // With one argument, str() of an OSError is the message alone; passing errno as well would put
    // "[Errno 2]" before it.
    Ref error = Ref::steal(PyObject_CallFunctionObjArgs(type, message, nullptr));
    if (!error) return nullptr;
    if (has_offset) {
        Ref at = offset ? Ref::steal(PyLong_FromUnsignedLongLong(*offset)) : Ref::borrow(Py_None);
        if (!at || PyObject_SetAttrString(error.get(), "offset", at.get()) != 0) return nullptr;
    }
    if (cause) {
        // The errno comes from the innermost error, while message and offset were taken from the
        // outermost. With code 0, errno stays None.
        const int code = cause->innermost().system_code;
        if (code != 0 && !set_errno(error.get(), code)) return nullptr;
        const std::optional<std::string> note = note_of(*cause);
        if (note && !add_note(error.get(), *note)) return nullptr;
    }
    return error.release();
}

// Takes over the reference to `error`. PyErr_SetObject keeps a reference of its own, so releasing
// this one is right; for null, the exception already set stays as it is.
PyObject* raise_instance(PyObject* error) {
    const Ref owned = Ref::steal(error);
    if (owned) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(owned.get())), owned.get());
    return nullptr;
}

}  // namespace

PyObject* internal_error_type() {
    // Created on first use: the guard of module creation may need it before the others.
    PyObject*& type = types().internal_error;
    // A failed creation leaves the slot null, so the next call tries again.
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
    if (!all.decode_error) return false;
    all.page_error = new_error_type("tessaly.PageError",
                                    "A page cannot be read or written.\n\n"
                                    "offset is where the failing read started within the page, or None.",
                                    PyExc_OSError);
    // The three types below use page_error as a base, so it has to be stored before them.
    if (!all.page_error) return false;
    all.page_not_found =
        new_page_error_type("tessaly.PageNotFoundError", "A page file that does not exist.", PyExc_FileNotFoundError);
    if (!all.page_not_found) return false;
    all.page_permission = new_page_error_type("tessaly.PagePermissionError",
                                              "A page file that may not be read or written.", PyExc_PermissionError);
    if (!all.page_permission) return false;
    all.page_is_directory = new_page_error_type("tessaly.PageIsADirectoryError", "A page path that names a folder.",
                                                PyExc_IsADirectoryError);
    return all.page_is_directory && internal_error_type();
}

std::optional<std::string> note_of(const Error& error) {
    if (!error.cause) return std::nullopt;
    const Error& inner = error.innermost();
    switch (inner.system_code) {
        case ENOENT: return "no such file";
        case EACCES:
        case EPERM: return "permission denied";
        case EISDIR: return "is a directory";
        default: break;
    }
    // An offset is added only when no system call failed: message "short read" with offset 12
    // gives "short read at offset 12", while an unlisted errno gives the message alone.
    if (!inner.offset || inner.system_code != 0) return inner.message;
    return inner.message + " at offset " + std::to_string(*inner.offset);
}

PyObject* raise_decode_error(std::string_view message, std::optional<std::uint64_t> offset) {
    Ref text = Ref::steal(new_str(message));
    return raise_instance(new_instance(types().decode_error, text.get(), offset, true, nullptr));
}

PyObject* raise_page_error(std::string_view message, std::optional<std::uint64_t> offset) {
    Ref text = Ref::steal(new_str(message));
    return raise_instance(new_instance(types().page_error, text.get(), offset, true, nullptr));
}

PyObject* raise_decode_error(const Error& error) { return raise_decode_error(error.message, error.offset); }

PyObject* new_page_error(const Error& error) {
    Ref text = Ref::steal(new_str(error.message));
    // If the innermost code is ENOENT and the error has a cause, this gives a PageNotFoundError
    // with that errno and the note "no such file".
    return new_instance(os_error_type(error.innermost().system_code, true), text.get(), error.offset, true, &error);
}

PyObject* raise_page_error(const Error& error) { return raise_instance(new_page_error(error)); }

PyObject* raise_os_error(const Error& error) {
    Ref text = Ref::steal(exact_str(error.message));
    // The built-in types have no offset attribute, so none is set, even when `error` carries one.
    return raise_instance(new_instance(os_error_type(error.innermost().system_code, false), text.get(), std::nullopt,
                                       false, &error));
}

}  // namespace tessaly::py
