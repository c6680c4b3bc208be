// Layer: a layer's texture, colours, state flags, matrix, opacity and UV source.

#include "resource/prp/objects/layer.hpp"

#include "python/key.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"
#include "util/float_text.hpp"

namespace tessaly::py {

namespace {

const prp::LayerRecord& layer_of(PyObject* self) { return record_of<prp::LayerRecord>(self); }

template <auto Field>
PyObject* get_number(PyObject* self, void*) {
    return new_int(std::uint64_t{layer_of(self).*Field});
}

template <auto Field>
PyObject* get_color(PyObject* self, void*) {
    return guard([&] { return new_float_list(layer_of(self).*Field); });
}

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(layer_of(self).name); });
}
PyObject* get_texture_name(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const auto& texture = layer_of(self).texture;
        if (!texture) Py_RETURN_NONE;
        return new_str(texture->name);
    });
}
PyObject* get_texture(PyObject* self, void*) {
    return guard([&] { return new_optional_key(layer_of(self).texture); });
}
PyObject* get_underlay(PyObject* self, void*) {
    return guard([&] { return new_optional_key(layer_of(self).underlay); });
}
template <auto Field>
PyObject* get_float(PyObject* self, void*) {
    return new_float(layer_of(self).*Field);
}
// The sixteen values as stored, or None for a layer that stores none.
PyObject* get_matrix(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const auto& matrix = layer_of(self).matrix;
        if (!matrix) Py_RETURN_NONE;
        return new_float_list(*matrix);
    });
}
PyObject* get_opacity(PyObject* self, void*) { return new_float(layer_of(self).opacity); }

PyObject* repr(PyObject* self) {
    return guard([&] {
        const prp::LayerRecord& l = layer_of(self);
        ReprText repr;
        repr << "Layer('" << l.name << "', texture=";
        if (l.texture) {
            repr << "Some(";
            repr.quoted(l.texture->name);
            repr << ")";
        } else {
            repr << "None";
        }
        return (repr << ", opacity=" << text::fixed(l.opacity, 2) << ")").str();
    });
}

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"texture_name", get_texture_name, nullptr, nullptr, nullptr},
    {"blend_flags", get_number<&prp::LayerRecord::blend_flags>, nullptr, nullptr, nullptr},
    {"shade_flags", get_number<&prp::LayerRecord::shade_flags>, nullptr, nullptr, nullptr},
    {"misc_flags", get_number<&prp::LayerRecord::misc_flags>, nullptr, nullptr, nullptr},
    {"z_flags", get_number<&prp::LayerRecord::z_flags>, nullptr, nullptr, nullptr},
    {"uv_channel", get_number<&prp::LayerRecord::uv_channel>, nullptr, nullptr, nullptr},
    {"opacity", get_opacity, nullptr, nullptr, nullptr},
    {"preshade_color", get_color<&prp::LayerRecord::preshade_color>, nullptr, nullptr, nullptr},
    {"runtime_color", get_color<&prp::LayerRecord::runtime_color>, nullptr, nullptr, nullptr},
    {"ambient_color", get_color<&prp::LayerRecord::ambient_color>, nullptr, nullptr, nullptr},
    {"specular_color", get_color<&prp::LayerRecord::specular_color>, nullptr, nullptr, nullptr},
    {"key", get_self_key, nullptr, "The object's own key, or None for a null one.", nullptr},
    {"texture", get_texture, nullptr, "Texture, or None.", nullptr},
    {"matrix", get_matrix, nullptr, "The 16 stored matrix values, or None when none is stored.", nullptr},
    {"uv_source", get_number<&prp::LayerRecord::uv_source>, nullptr,
     "UV source word as stored; uv_channel is its low byte.", nullptr},
    {"clamp_flags", get_number<&prp::LayerRecord::clamp_flags>, nullptr, "Clamp flags (the second state word).",
     nullptr},
    {"underlay", get_underlay, nullptr, "The layer this one lies over, or None.", nullptr},
    {"lod_bias", get_float<&prp::LayerRecord::lod_bias>, nullptr, "LOD bias.", nullptr},
    {"specular_power", get_float<&prp::LayerRecord::specular_power>, nullptr, "Specular power.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ViewOf<prp::LayerRecord>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec layer_spec = {"tessaly.Layer", sizeof(Boxed<ViewOf<prp::LayerRecord>>), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_layer(const ViewSource& source) {
    return view_from(source, prp::parse_layer(source.bytes), types().layer, std::identity{});
}

}  // namespace tessaly::py
