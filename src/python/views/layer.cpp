// Layer: a layer's texture, colours, state flags, matrix, opacity and UV source.

#include "resource/prp/objects/layer.hpp"

#include <memory>

#include "python/key.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// as_layer checks the bytes with the summary reader, which steps over the key
// references; the record is decoded from the view's bytes when an attribute
// first asks for it, and kept. The repr's names are decoded from where the
// summary found them.
struct LayerView {
    prp::LayerSummary summary;
    std::unique_ptr<prp::LayerRecord> record;  // held apart, keeping the view small
};

LayerView& view_of(PyObject* self) { return unbox<ViewOf<LayerView>>(self).record; }
const prp::LayerSummary& summary_of(PyObject* self) { return view_of(self).summary; }

// The record, decoded on the first call; nullptr with the exception set when
// the checked bytes do not decode again. The decode keeps the interpreter
// lock, so no other thread sets the record meanwhile.
const prp::LayerRecord* decoded_record(PyObject* self) {
    LayerView& view = view_of(self);
    if (!view.record) {
        auto record = prp::parse_layer(view_head(self).bytes);
        if (!record) return raise_redecode_failure(record.error()), nullptr;
        view.record = std::make_unique<prp::LayerRecord>(std::move(*record));
    }
    return view.record.get();
}

// A getter over the decoded record.
template <auto Make>
PyObject* from_record(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const prp::LayerRecord* record = decoded_record(self);
        return record ? Make(*record) : nullptr;
    });
}

template <auto Field>
PyObject* number(const prp::LayerRecord& layer) {
    return new_int(std::uint64_t{layer.*Field});
}
template <auto Field>
PyObject* color(const prp::LayerRecord& layer) {
    return new_float_list(layer.*Field);
}
template <auto Field>
PyObject* optional_key(const prp::LayerRecord& layer) {
    return new_optional_key(layer.*Field);
}
template <auto Field>
PyObject* real(const prp::LayerRecord& layer) {
    return new_float(layer.*Field);
}
// The sixteen values as stored, or None for a layer that stores none.
PyObject* matrix(const prp::LayerRecord& layer) {
    if (!layer.matrix) Py_RETURN_NONE;
    return new_float_list(*layer.matrix);
}

PyObject* get_name(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        auto name = stored_name_at(self, summary_of(self).name_at);
        return name ? new_str(*name) : nullptr;
    });
}
PyObject* get_texture_name(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const std::uint64_t at = summary_of(self).texture_name_at;
        if (at == 0) Py_RETURN_NONE;
        auto name = stored_name_at(self, at);
        return name ? new_str(*name) : nullptr;
    });
}
PyObject* get_opacity(PyObject* self, void*) { return new_float(summary_of(self).opacity); }

PyObject* repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const prp::LayerSummary& s = summary_of(self);
        ReprText repr;
        repr << "Layer('";
        if (!append_stored_name(repr, self, s.name_at)) return nullptr;
        repr << "', texture=";
        if (s.texture_name_at != 0) {
            repr << "Some(";
            if (!append_stored_name_quoted(repr, self, s.texture_name_at)) return nullptr;
            repr << ")";
        } else {
            repr << "None";
        }
        repr << ", opacity=";
        return (repr.fixed(s.opacity, 2) << ")").str();
    });
}

using Record = prp::LayerRecord;

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"texture_name", get_texture_name, nullptr, nullptr, nullptr},
    {"blend_flags", from_record<number<&Record::blend_flags>>, nullptr, nullptr, nullptr},
    {"shade_flags", from_record<number<&Record::shade_flags>>, nullptr, nullptr, nullptr},
    {"misc_flags", from_record<number<&Record::misc_flags>>, nullptr, nullptr, nullptr},
    {"z_flags", from_record<number<&Record::z_flags>>, nullptr, nullptr, nullptr},
    {"uv_channel", from_record<number<&Record::uv_channel>>, nullptr, nullptr, nullptr},
    {"opacity", get_opacity, nullptr, nullptr, nullptr},
    {"preshade_color", from_record<color<&Record::preshade_color>>, nullptr, nullptr, nullptr},
    {"runtime_color", from_record<color<&Record::runtime_color>>, nullptr, nullptr, nullptr},
    {"ambient_color", from_record<color<&Record::ambient_color>>, nullptr, nullptr, nullptr},
    {"specular_color", from_record<color<&Record::specular_color>>, nullptr, nullptr, nullptr},
    {"key", get_self_key, nullptr, "The object's own key, or None for a null one.", nullptr},
    {"texture", from_record<optional_key<&Record::texture>>, nullptr, "Texture, or None.", nullptr},
    {"matrix", from_record<matrix>, nullptr, "The 16 stored matrix values, or None when none is stored.", nullptr},
    {"uv_source", from_record<number<&Record::uv_source>>, nullptr,
     "UV source word as stored; uv_channel is its low byte.", nullptr},
    {"clamp_flags", from_record<number<&Record::clamp_flags>>, nullptr, "Clamp flags (the second state word).",
     nullptr},
    {"underlay", from_record<optional_key<&Record::underlay>>, nullptr, "The layer this one lies over, or None.",
     nullptr},
    {"lod_bias", from_record<real<&Record::lod_bias>>, nullptr, "LOD bias.", nullptr},
    {"specular_power", from_record<real<&Record::specular_power>>, nullptr, "Specular power.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_exact<ViewOf<LayerView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec layer_spec = {"tessaly.Layer", sizeof(Boxed<ViewOf<LayerView>>), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_layer(const ViewSource& source) {
    return view_from(source, prp::parse_layer_summary(source.bytes), types().layer, [](prp::LayerSummary&& summary) {
        return LayerView{summary, nullptr};
    });
}

}  // namespace tessaly::py
