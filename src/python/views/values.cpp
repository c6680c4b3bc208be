#include "python/views/values.hpp"

namespace tessaly::py {

namespace {

template <class T, class Convert>
PyObject* new_list(std::span<const T> items, Convert convert) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* item = convert(items[i]);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);  // steals `item`
    }
    return list.release();
}

}  // namespace

PyObject* new_optional_str(const std::optional<std::string>& text) {
    if (!text) Py_RETURN_NONE;
    return new_str(*text);
}

PyObject* new_bytes(std::span<const std::uint8_t> bytes) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<Py_ssize_t>(bytes.size()));
}

PyObject* new_str_list(std::span<const std::string> texts) {
    return new_list(texts, [](const std::string& text) { return new_str(text); });
}

PyObject* new_float_list(std::span<const float> values) {
    return new_list(values, [](float v) { return new_float(v); });
}

}  // namespace tessaly::py
