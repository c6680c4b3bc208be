/*
 * Turns optional text, raw bytes, floats and keys into new Python objects, building the lists
 * through new_list with one callback per item.
 */
#include "python/views/values.hpp"

#include <cstring>

#include "python/key.hpp"
#include "util/byte_buffer.hpp"

namespace tessaly::py {

PyObject* new_optional_str(const std::optional<std::string>& text) {
    if (!text) Py_RETURN_NONE;
    return new_str(*text);
}

PyObject* new_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kReleaseGilBytes) {
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<Py_ssize_t>(bytes.size()));
    }
    // Python objects may be created only with the lock held, so the object is allocated at full
    // size first and filled afterwards.
    Ref out = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes.size())));
    if (!out) return nullptr;
    char* dst = PyBytes_AsString(out.get());
    if (!dst) return nullptr;
    // The new bytes object is no one else's yet: it is filled without the lock.
    without_gil([&] {
        // The destination pages are touched before the copy, also without the lock, so that other
        // Python threads can run during both steps.
        prefault({reinterpret_cast<std::uint8_t*>(dst), bytes.size()});
        std::memcpy(dst, bytes.data(), bytes.size());
    });
    return out.release();
}

PyObject* new_float_list(std::span<const float> values) {
    return new_list(values.size(), [&](std::size_t i) { return new_float(values[i]); });
}

PyObject* new_key_list(std::span<const Uoid> keys) {
    return new_list(keys.size(), [&](std::size_t i) { return new_key(keys[i]); });
}

PyObject* new_optional_key_list(std::span<const std::optional<Uoid>> keys) {
    return new_list(keys.size(), [&](std::size_t i) { return new_optional_key(keys[i]); });
}

}  // namespace tessaly::py
