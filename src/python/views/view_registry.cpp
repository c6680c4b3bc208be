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
        return entry.decode(ViewSource{self, *bytes, entry.keeps});
    });
}

template <std::size_t I>
PyObject* as_view(PyObject* self, PyObject*) {
    return typed_view(self, kViews[I]);
}

// The view of the entry that lists the object's class, or None.
PyObject* view(PyObject* self, PyObject*) {
    const std::uint16_t class_type = unbox<ObjectRef>(self).key->class_type;
    for (const ViewEntry& entry : kViews) {
        for (std::uint16_t viewed : entry.view_classes) {
            if (viewed == class_type) return typed_view(self, entry);
        }
    }
    Py_RETURN_NONE;
}

template <std::size_t... I>
constexpr std::array<PyMethodDef, sizeof...(I) + 2> make_methods(std::index_sequence<I...>) {
    return {{{kViews[I].method, as_view<I>, METH_NOARGS, kViews[I].doc}...,
             {"view", view, METH_NOARGS,
              "view($self)\n--\n\nParse with the typed view of the object's class, or return None for a class "
              "without one."},
             {nullptr, nullptr, 0, nullptr}}};
}

constinit std::array methods = make_methods(std::make_index_sequence<std::size(kViews)>());

}  // namespace

ViewHead ViewHead::of(const ViewSource& source) {
    ViewHead head;
    switch (source.keeps) {
        case ViewKeeps::Page:
            head.object = Ref::borrow(source.object);
            head.bytes = source.bytes;
            break;
        case ViewKeeps::Copy:
            head.copy = ByteBuffer::copy_of(source.bytes);
            head.bytes = head.copy.bytes();
            break;
        case ViewKeeps::Nothing: break;
    }
    return head;
}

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
