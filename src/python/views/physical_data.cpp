// PhysicalData: a physical's name, material values, group, bounds kind and
// shape sizes; its own key, flags and placement; and its shape: the sizes of
// a sphere or box, the vertices and triangles of a hull or mesh. Python reads
// the shape's lists through memoryviews over the view's own vectors, without
// a copy.

#include <memory>
#include <string>
#include <variant>

#include "core/class_prefix.hpp"
#include "python/views/stored_array.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"
#include "resource/prp/objects/physical.hpp"

namespace tessaly::py {

namespace {

// as_physical checks the bytes with the summary reader, which steps over the
// shape's lists; the shape is decoded from them when an attribute first asks
// for it, and kept for the view's life (memoryviews point into it). The name
// is decoded when asked for from where the summary found it.
struct PhysicalView {
    prp::PhysicalSummary summary;
    std::unique_ptr<prp::PhysShapeData> shape;
};

// The vertices read as rows of three floats with no gap between them.
static_assert(sizeof(prp::Vec3) == 3 * sizeof(float));

PhysicalView& view_of(PyObject* self) { return unbox<ViewOf<PhysicalView>>(self).record; }
const prp::PhysicalSummary& summary_of(PyObject* self) { return view_of(self).summary; }

// The shape, decoded on the first call (with the interpreter lock released
// for a large object); nullptr with the exception set when the checked bytes
// do not decode again. Two threads may decode at once: the first to take the
// lock back keeps its shape, which no later call replaces.
const prp::PhysShapeData* shape_of(PyObject* self) {
    PhysicalView& view = view_of(self);
    if (view.shape) return view.shape.get();
    const io::Bytes bytes = view_head(self).bytes;
    auto record = without_gil_if_large(bytes.size(), [&] { return prp::parse_physical(bytes); });
    if (!record) return raise_redecode_failure(record.error()), nullptr;
    if (!view.shape) view.shape = std::make_unique<prp::PhysShapeData>(std::move(record->shape));
    return view.shape.get();
}

// A getter over the decoded shape.
template <auto Make>
PyObject* from_shape(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const prp::PhysShapeData* shape = shape_of(self);
        return shape ? Make(self, *shape) : nullptr;
    });
}

PyObject* get_name(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        auto name = stored_name_at(self, summary_of(self).name_at);
        return name ? new_str(*name) : nullptr;
    });
}
template <auto Field>
PyObject* get_float(PyObject* self, void*) {
    return new_float(summary_of(self).*Field);
}
template <auto Field>
PyObject* get_count(PyObject* self, void*) {
    return new_int(summary_of(self).*Field);
}
PyObject* get_group(PyObject* self, void*) { return new_str(prp::group_name(summary_of(self).group)); }
PyObject* get_bounds_type(PyObject* self, void*) { return new_str(prp::bounds_name(summary_of(self).bounds_type)); }

PyObject* get_flags32(PyObject* self, void*) { return new_int(std::uint64_t{summary_of(self).flags32}); }
PyObject* get_flags16(PyObject* self, void*) { return new_int(std::uint64_t{summary_of(self).flags16}); }
PyObject* get_position(PyObject* self, void*) {
    return guard([&] { return new_float_list(summary_of(self).position); });
}
PyObject* get_rotation(PyObject* self, void*) {
    return guard([&] {
        const prp::Quat& q = summary_of(self).rotation;
        const float xyzw[] = {q.x, q.y, q.z, q.w};
        return new_float_list(xyzw);
    });
}

PyObject* radius(PyObject*, const prp::PhysShapeData& shape) {
    const auto* sphere = std::get_if<prp::SphereShape>(&shape);
    if (!sphere) Py_RETURN_NONE;
    return new_float(sphere->radius);
}
PyObject* extents(PyObject*, const prp::PhysShapeData& shape) {
    const auto* box = std::get_if<prp::BoxShape>(&shape);
    if (!box) Py_RETURN_NONE;
    return new_float_list(box->extents);
}
PyObject* offset(PyObject*, const prp::PhysShapeData& shape) {
    const prp::Vec3* offset = nullptr;
    if (const auto* sphere = std::get_if<prp::SphereShape>(&shape)) offset = &sphere->offset;
    if (const auto* box = std::get_if<prp::BoxShape>(&shape)) offset = &box->offset;
    if (!offset) Py_RETURN_NONE;
    return new_float_list(*offset);
}

// Null means the shape has no vertex list; a hull or mesh without vertices gives a pointer to an
// empty vector instead. Callers have to handle both.
const std::vector<prp::Vec3>* vertices_of(const prp::PhysShapeData& shape) {
    if (const auto* hull = std::get_if<prp::HullShape>(&shape)) return &hull->vertices;
    if (const auto* mesh = std::get_if<prp::MeshShape>(&shape)) return &mesh->vertices;
    return nullptr;
}

PyObject* vertices(PyObject* self, const prp::PhysShapeData& shape) {
    const std::vector<prp::Vec3>* vertices = vertices_of(shape);
    if (!vertices || vertices->empty()) return new_stored_memoryview(self, static_cast<const float*>(nullptr), 0, 3);
    return new_stored_memoryview(self, vertices->front().data(), vertices->size(), 3);
}
// One row of three per triangle, as the record stores them.
PyObject* indices(PyObject* self, const prp::PhysShapeData& shape) {
    const auto* mesh = std::get_if<prp::MeshShape>(&shape);
    if (!mesh) return new_stored_memoryview(self, static_cast<const std::uint32_t*>(nullptr), 0, 3);
    return new_stored_memoryview(self, mesh->indices.data(), mesh->indices.size() / 3, 3);
}

PyObject* repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const prp::PhysicalSummary& s = summary_of(self);
        ReprText repr;
        repr << "PhysicalData('";
        if (!append_stored_name(repr, self, s.name_at)) return nullptr;
        repr << "', mass=";
        return (repr.fixed(s.mass, 1) << ", group=" << prp::group_name(s.group) << ", bounds="
                                      << prp::bounds_name(s.bounds_type) << ", " << s.vertex_count << " verts)")
            .str();
    });
}

using Summary = prp::PhysicalSummary;

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"mass", get_float<&Summary::mass>, nullptr, nullptr, nullptr},
    {"friction", get_float<&Summary::friction>, nullptr, nullptr, nullptr},
    {"restitution", get_float<&Summary::restitution>, nullptr, nullptr, nullptr},
    {"group", get_group, nullptr, nullptr, nullptr},
    {"bounds_type", get_bounds_type, nullptr, nullptr, nullptr},
    {"num_verts", get_count<&Summary::vertex_count>, nullptr, nullptr, nullptr},
    {"num_faces", get_count<&Summary::face_count>, nullptr, nullptr, nullptr},
    {"key", get_self_key, nullptr, "The physical's own key, or None when it is null.", nullptr},
    {"flags32", get_flags32, nullptr, "The stored 32-bit flags.", nullptr},
    {"flags16", get_flags16, nullptr, "The stored 16-bit flags.", nullptr},
    {"position", get_position, nullptr, "Position: [x, y, z].", nullptr},
    {"rotation", get_rotation, nullptr, "Rotation quaternion: [x, y, z, w]; an all-zero one reads as the identity.",
     nullptr},
    {"radius", from_shape<radius>, nullptr, "A sphere's radius, else None.", nullptr},
    {"extents", from_shape<extents>, nullptr, "A box's extents: [x, y, z], else None.", nullptr},
    {"offset", from_shape<offset>, nullptr, "A sphere's or box's offset: [x, y, z], else None.", nullptr},
    {"vertices", from_shape<vertices>, nullptr,
     "Hull or mesh vertices: a read-only float32 memoryview, shape (num_verts, 3); empty for other shapes.", nullptr},
    {"indices", from_shape<indices>, nullptr,
     "Mesh triangles as vertex indices: a read-only uint32 memoryview, shape (num_faces, 3); else empty.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_exact<ViewOf<PhysicalView>>)},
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

PyObject* decode_physical_data(const ViewSource& source) {
    // The summary steps over the shape's lists whatever their size, so it keeps the lock.
    return view_from(source, prp::parse_physical_summary(source.bytes), types().physical_data,
                     [](prp::PhysicalSummary&& summary) {
                         return PhysicalView{summary, nullptr};
                     });
}

}  // namespace tessaly::py
