#pragma once
// Collision shapes of a physical. Hulls and triangle meshes are stored either
// plainly (vertex and index lists) or cooked (a tagged blob in which the same
// lists sit among tables that are only stepped over).

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "io/reader.hpp"

namespace tessaly::prp {

using Vec3 = std::array<float, 3>;  // x, y, z

struct SphereShape {
    float radius = 0;
    Vec3 offset{};
    friend bool operator==(const SphereShape&, const SphereShape&) = default;
};

struct BoxShape {
    Vec3 extents{};
    Vec3 offset{};
    friend bool operator==(const BoxShape&, const BoxShape&) = default;
};

struct HullShape {
    std::vector<Vec3> vertices;
    friend bool operator==(const HullShape&, const HullShape&) = default;
};

struct MeshShape {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle, whatever width they were stored in
    friend bool operator==(const MeshShape&, const MeshShape&) = default;
};

using PhysShapeData = std::variant<SphereShape, BoxShape, HullShape, MeshShape>;

enum class MeshChoice { Hull, Mesh };

// Where the lists of a hull or mesh lie in the bytes, as stored: the vertices
// (three floats each) and a mesh's indices (three per triangle, `index_width`
// bytes each; none for a hull).
struct MeshLists {
    io::Bytes vertices;
    io::Bytes indices;
    std::uint64_t index_width = 4;

    [[nodiscard]] std::uint64_t vertex_count() const { return vertices.size() / 12; }
    [[nodiscard]] std::uint64_t face_count() const { return indices.size() / index_width / 3; }
};

// The shape at the cursor in either storage form: a HullShape for the hull
// choice, a MeshShape for the mesh choice.
Result<PhysShapeData> read_mesh_shape(io::Reader& in, MeshChoice choice);
// The same bytes and checks, the lists found but not decoded: it succeeds,
// stops and fails exactly where read_mesh_shape does, and allocates nothing.
Result<MeshLists> locate_mesh_shape(io::Reader& in, MeshChoice choice);

// Steps over `count` entries whose width follows from the stored maximum
// that precedes them.
Status skip_max_dependent_list(io::Reader& in, std::uint64_t count);

// The trailer shared by both cooked forms.
Status read_cooked_suffix(io::Reader& in);

// Bytes per entry for entries no larger than `max`.
constexpr std::uint64_t width_for_max(std::uint32_t max) {
    // Counted rather than chosen: the maxima of one shape's lists differ, and the steps over them
    // follow one another.
    return 1 + std::uint64_t{max > 0xFF} + 2 * std::uint64_t{max > 0xFFFF};
}

}  // namespace tessaly::prp
