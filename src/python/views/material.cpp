// Material: the names of a material's layers.

#include "resource/prp/objects/material.hpp"

#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"
#include "util/text.hpp"

namespace tessaly::py {

namespace {

using LayerNames = std::vector<std::string>;

const LayerNames& names_of(PyObject* self) { return record_of<LayerNames>(self); }

PyObject* get_layer_names(PyObject* self, void*) {
    return guard([&] { return new_str_list(names_of(self)); });
}

// ["a", "b"] with each name in the quoted form.
std::string list_form(const LayerNames& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += text::quoted(names[i]);
    }
    return out + "]";
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const LayerNames& names = names_of(self);
        return new_str("Material(" + std::to_string(names.size()) + " layers: " + list_form(names) + ")");
    });
}

PyGetSetDef getters[] = {
    {"layer_names", get_layer_names, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ViewOf<LayerNames>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec material_spec = {"tessaly.Material", sizeof(Boxed<ViewOf<LayerNames>>), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_material(const ViewSource& source) {
    return view_from(source, prp::parse_material(source.bytes), types().material,
                     [](prp::MaterialRecord&& record) { return std::move(record.layer_names); });
}

}  // namespace tessaly::py
