// SoundInfo: a sound emitter's name, buffer, volume, distances and playback bits.

#include "resource/prp/objects/sound.hpp"

#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"
#include "util/float_text.hpp"

namespace tessaly::py {

namespace {

// The record without the reference name that Python does not see.
struct SoundView {
    std::string name;
    std::string sound_file;  // empty when the buffer reference is null
    float volume, min_distance, max_distance;
    bool is_3d, auto_start, looping;
};

SoundView to_view(prp::SoundRecord&& s) {
    return SoundView{std::move(s.name), std::move(s.sound_file).value_or(std::string()),
                     s.volume,          s.min_distance,
                     s.max_distance,    s.is_3d,
                     s.auto_start,      s.looping};
}

const SoundView& sound_of(PyObject* self) { return record_of<SoundView>(self); }

template <auto Field>
PyObject* get_text(PyObject* self, void*) {
    return guard([&] { return new_str(sound_of(self).*Field); });
}
template <auto Field>
PyObject* get_float(PyObject* self, void*) {
    return new_float(sound_of(self).*Field);
}
template <auto Field>
PyObject* get_bool(PyObject* self, void*) {
    return new_bool(sound_of(self).*Field);
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const SoundView& s = sound_of(self);
        return new_str("SoundInfo('" + s.name + "', file='" + s.sound_file + "', vol=" + text::fixed(s.volume, 2) +
                       ", 3d=" + (s.is_3d ? "true" : "false") + ")");
    });
}

PyGetSetDef getters[] = {
    {"name", get_text<&SoundView::name>, nullptr, nullptr, nullptr},
    {"sound_file", get_text<&SoundView::sound_file>, nullptr, nullptr, nullptr},
    {"volume", get_float<&SoundView::volume>, nullptr, nullptr, nullptr},
    {"is_3d", get_bool<&SoundView::is_3d>, nullptr, nullptr, nullptr},
    {"auto_start", get_bool<&SoundView::auto_start>, nullptr, nullptr, nullptr},
    {"looping", get_bool<&SoundView::looping>, nullptr, nullptr, nullptr},
    {"min_distance", get_float<&SoundView::min_distance>, nullptr, nullptr, nullptr},
    {"max_distance", get_float<&SoundView::max_distance>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ViewOf<SoundView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec sound_info_spec = {"tessaly.SoundInfo", sizeof(Boxed<ViewOf<SoundView>>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_sound_info(const ViewSource& source) {
    return view_from(source, prp::parse_sound(source.bytes), types().sound_info, to_view);
}

}  // namespace tessaly::py
