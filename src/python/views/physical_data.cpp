// PhysicalData: a physical's name, material values, group, bounds kind and
// shape sizes; its own key, flags and placement; and its shape: the sizes of
// a sphere or box, the vertices and triangles of a hull or mesh. The shape's
// lists are the record's own, moved into the view, and Python reads them
// through memoryviews without a copy.

#include <string>
#include <variant>

#include "python/views/stored_array.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"
#include "resource/prp/objects/physical.hpp"
#include "util/float_text.hpp"

namespace tessaly::py {

namespace {

// Holds what Python can read of a physical object, flattened from the parsed record.
// decode_physical_data parses the bytes, to_view moves the result into this struct, and the
// getters then read it through view_of. The shape stays a variant, so getters that apply to one
// kind of shape test the alternative first and answer None or an empty array for the others. The
// vertex and index memoryviews point straight into the vectors held here, so those must not be
// resized or replaced once a view exists.
struct PhysicalView {
    std::string name;
    float mass, friction, restitution;
    prp::PhysGroup group;
    prp::PhysBoundsType bounds_type;
    std::uint64_t num_verts, num_faces;
    std::uint32_t flags32;
    std::uint16_t flags16;
    prp::Vec3 position;
    prp::Quat rotation;
    prp::PhysShapeData shape;
};

// The vertices read as rows of three floats with no gap between them.
static_assert(sizeof(prp::Vec3) == 3 * sizeof(float));

// The counts are taken first because the shape is moved out in the return statement. The
// initialisers match the fields of PhysicalView by position, so both must change together: mass,
// friction and restitution are all floats, and swapping two of them would still compile.
PhysicalView to_view(prp::PhysicalRecord&& p) {
    const std::uint64_t verts = prp::vertex_count(p.shape);
    const std::uint64_t faces = prp::face_count(p.shape);
    return PhysicalView{std::move(p.name), p.mass,        p.friction, p.restitution,
                        p.group,           p.bounds_type, verts,      faces,
                        p.flags32,         p.flags16,     p.position, p.rotation,
                        std::move(p.shape)};
}

const PhysicalView& view_of(PyObject* self) { return record_of<PhysicalView>(self); }

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(view_of(self).name); });
}
template <auto Field>
PyObject* get_float(PyObject* self, void*) {
    return new_float(view_of(self).*Field);
}
// Both counts are stored as 64-bit values already, so no widening is needed as it is for the
// flags.
template <auto Field>
PyObject* get_count(PyObject* self, void*) {
    return new_int(view_of(self).*Field);
}
PyObject* get_group(PyObject* self, void*) { return new_str(prp::group_name(view_of(self).group)); }
PyObject* get_bounds_type(PyObject* self, void*) { return new_str(prp::bounds_name(view_of(self).bounds_type)); }

PyObject* get_flags32(PyObject* self, void*) { return new_int(std::uint64_t{view_of(self).flags32}); }
PyObject* get_flags16(PyObject* self, void*) { return new_int(std::uint64_t{view_of(self).flags16}); }
PyObject* get_position(PyObject* self, void*) {
    return guard([&] { return new_float_list(view_of(self).position); });
}
PyObject* get_rotation(PyObject* self, void*) {
    return guard([&] {
        const prp::Quat& q = view_of(self).rotation;
        // Spelling out the components fixes the order Python sees as x, y, z, w, whatever the
        // member order of prp::Quat.
        const float xyzw[] = {q.x, q.y, q.z, q.w};
        return new_float_list(xyzw);
    });
}

// std::get_if yields null when the variant holds another alternative, which is how a box, hull or
// mesh comes to read as None.
PyObject* get_radius(PyObject* self, void*) {
    const auto* sphere = std::get_if<prp::SphereShape>(&view_of(self).shape);
    if (!sphere) Py_RETURN_NONE;
    return new_float(sphere->radius);
}
PyObject* get_extents(PyObject* self, void*) {
    const auto* box = std::get_if<prp::BoxShape>(&view_of(self).shape);
    if (!box) Py_RETURN_NONE;
    return guard([&] { return new_float_list(box->extents); });
}
PyObject* get_offset(PyObject* self, void*) {
    const prp::PhysShapeData& shape = view_of(self).shape;
    // Points into the view's own variant, not at a copy. The variant holds one alternative at a
    // time, so at most one of the two tests below sets it, and null at the end means the shape is
    // neither a sphere nor a box.
    const prp::Vec3* offset = nullptr;
    if (const auto* sphere = std::get_if<prp::SphereShape>(&shape)) offset = &sphere->offset;
    if (const auto* box = std::get_if<prp::BoxShape>(&shape)) offset = &box->offset;
    if (!offset) Py_RETURN_NONE;
    return guard([&] { return new_float_list(*offset); });
}

// Null means the shape has no vertex list; a hull or mesh without vertices gives a pointer to an
// empty vector instead. Callers have to handle both.
const std::vector<prp::Vec3>* vertices_of(const prp::PhysShapeData& shape) {
    if (const auto* hull = std::get_if<prp::HullShape>(&shape)) return &hull->vertices;
    if (const auto* mesh = std::get_if<prp::MeshShape>(&shape)) return &mesh->vertices;
    return nullptr;
}

// Gives one row of three floats per vertex, so a hull of 8 vertices has shape (8, 3) over 24
// floats. The data is not copied: the pointer leads into the vector owned by self, which is why
// self is handed over with it.
PyObject* get_vertices(PyObject* self, void*) {
    return guard([&] {
        const std::vector<prp::Vec3>* vertices = vertices_of(view_of(self).shape);
        // Calling front() on an empty vector is undefined, so that case joins the one without a
        // list. Both produce zero rows but keep the width of 3, so the shape stays
        // two-dimensional.
        if (!vertices || vertices->empty())
            return new_stored_memoryview(self, static_cast<const float*>(nullptr), 0, 3);
        return new_stored_memoryview(self, vertices->front().data(), vertices->size(), 3);
    });
}
// One row of three per triangle, as the record stores them.
PyObject* get_indices(PyObject* self, void*) {
    return guard([&] {
        const auto* mesh = std::get_if<prp::MeshShape>(&view_of(self).shape);
        // A hull ends up here too: it has vertices but no index list in its record.
        if (!mesh) return new_stored_memoryview(self, static_cast<const std::uint32_t*>(nullptr), 0, 3);
        // The indices lie in one flat list, so the row count is a third of its length: 12 indices
        // make 4 rows. No check for empty is needed, since data() may be called on an empty vector
        // and the row count is then 0.
        return new_stored_memoryview(self, mesh->indices.data(), mesh->indices.size() / 3, 3);
    });
}

// The vertex count printed is the one saved by to_view, so a shape with 8 vertices ends in "8
// verts)".
PyObject* repr(PyObject* self) {
    return guard([&] {
        const PhysicalView& v = view_of(self);
        return (ReprText() << "PhysicalData('" << v.name << "', mass=" << text::fixed(v.mass, 1)
                           << ", group=" << prp::group_name(v.group) << ", bounds=" << prp::bounds_name(v.bounds_type)
                           << ", " << v.num_verts << " verts)")
            .str();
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
    {"key", get_self_key, nullptr, "The physical's own key, or None when it is null.", nullptr},
    {"flags32", get_flags32, nullptr, "The stored 32-bit flags.", nullptr},
    {"flags16", get_flags16, nullptr, "The stored 16-bit flags.", nullptr},
    {"position", get_position, nullptr, "Position: [x, y, z].", nullptr},
    {"rotation", get_rotation, nullptr, "Rotation quaternion: [x, y, z, w]; an all-zero one reads as the identity.",
     nullptr},
    {"radius", get_radius, nullptr, "A sphere's radius, else None.", nullptr},
    {"extents", get_extents, nullptr, "A box's extents: [x, y, z], else None.", nullptr},
    {"offset", get_offset, nullptr, "A sphere's or box's offset: [x, y, z], else None.", nullptr},
    {"vertices", get_vertices, nullptr,
     "Hull or mesh vertices: a read-only float32 memoryview, shape (num_verts, 3); empty for other shapes.", nullptr},
    {"indices", get_indices, nullptr,
     "Mesh triangles as vertex indices: a read-only uint32 memoryview, shape (num_faces, 3); else empty.", nullptr},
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

// The size must cover the boxed PhysicalView, the same type the dealloc slot destroys. Without the
// base-type flag Python code cannot subclass it, and the immutable flag stops attributes being set
// on the type itself.
PyType_Spec physical_data_spec = {"tessaly.PhysicalData", sizeof(Boxed<ViewOf<PhysicalView>>), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

// Parsing may run without the GIL, so the lambda must touch no Python object. It finishes before
// view_from is entered, since it is one of its arguments, and to_view then shapes the record for
// the new view.
PyObject* decode_physical_data(const ViewSource& source) {
    // The object's bytes live in its page, which the calling PrpObject keeps alive.
    return view_from(source,
                     without_gil_if_large(source.bytes.size(), [&] { return prp::parse_physical(source.bytes); }),
                     types().physical_data, to_view);
}

}  // namespace tessaly::py
