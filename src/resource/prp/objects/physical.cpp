/*
 * Decodes a collision body either into a full record with its shape or into a summary that holds
 * only the shape's counts. Both forms run the same read_body and read_placement templates, so they
 * consume the same bytes in the same order up to the shape. The body has to come first, because
 * the bounds type it yields selects how the shape at the end is laid out. Small lookups then turn
 * bounds and groups into names and count a shape's vertices and faces.
 */
#include "resource/prp/objects/physical.hpp"

#include <optional>
#include <string>

#include "core/synched_object.hpp"
#include "core/uoid.hpp"
#include "resource/prp/objects/message.hpp"

namespace tessaly::prp {

namespace {

// flags16 of exactly this value puts the body in Max whatever its group byte says.
constexpr std::uint16_t kGroupOverrideFlags = 0x0080;
// Read in full, so that a malformed one fails the decode, and then dropped.
constexpr int kReferencesBeforePlacement = 4;

// Floats in runs, one bounds check each: a run fails where its floats read one by one would.
TESSALY_INLINE Result<Vec3> read_vec3(io::Reader& in) {
    Vec3 v;
    TRY_VOID(in.read_f32s(v));
    return v;
}

// Proxy and Explicit share the mesh layout. Box and Sphere would map to Mesh too, but both callers
// ask only after read_small_shape has found neither.
MeshChoice mesh_choice(PhysBoundsType bounds) {
    return bounds == PhysBoundsType::Hull ? MeshChoice::Hull : MeshChoice::Mesh;
}

// A sphere or a box, or nothing for the shapes stored as meshes.
TESSALY_INLINE Result<std::optional<PhysShapeData>> read_small_shape(io::Reader& in, PhysBoundsType bounds) {
    if (bounds == PhysBoundsType::Box) {
        TRY(extents, read_vec3(in));
        TRY(offset, read_vec3(in));
        return BoxShape{extents, offset};
    }
    if (bounds == PhysBoundsType::Sphere) {
        TRY(radius, in.read_f32());
        TRY(offset, read_vec3(in));
        return SphereShape{radius, offset};
    }
    // An empty optional is a success that consumed nothing, so the cursor still stands at the
    // start of the mesh data for the caller to read.
    return std::nullopt;
}

Result<PhysShapeData> read_shape(io::Reader& in, PhysBoundsType bounds) {
    TRY(small, read_small_shape(in, bounds));
    if (small) return *small;
    return read_mesh_shape(in, mesh_choice(bounds));
}

TESSALY_INLINE Status read_shape_counts(io::Reader& in, PhysicalSummary& physical) {
    TRY(small, read_small_shape(in, physical.bounds_type));
    // A sphere or box has been read past by now, and both counts keep their default of 0.
    if (small) return {};
    TRY(lists, locate_mesh_shape(in, mesh_choice(physical.bounds_type)));
    physical.vertex_count = lists.vertex_count();
    physical.face_count = lists.face_count();
    return {};
}

// Mass to flags16, and the group and bounds they decide; into a record or a summary.
template <class Physical>
TESSALY_INLINE Status read_body(io::Reader& in, Physical& physical) {
    float mass_friction_restitution[3];
    TRY_VOID(in.read_f32s(mass_friction_restitution));
    const auto [mass, friction, restitution] = mass_friction_restitution;
    // Remembered here because the bounds byte is judged only after the fields behind it have been
    // read.
    const std::uint64_t bounds_at = in.position();
    TRY(bounds_byte, in.read_u8());
    TRY(group_byte, in.read_u8());
    TRY(flags32, in.read_u32());
    TRY(flags16, in.read_u16());
    physical.mass = mass;
    physical.friction = friction;
    physical.restitution = restitution;
    physical.flags32 = flags32;
    physical.flags16 = flags16;
    // The whole word must match: with group byte 3, flags16 of 0x0080 gives Max, while 0x0081
    // leaves the group at Avatar.
    physical.group = flags16 == kGroupOverrideFlags ? PhysGroup::Max : read_phys_group(group_byte);
    // Checked last, so an object with a bad bounds byte that also ends inside the flags fails with
    // the read error, not with this one. Moving the check up would change which error is reported.
    TRY(bounds, read_phys_bounds(bounds_byte, bounds_at));
    physical.bounds_type = bounds;
    return {};
}

template <class Physical>
TESSALY_INLINE Status read_placement(io::Reader& in, Physical& physical) {
    TRY_VOID(skip_key_references(in, kReferencesBeforePlacement));
    TRY(position, read_vec3(in));
    TRY(rotation, read_quat(in));
    physical.position = position;
    physical.rotation = rotation;
    // The shape starts right after this vector, so it has to be stepped over even though its words
    // are not used.
    return skip_bit_vector(in);
}

}  // namespace

Result<PhysicalRecord> read_physical(io::Reader& in) {
    PhysicalRecord physical;
    TRY_VOID(read_synched_start_name(in, ClassPrefix::Skip, physical.name));
    TRY_VOID(read_body(in, physical));
    TRY_VOID(read_placement(in, physical));
    // Relies on the bounds_type that read_body stored; the shape data itself is not asked which
    // kind it is.
    TRY(shape, read_shape(in, physical.bounds_type));
    physical.shape = std::move(shape);
    return physical;
}

Result<PhysicalSummary> read_physical_summary(io::Reader& in) {
    PhysicalSummary physical;
    // Keeps the name's position and no text, so a caller needs the same object bytes to get the
    // name.
    TRY(name_at, skip_synched_start_name_at(in, ClassPrefix::Skip));
    physical.name_at = name_at;
    TRY_VOID(read_body(in, physical));
    TRY_VOID(read_placement(in, physical));
    TRY_VOID(read_shape_counts(in, physical));
    return physical;
}

// Bytes left over after the shape are neither read nor reported.
Result<PhysicalRecord> parse_physical(io::Bytes object) {
    io::Reader in(object);
    return read_physical(in);
}

Result<PhysicalSummary> parse_physical_summary(io::Bytes object) {
    io::Reader in(object);
    return read_physical_summary(in);
}

Result<PhysBoundsType> read_phys_bounds(std::uint8_t byte, std::uint64_t at) {
    // The range test comes before the cast, so a successful result is one of the five named
    // enumerators.
    if (byte < 1 || byte > 5) return fail_at(at, "Unknown bounds type: " + std::to_string(byte));
    return static_cast<PhysBoundsType>(byte);
}

// An unknown group is tolerated where an unknown bounds type fails, since no later read depends on
// the group.
PhysGroup read_phys_group(std::uint8_t byte) { return byte <= 7 ? static_cast<PhysGroup>(byte) : PhysGroup::Max; }

std::string_view bounds_name(PhysBoundsType bounds) {
    switch (bounds) {
        case PhysBoundsType::Box: return "Box";
        case PhysBoundsType::Sphere: return "Sphere";
        case PhysBoundsType::Hull: return "Hull";
        case PhysBoundsType::Proxy: return "Proxy";
        case PhysBoundsType::Explicit: return "Explicit";
    }
    // Reached only by a value that was cast from outside the enumerators.
    return "Unknown";
}

std::string_view group_name(PhysGroup group) {
    switch (group) {
        case PhysGroup::Static: return "Static";
        case PhysGroup::AvatarBlocker: return "AvatarBlocker";
        case PhysGroup::DynamicBlocker: return "DynamicBlocker";
        case PhysGroup::Avatar: return "Avatar";
        case PhysGroup::Dynamic: return "Dynamic";
        case PhysGroup::Detector: return "Detector";
        case PhysGroup::LOSOnly: return "LOSOnly";
        case PhysGroup::ExcludeRegion: return "ExcludeRegion";
        case PhysGroup::Max: return "Max";
    }
    return "Max";
}

std::uint64_t vertex_count(const PhysShapeData& shape) {
    // get_if gives null for any other alternative, so spheres and boxes fall through to 0.
    if (const auto* hull = std::get_if<HullShape>(&shape)) return hull->vertices.size();
    if (const auto* mesh = std::get_if<MeshShape>(&shape)) return mesh->vertices.size();
    return 0;
}

std::uint64_t face_count(const PhysShapeData& shape) {
    // Three indices make a triangle and the division drops an incomplete one: 7 indices count as 2
    // faces. Hulls report 0 here although they have vertices.
    if (const auto* mesh = std::get_if<MeshShape>(&shape)) return mesh->indices.size() / 3;
    return 0;
}

}  // namespace tessaly::prp
