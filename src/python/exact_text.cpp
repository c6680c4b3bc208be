/*
 * Turns UTF-8 bytes into a str without replacement characters, falling back from surrogatepass to
 * surrogateescape, for exception messages too.
 */
#include "python/exact_text.hpp"

namespace tessaly::py {

PyObject* exact_str(std::string_view bytes) {
    const auto size = static_cast<Py_ssize_t>(bytes.size());
    PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), size, "surrogatepass");
    // Other failures, such as running out of memory, are passed on, not retried.
    if (text || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return text;
    PyErr_Clear();
    return PyUnicode_DecodeUTF8(bytes.data(), size, "surrogateescape");
}

PyObject* raise_exact(PyObject* type, const Error& error) {
    Ref message = Ref::steal(exact_str(error.message));
    if (message) PyErr_SetObject(type, message.get());
    return nullptr;
}

}  // namespace tessaly::py
