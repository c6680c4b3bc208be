// SceneObject: the names a scene object refers to.

#include "resource/prp/objects/scene_object.hpp"

#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// Only the names are shown; the view keeps nothing else of the record.
struct SceneObjectView {
    std::string name;
    std::vector<std::string> draw_interface_names;  // none or one
    std::optional<std::string> coord_interface_name;
    std::vector<std::string> modifier_names;  // null modifiers left out
};

SceneObjectView to_view(prp::SceneObjectRecord&& data) {
    SceneObjectView view;
    view.name = name_or_empty(data.self_key);
    if (data.draw_interface) view.draw_interface_names.push_back(std::move(data.draw_interface->name));
    if (data.coordinate_interface) view.coord_interface_name = std::move(data.coordinate_interface->name);
    view.modifier_names.reserve(data.modifiers.size());
    for (std::optional<Uoid>& modifier : data.modifiers) {
        if (modifier) view.modifier_names.push_back(std::move(modifier->name));
    }
    return view;
}

const SceneObjectView& view_of(PyObject* self) { return unbox<SceneObjectView>(self); }

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(view_of(self).name); });
}
PyObject* get_draw_interface_names(PyObject* self, void*) {
    return guard([&] { return new_str_list(view_of(self).draw_interface_names); });
}
PyObject* get_coord_interface_name(PyObject* self, void*) {
    return guard([&] { return new_optional_str(view_of(self).coord_interface_name); });
}
PyObject* get_modifier_names(PyObject* self, void*) {
    return guard([&] { return new_str_list(view_of(self).modifier_names); });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const SceneObjectView& v = view_of(self);
        return new_str("SceneObject('" + v.name + "', " + std::to_string(v.draw_interface_names.size()) +
                       " drawables, " + std::to_string(v.modifier_names.size()) + " modifiers)");
    });
}

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"draw_interface_names", get_draw_interface_names, nullptr, nullptr, nullptr},
    {"coord_interface_name", get_coord_interface_name, nullptr, nullptr, nullptr},
    {"modifier_names", get_modifier_names, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<SceneObjectView>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec scene_object_spec = {"tessaly.SceneObject", sizeof(Boxed<SceneObjectView>), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_scene_object(io::Bytes object) {
    return view_from(prp::parse_scene_object(object), types().scene_object, to_view);
}

}  // namespace tessaly::py
