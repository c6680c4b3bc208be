// SoundInfo: a sound emitter's name, buffer, volume, distances and playback bits.

#include "resource/prp/objects/sound.hpp"

#include "python/key.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

using SoundView = prp::SoundRecord;

// The parsed record serves as the view itself. All fields are decoded when the view is made, so
// the getters below read them from memory; only the key attribute goes back to the bytes.
const SoundView& sound_of(PyObject* self) { return record_of<SoundView>(self); }

// The buffer reference's name, empty when the reference is null.
std::string_view sound_file(const SoundView& s) {
    // The result points into the record and must not outlive it; both callers turn it into text at
    // once. A null buffer reads as an empty string here, while the buffer attribute gives None.
    return s.sound_buffer ? std::string_view(s.sound_buffer->name) : std::string_view();
}

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(sound_of(self).name); });
}
PyObject* get_sound_file(PyObject* self, void*) {
    return guard([&] { return new_str(sound_file(sound_of(self))); });
}
// The member pointer is a template argument, so one body serves several rows of the table; a new
// field of the same kind needs only a row.
template <auto Field>
PyObject* get_key(PyObject* self, void*) {
    return guard([&] { return new_optional_key(sound_of(self).*Field); });
}
template <auto Field>
PyObject* get_float(PyObject* self, void*) {
    // A float member widens to Python's double exactly, so a stored 0.1f shows as
    // 0.10000000149011612 and not as 0.1.
    return new_float(sound_of(self).*Field);
}
template <auto Field>
PyObject* get_bool(PyObject* self, void*) {
    return new_bool(sound_of(self).*Field);
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const SoundView& s = sound_of(self);
        ReprText repr;
        repr << "SoundInfo('" << s.name << "', file='" << sound_file(s) << "', vol=";
        // The volume is shortened to two decimals in the text only; the volume attribute keeps the
        // full value. A 3D sound named hum without a buffer, at volume 0.5, prints as
        // SoundInfo('hum', file='', vol=0.50, 3d=true).
        return (repr.fixed(s.volume, 2) << ", 3d=" << (s.is_3d ? "true" : "false") << ")").str();
    });
}

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"sound_file", get_sound_file, nullptr, nullptr, nullptr},
    {"volume", get_float<&SoundView::volume>, nullptr, nullptr, nullptr},
    {"is_3d", get_bool<&SoundView::is_3d>, nullptr, nullptr, nullptr},
    {"auto_start", get_bool<&SoundView::auto_start>, nullptr, nullptr, nullptr},
    {"looping", get_bool<&SoundView::looping>, nullptr, nullptr, nullptr},
    {"min_distance", get_float<&SoundView::min_distance>, nullptr, nullptr, nullptr},
    {"max_distance", get_float<&SoundView::max_distance>, nullptr, nullptr, nullptr},
    {"key", get_self_key, nullptr, "The object's own key, or None for a null one.", nullptr},
    {"buffer", get_key<&SoundView::sound_buffer>, nullptr, "Sound buffer, or None.", nullptr},
    {"first_reference", get_key<&SoundView::first_reference>, nullptr,
     "The reference stored before the buffer's, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_exact<ViewOf<SoundView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec sound_info_spec = {"tessaly.SoundInfo", sizeof(Boxed<ViewOf<SoundView>>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_sound_info(const ViewSource& source) {
    // std::identity stands where the other views pass a conversion, since the record needs no
    // change to become the view.
    return view_from(source, prp::parse_sound(source.bytes), types().sound_info, std::identity{});
}

}  // namespace tessaly::py
