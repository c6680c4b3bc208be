#include "python/views/view_registry.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "core/class_index.hpp"
#include "core/class_prefix.hpp"
#include "python/key.hpp"

namespace tessaly::py {

namespace {

// The frame every view method shares: the class check, the range check, then
// the entry's decoder over the object's bytes alone.
PyObject* typed_view(PyObject* self, const ViewEntry& entry) {
    return guard([&]() -> PyObject* {
        const ObjectRef& ref = unbox<ObjectRef>(self);
        if (entry.required_class && ref.key->class_type != *entry.required_class) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", unsigned{ref.key->class_type});
            return raise_decode_error("Not a " + std::string(ClassIndex::class_name(*entry.required_class)) +
                                          " (class 0x" + hex + ")",
                                      std::nullopt);
        }
        auto bytes = ref.page->object_bytes(*ref.key);
        if (!bytes) return raise_page_error("Object data not found", ref.key->data_offset);
        return entry.decode(ViewSource{self, *bytes});
    });
}

template <std::size_t I>
PyObject* as_view(PyObject* self, PyObject*) {
    return typed_view(self, kViews[I]);
}

template <std::size_t... I>
constexpr std::array<PyMethodDef, sizeof...(I) + 1> make_methods(std::index_sequence<I...>) {
    return {{{kViews[I].method, as_view<I>, METH_NOARGS, kViews[I].doc}..., {nullptr, nullptr, 0, nullptr}}};
}

constinit std::array methods = make_methods(std::make_index_sequence<std::size(kViews)>());

}  // namespace

PyMethodDef* view_methods() { return methods.data(); }

PyObject* get_self_key(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        io::Reader in(view_head(self).bytes);
        Status prefix = skip_class_prefix(in);
        if (!prefix) return raise_redecode_failure(prefix.error());
        auto key = read_key_uoid(in);
        if (!key) return raise_redecode_failure(key.error());
        return new_optional_key(*key);
    });
}

PyObject* raise_redecode_failure(const Error& error) {
    return raise(internal_error_type(), "Checked object bytes no longer decode: " + error.message);
}

}  // namespace tessaly::py
