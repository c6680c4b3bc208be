// Material: a material's layers, as keys and as names.

#include "resource/prp/objects/material.hpp"

#include <algorithm>

#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// The layer references in stored order, null ones kept; the names are those of the others.
using Layers = std::vector<std::optional<Uoid>>;

// Refers to the vector inside the view itself, so it stays valid only while self is alive; the
// getters below read it in place.
const Layers& layers_of(PyObject* self) { return record_of<Layers>(self); }

PyObject* get_layer_names(PyObject* self, void*) {
    return guard([&] {
        const Layers& layers = layers_of(self);
        // These string_views point into the view's own keys and are turned into Python strings
        // before the getter returns. Null references are skipped, so positions need not match
        // those in get_layers: stored layers a, null, b give two names here but three entries
        // there.
        std::vector<std::string_view> names;
        names.reserve(layers.size());
        for (const std::optional<Uoid>& layer : layers)
            if (layer) names.push_back(layer->name);
        return new_list(names.size(), [&](std::size_t i) { return new_str(names[i]); });
    });
}
PyObject* get_layers(PyObject* self, void*) {
    return guard([&] { return new_optional_key_list(layers_of(self)); });
}

// Material(N layers: ["a", "b"]), counting and showing the non-null layers with each name in the quoted form.
PyObject* repr(PyObject* self) {
    return guard([&] {
        const Layers& layers = layers_of(self);
        // Counted in a pass of its own because the number is written ahead of the names. It uses
        // the same test as the loop below, so the number and the names shown agree.
        const auto count =
            std::ranges::count_if(layers, [](const std::optional<Uoid>& layer) { return layer.has_value(); });
        ReprText repr;
        repr << "Material(" << count << " layers: [";
        // A flag and not the loop index decides on the comma, since the vector may start with null
        // entries: null, a, b must print a with no comma before it.
        bool first = true;
        for (const std::optional<Uoid>& layer : layers) {
            if (!layer) continue;
            if (!first) repr << ", ";
            first = false;
            repr.quoted(layer->name);
        }
        return (repr << "])").str();
    });
}

PyGetSetDef getters[] = {
    {"layer_names", get_layer_names, nullptr, nullptr, nullptr},
    {"key", get_self_key, nullptr, "The object's own key, or None for a null one.", nullptr},
    {"layers", get_layers, nullptr, "Layers in stored order; None for a null reference.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_exact<ViewOf<Layers>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

// The size given here and the type named in the dealloc slot must both be that of the
// ViewOf<Layers> which record_of reads; change them together. Without Py_TPFLAGS_BASETYPE, Python
// code cannot subclass the type.
PyType_Spec material_spec = {"tessaly.Material", sizeof(Boxed<ViewOf<Layers>>), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_material(const ViewSource& source) {
    // Only the layers vector is moved out of the parsed record; the rest of the record is dropped.
    return view_from(source, prp::parse_material(source.bytes), types().material,
                     [](prp::MaterialRecord&& record) { return std::move(record.layers); });
}

}  // namespace tessaly::py
