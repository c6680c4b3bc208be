// PhysicalData: a physical's name, material values, group, bounds kind and
// shape sizes; placement, flags and coordinates stay behind in the record.

#include <string>

#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"
#include "resource/prp/objects/physical.hpp"
#include "util/float_text.hpp"

namespace tessaly::py {

namespace {

struct PhysicalView {
    std::string name;
    float mass, friction, restitution;
    prp::PhysGroup group;
    prp::PhysBoundsType bounds_type;
    std::uint64_t num_verts, num_faces;
};

PhysicalView to_view(prp::PhysicalRecord&& p) {
    const std::uint64_t verts = prp::vertex_count(p.shape);
    const std::uint64_t faces = prp::face_count(p.shape);
    return PhysicalView{std::move(p.name), p.mass, p.friction, p.restitution, p.group, p.bounds_type, verts, faces};
}

const PhysicalView& view_of(PyObject* self) { return record_of<PhysicalView>(self); }

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(view_of(self).name); });
}
template <auto Field>
PyObject* get_float(PyObject* self, void*) {
    return new_float(view_of(self).*Field);
}
template <auto Field>
PyObject* get_count(PyObject* self, void*) {
    return new_int(view_of(self).*Field);
}
PyObject* get_group(PyObject* self, void*) { return new_str(prp::group_name(view_of(self).group)); }
PyObject* get_bounds_type(PyObject* self, void*) { return new_str(prp::bounds_name(view_of(self).bounds_type)); }

PyObject* repr(PyObject* self) {
    return guard([&] {
        const PhysicalView& v = view_of(self);
        return new_str("PhysicalData('" + v.name + "', mass=" + text::fixed(v.mass, 1) +
                       ", group=" + std::string(prp::group_name(v.group)) + ", bounds=" +
                       std::string(prp::bounds_name(v.bounds_type)) + ", " + std::to_string(v.num_verts) + " verts)");
    });
}

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"mass", get_float<&PhysicalView::mass>, nullptr, nullptr, nullptr},
    {"friction", get_float<&PhysicalView::friction>, nullptr, nullptr, nullptr},
    {"restitution", get_float<&PhysicalView::restitution>, nullptr, nullptr, nullptr},
    {"group", get_group, nullptr, nullptr, nullptr},
    {"bounds_type", get_bounds_type, nullptr, nullptr, nullptr},
    {"num_verts", get_count<&PhysicalView::num_verts>, nullptr, nullptr, nullptr},
    {"num_faces", get_count<&PhysicalView::num_faces>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ViewOf<PhysicalView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec physical_data_spec = {"tessaly.PhysicalData", sizeof(Boxed<ViewOf<PhysicalView>>), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_physical_data(const ViewSource& source) {
    return view_from(source, prp::parse_physical(source.bytes), types().physical_data, to_view);
}

}  // namespace tessaly::py
