// SceneObject: the names a scene object refers to.

#include "resource/prp/objects/scene_object.hpp"

#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// Only the names are shown: the view keeps them as decoded.
using SceneObjectView = prp::SceneObjectNames;

const SceneObjectView& view_of(PyObject* self) { return record_of<SceneObjectView>(self); }

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(view_of(self).name); });
}
PyObject* get_draw_interface_names(PyObject* self, void*) {
    return guard([&] { return new_optional_str_list(view_of(self).draw_interface); });
}
PyObject* get_coord_interface_name(PyObject* self, void*) {
    return guard([&] { return new_optional_str(view_of(self).coordinate_interface); });
}
PyObject* get_modifier_names(PyObject* self, void*) {
    return guard([&] { return new_str_list(view_of(self).modifiers); });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const SceneObjectView& v = view_of(self);
        return new_str("SceneObject('" + v.name + "', " + std::to_string(v.draw_interface ? 1 : 0) + " drawables, " +
                       std::to_string(v.modifiers.size()) + " modifiers)");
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
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ViewOf<SceneObjectView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec scene_object_spec = {"tessaly.SceneObject", sizeof(Boxed<ViewOf<SceneObjectView>>), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_scene_object(const ViewSource& source) {
    return view_from(source, prp::parse_scene_object_names(source.bytes), types().scene_object,
                     [](prp::SceneObjectNames&& names) { return std::move(names); });
}

}  // namespace tessaly::py
