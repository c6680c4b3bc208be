#pragma once
// plPXPhysical: the collision body of a scene object — mass, friction,
// restitution, bounds kind, collision group, placement and shape.

#include <cstdint>
#include <string>
#include <string_view>

#include "io/reader.hpp"
#include "resource/prp/objects/mesh_shape.hpp"
#include "util/compiler.hpp"

namespace tessaly::prp {

enum class PhysBoundsType : std::uint8_t { Box = 1, Sphere = 2, Hull = 3, Proxy = 4, Explicit = 5 };

enum class PhysGroup : std::uint8_t {
    Static = 0,
    AvatarBlocker = 1,
    DynamicBlocker = 2,
    Avatar = 3,
    Dynamic = 4,
    Detector = 5,
    LOSOnly = 6,
    ExcludeRegion = 7,
    Max = 0xFF,
};

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(const Quat&, const Quat&) = default;
};

struct PhysicalRecord {
    std::string name;  // empty when the object's own key is null
    float mass = 0;
    float friction = 0;
    float restitution = 0;
    PhysBoundsType bounds_type = PhysBoundsType::Box;
    PhysGroup group = PhysGroup::Static;
    std::uint32_t flags32 = 0;
    std::uint16_t flags16 = 0;
    Vec3 position{};
    Quat rotation{};
    PhysShapeData shape;
};

// What a view of a physical shows before its shape is asked for, read from
// the same bytes as PhysicalRecord with the same checks: it succeeds, stops
// and fails with the same error exactly when parse_physical does. The key
// references, the preamble and the shape's lists are stepped over (a sphere's
// or box's sizes read and dropped); nothing is allocated.
struct PhysicalSummary {
    std::uint64_t name_at = 0;  // where the self key's name is stored; 0 for a null self key
    float mass = 0;
    float friction = 0;
    float restitution = 0;
    PhysBoundsType bounds_type = PhysBoundsType::Box;
    PhysGroup group = PhysGroup::Static;
    std::uint32_t flags32 = 0;
    std::uint16_t flags16 = 0;
    Vec3 position{};
    Quat rotation{};
    std::uint64_t vertex_count = 0;  // a hull's or mesh's; 0 for spheres and boxes
    std::uint64_t face_count = 0;  // a mesh's whole triangles; 0 for every other shape
};

// Take an object's whole bytes, class prefix included.
Result<PhysicalRecord> parse_physical(io::Bytes object);
Result<PhysicalSummary> parse_physical_summary(io::Bytes object);
// The same from the cursor at the class prefix, leaving it where the decode ends.
Result<PhysicalRecord> read_physical(io::Reader& in);
Result<PhysicalSummary> read_physical_summary(io::Reader& in);

// "Unknown bounds type: N" for a byte outside 1 to 5, read at offset `at`.
Result<PhysBoundsType> read_phys_bounds(std::uint8_t byte, std::uint64_t at);
// Any byte above 7 is Max.
PhysGroup read_phys_group(std::uint8_t byte);
// An all-zero quaternion reads as the identity.
TESSALY_INLINE Result<Quat> read_quat(io::Reader& in) {
    float xyzw[4];
    TRY_VOID(in.read_f32s(xyzw));
    auto [x, y, z, w] = xyzw;
    // Both zeros compare equal to 0; a NaN never does.
    if (x == 0 && y == 0 && z == 0 && w == 0) w = 1.0f;
    return Quat{x, y, z, w};
}

std::string_view bounds_name(PhysBoundsType bounds);
std::string_view group_name(PhysGroup group);

// Vertices of a hull or mesh; 0 for spheres and boxes.
std::uint64_t vertex_count(const PhysShapeData& shape);
// Whole triangles of a mesh; 0 for every other shape.
std::uint64_t face_count(const PhysShapeData& shape);

}  // namespace tessaly::prp
