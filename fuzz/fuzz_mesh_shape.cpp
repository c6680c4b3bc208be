// The first byte picks the hull or the mesh choice; the rest is a stored
// shape. Any bytes give a shape of the chosen kind or an error, the lists
// never hold more than the bytes could store, and a shape read from a prefix
// of the bytes is read the same from all of them: nothing after the last
// read can change the outcome.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz_support.hpp"
#include "resource/prp/objects/mesh_shape.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::io::Bytes;
using tessaly::io::Reader;
using tessaly::prp::HullShape;
using tessaly::prp::MeshChoice;
using tessaly::prp::MeshShape;
using tessaly::prp::PhysShapeData;

bool known_error(std::string_view message) {
    return message == tessaly::kEndOfData ||
           (message.starts_with("Unknown mesh magic: ") && message.size() == 20 + 8) ||
           message.starts_with("Expected CVXM, got [") || message.starts_with("Expected MESH, got [");
}

tessaly::Result<PhysShapeData> read(Bytes bytes, MeshChoice choice) {
    Reader in(bytes);
    auto shape = tessaly::prp::read_mesh_shape(in, choice);
    if (!shape && shape.error().message == tessaly::kEndOfData) {
        check(in.position() == bytes.size(), "end of data left the cursor short of the end");
    }
    return shape;
}

void check_shape(const PhysShapeData& shape, MeshChoice choice, std::size_t size) {
    if (choice == MeshChoice::Hull) {
        const auto* hull = std::get_if<HullShape>(&shape);
        check(hull != nullptr, "hull choice gave another shape");
        check(hull->vertices.size() * 12 <= size, "more vertices than bytes");
        return;
    }
    const auto* mesh = std::get_if<MeshShape>(&shape);
    check(mesh != nullptr, "mesh choice gave another shape");
    check(mesh->vertices.size() * 12 + mesh->indices.size() <= size, "more vertices and indices than bytes");
    check(mesh->indices.size() % 3 == 0, "indices not in triangles");
}

// Vertices compared bit for bit, so that NaN coordinates compare equal to themselves.
bool same_shape(const PhysShapeData& a, const PhysShapeData& b) {
    const auto lists = [](const PhysShapeData& s) {
        using Lists = std::pair<const std::vector<tessaly::prp::Vec3>*, std::vector<std::uint32_t>>;
        if (const auto* hull = std::get_if<HullShape>(&s)) return Lists{&hull->vertices, {}};
        const auto& mesh = std::get<MeshShape>(s);
        return Lists{&mesh.vertices, mesh.indices};
    };
    const auto [va, ia] = lists(a);
    const auto [vb, ib] = lists(b);
    return a.index() == b.index() && va->size() == vb->size() && ia == ib &&
           (va->empty() || std::memcmp(va->data(), vb->data(), va->size() * sizeof(tessaly::prp::Vec3)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const MeshChoice choice = (data[0] & 1) ? MeshChoice::Mesh : MeshChoice::Hull;
    const Bytes bytes(data + 1, size - 1);
    auto whole = read(bytes, choice);
    if (whole) {
        check_shape(*whole, choice, bytes.size());
    } else {
        check(known_error(whole.error().message), "unknown error message");
        tessaly::fuzz::check_decode_error(whole.error());
    }

    // A prefix cut where the first byte says.
    const std::size_t cut = bytes.size() - std::min<std::size_t>(bytes.size(), data[0] >> 1);
    auto prefix = read(bytes.first(cut), choice);
    if (prefix) check(whole && same_shape(*whole, *prefix), "a prefix read differently from the whole");
    return 0;
}
