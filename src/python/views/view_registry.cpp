#include "python/views/view_registry.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "core/class_index.hpp"
#include "python/pickling.hpp"

namespace tessaly::py {

namespace {

std::size_t entry_index(const ViewEntry& entry) { return static_cast<std::size_t>(&entry - kViews); }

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
        PyObject* view = entry.decode(*bytes);
        // The view pickles as this object and the entry's method.
        if (view) new (&source_at_end(view, *entry.type.spec)) Source{Ref::borrow(self), entry_index(entry)};
        return view;
    });
}

template <std::size_t I>
PyObject* as_view(PyObject* self, PyObject*) {
    return typed_view(self, kViews[I]);
}

// The as_* methods, then PrpObject's __reduce__.
template <std::size_t... I>
constexpr std::array<PyMethodDef, sizeof...(I) + 2> make_methods(std::index_sequence<I...>) {
    return {{{kViews[I].method, as_view<I>, METH_NOARGS, kViews[I].doc}...,
             {"__reduce__", reduce_object, METH_NOARGS, nullptr},
             {nullptr, nullptr, 0, nullptr}}};
}

constinit std::array methods = make_methods(std::make_index_sequence<std::size(kViews)>());

}  // namespace

PyMethodDef* view_methods() { return methods.data(); }

PyObject* reduce_view(PyObject* origin, std::size_t view) {
    if (!origin || view >= std::size(kViews)) return raise(PyExc_TypeError, "cannot pickle a view without its object");
    Ref method = Ref::steal(new_str(kViews[view].method));
    return reduce_to("_restore_view", {origin, method.get()});
}

// The view that the named as_* method makes of the object.
PyObject* restore_view(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"object", "method"};
        PyObject* values[2];
        if (!parse_args("_restore_view()", names, args, nargs, kwnames, values)) return nullptr;
        PyObject* object = instance_arg(values[0], types().prp_object, "object", "PrpObject");
        if (!object) return nullptr;
        auto method = text_arg(values[1], "method");
        if (!method) return nullptr;
        for (const ViewEntry& entry : kViews) {
            if (*method == entry.method) return typed_view(object, entry);
        }
        return raise(PyExc_ValueError, "no view method named '" + *method + "'");
    });
}

}  // namespace tessaly::py
