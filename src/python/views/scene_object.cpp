// SceneObject: the keys a scene object refers to, and their names.

#include "resource/prp/objects/scene_object.hpp"

#include <memory>

#include "core/class_prefix.hpp"
#include "python/key.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// as_scene_object checks the bytes with the summary reader, which steps over
// every reference; the record is decoded from them when an attribute first
// asks for it, and kept. The name alone, which repr shows, is read without it
// from where the summary found it.
struct SceneObjectView {
    // Held from the start, so the repr's counts and the position of the name are at hand without
    // decoding the record.
    prp::SceneObjectSummary summary;
    std::unique_ptr<prp::SceneObjectRecord> record;  // held apart, keeping the view small
};

// Returns a mutable reference, unlike the accessors of the other views, because decoded_record
// stores its result in the view.
SceneObjectView& view_of(PyObject* self) { return unbox<ViewOf<SceneObjectView>>(self).record; }

// The record, decoded on the first call; nullptr with the exception set when
// the checked bytes do not decode again.
const prp::SceneObjectRecord* decoded_record(PyObject* self) {
    SceneObjectView& view = view_of(self);
    // A null pointer means not decoded yet. It is set only after a successful parse, so a failed
    // one leaves the view as it was and the next access tries again.
    if (!view.record) {
        auto record = prp::parse_scene_object(view_head(self).bytes);
        if (!record) return raise_redecode_failure(record.error()), nullptr;
        view.record = std::make_unique<prp::SceneObjectRecord>(std::move(*record));
    }
    // The view owns the record and does not replace it once set, so the pointer stays good for as
    // long as the Python object lives.
    return view.record.get();
}

// The self key's name, empty for a null self key; nullopt with the exception set.
std::optional<std::string> name_of(PyObject* self) {
    // Both routes must give the same answer, since which one runs depends only on whether some
    // other attribute has been read before. A null key is an empty string on either.
    if (const auto& record = view_of(self).record) return name_or_empty(record->self_key);
    return stored_name_at(self, view_of(self).summary.name_at);
}

// A getter over the decoded record.
template <auto Make>
PyObject* from_record(PyObject* self, void*) {
    // Make is a template argument, so each attribute gets a function of its own with the plain
    // getter signature, and the table needs no closure pointer. A null record means the exception
    // is already set, so nullptr is passed on as it is.
    return guard([&]() -> PyObject* {
        const prp::SceneObjectRecord* record = decoded_record(self);
        return record ? Make(*record) : nullptr;
    });
}

template <auto Field>
PyObject* optional_key(const prp::SceneObjectRecord& record) {
    return new_optional_key(record.*Field);
}
// Null references keep their place as None, so an index into this list is the stored index.
template <auto Field>
PyObject* key_list(const prp::SceneObjectRecord& record) {
    return new_optional_key_list(record.*Field);
}

PyObject* draw_interface_names(const prp::SceneObjectRecord& record) {
    // The list holds one name or none. The callback reads the optional without a test because it
    // runs only when the count is 1.
    return new_list(record.draw_interface ? 1 : 0, [&](std::size_t) { return new_str(record.draw_interface->name); });
}
PyObject* coord_interface_name(const prp::SceneObjectRecord& record) {
    if (!record.coordinate_interface) Py_RETURN_NONE;
    return new_str(record.coordinate_interface->name);
}
PyObject* modifier_names(const prp::SceneObjectRecord& record) {
    const auto& modifiers = record.modifiers;
    // The views point into the names held by the record, which outlives this call, so no text is
    // copied before the Python strings are made.
    std::vector<std::string_view> names;
    names.reserve(modifiers.size());
    // Null modifiers are dropped, so this list does not line up with the modifiers attribute: for
    // A, null, B it gives two names where modifiers gives three entries.
    for (const std::optional<Uoid>& modifier : modifiers)
        if (modifier) names.push_back(modifier->name);
    return new_list(names.size(), [&](std::size_t i) { return new_str(names[i]); });
}

PyObject* get_name(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        auto name = name_of(self);
        // A null self key gives an empty str, not None; nullptr is returned only when reading the
        // name failed.
        return name ? new_str(*name) : nullptr;
    });
}

PyObject* repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        // Printing an object does not cause its record to be decoded: the counts come from the
        // summary. An object named Lamp with a draw interface and two modifiers prints as
        // SceneObject('Lamp', 1 drawables, 2 modifiers).
        const SceneObjectView& view = view_of(self);
        const prp::SceneObjectSummary& s = view.summary;
        ReprText repr;
        repr << "SceneObject('";
        // If the record is already there its name is used; otherwise the name is decoded from the
        // bytes straight into the repr's buffer. On failure the half-written text is dropped and
        // the exception stands.
        if (view.record) {
            repr << name_or_empty(view.record->self_key);
        } else if (!append_stored_name(repr, self, s.name_at)) {
            return nullptr;
        }
        return (repr << "', " << (s.has_draw_interface ? 1 : 0) << " drawables, " << s.modifier_count << " modifiers)")
            .str();
    });
}

using Record = prp::SceneObjectRecord;

// The key row does not go through from_record: get_self_key reads the key from the start of the
// object's bytes, so asking for it leaves the record undecoded.
PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"draw_interface_names", from_record<draw_interface_names>, nullptr, nullptr, nullptr},
    {"coord_interface_name", from_record<coord_interface_name>, nullptr, nullptr, nullptr},
    {"modifier_names", from_record<modifier_names>, nullptr, nullptr, nullptr},
    {"key", get_self_key, nullptr, "The object's own key, or None for a null one.", nullptr},
    {"draw_interface", from_record<optional_key<&Record::draw_interface>>, nullptr, "Draw interface, or None.",
     nullptr},
    {"sim_interface", from_record<optional_key<&Record::simulation_interface>>, nullptr,
     "Simulation interface, or None.", nullptr},
    {"coord_interface", from_record<optional_key<&Record::coordinate_interface>>, nullptr,
     "Coordinate interface, or None.", nullptr},
    {"audio_interface", from_record<optional_key<&Record::audio_interface>>, nullptr, "Audio interface, or None.",
     nullptr},
    {"generic_interfaces", from_record<key_list<&Record::generic_interfaces>>, nullptr,
     "Generic interfaces in stored order; None for a null reference.", nullptr},
    {"modifiers", from_record<key_list<&Record::modifiers>>, nullptr,
     "Modifiers in stored order; None for a null reference.", nullptr},
    {"scene_node", from_record<optional_key<&Record::scene_node>>, nullptr,
     "The scene node the object belongs to, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_exact<ViewOf<SceneObjectView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec scene_object_spec = {"tessaly.SceneObject", sizeof(Boxed<ViewOf<SceneObjectView>>), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_scene_object(const ViewSource& source) {
    return view_from(source, prp::parse_scene_object_summary(source.bytes), types().scene_object,
                     [](prp::SceneObjectSummary&& summary) {
                         // The record starts out null, so making a view costs the summary check
                         // alone.
                         return SceneObjectView{summary, nullptr};
                     });
}

}  // namespace tessaly::py
