/*
 * Finds, and on request decodes, the vertices and triangle indices of a hull or triangle mesh
 * stored at a reader's cursor. locate_mesh_shape picks the plain or cooked walk by the magic, and
 * the cooked walk checks a tag against the caller's choice. The walks take the lists as raw runs
 * of bytes and step over the tables around them; read_mesh_shape then decodes those runs. Each
 * step starts where the one before it left the cursor, so the steps must keep their stored order.
 */
#include "resource/prp/objects/mesh_shape.hpp"
#include "util/compiler.hpp"

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace tessaly::prp {

namespace {

constexpr std::uint32_t kPlainMagic = 0x01505348;  // "HSP\x01"
constexpr std::uint32_t kCookedMagic = 0x0153584E;  // "NXS\x01"
constexpr std::uint32_t kHullTag = 0x4D585643;  // "CVXM"
constexpr std::uint32_t kMeshTag = 0x4853454D;  // "MESH"

constexpr std::uint64_t kVertexBytes = 12;
constexpr std::uint32_t kMeshByteIndices = 0x08;  // wins over kMeshShortIndices
constexpr std::uint32_t kMeshShortIndices = 0x10;
constexpr std::uint32_t kMeshTwoBytesPerTriangle = 0x01;
constexpr std::uint32_t kMeshListPerTriangle = 0x02;
// Hulls up to this many vertices carry no extra block after the suffix.
constexpr std::uint32_t kSmallHullVertices = 32;

// Moves past n bytes without looking at them; the cursor may end up beyond
// the data, where only a later read fails.
TESSALY_INLINE void advance(io::Reader& in, std::uint64_t n) {
    // Limits the step so that the 64-bit position stops at its maximum instead of wrapping round
    // to an earlier place in the data.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - in.position();
    in.seek(in.position() + (n < room ? n : room));
}

// skip_max_dependent_list and read_cooked_suffix, inline where the shapes' readers call them.
TESSALY_INLINE Status skip_list(io::Reader& in, std::uint64_t count) {
    // The stored maximum sets the entry width: with a maximum of 300, twelve entries take 2 bytes
    // each, so 24 bytes follow this word.
    TRY(max, in.read_u32());
    advance(in, count * width_for_max(max));
    return {};
}

TESSALY_INLINE Status cooked_suffix(io::Reader& in) {
    TRY(length, in.read_u32());
    advance(in, length);
    advance(in, 44);
    TRY(x, in.read_f32());
    // The second block is present only for a value above -1; for -1 itself, or a NaN, which
    // compares false, there is nothing more to step over.
    if (x > -1.0f) advance(in, 48);
    return {};
}

// Needs four bytes at `offset`, which it does not check. The copy allows an unaligned offset, and
// the swap keeps the value little-endian as stored on a big-endian machine.
std::uint32_t u32_at(io::Bytes bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    return value;
}

// Decoded from a run already taken whole, so the allocation never outgrows the data.
std::vector<Vec3> decode_vertices(io::Bytes bytes) {
    std::vector<Vec3> vertices(bytes.size() / kVertexBytes);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            vertices[i][axis] = std::bit_cast<float>(u32_at(bytes, (i * 3 + axis) * 4));
        }
    }
    return vertices;
}

// `width` must be 1, 2 or 4: the last branch reads four bytes whatever other width it is given.
// Bytes 2C 01 at width 2 give 300.
std::vector<std::uint32_t> decode_indices(io::Bytes bytes, std::uint64_t width) {
    std::vector<std::uint32_t> indices(static_cast<std::size_t>(bytes.size() / width));
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint8_t* at = bytes.data() + i * width;
        if (width == 1) indices[i] = at[0];
        else if (width == 2) indices[i] = static_cast<std::uint32_t>(at[0] | (at[1] << 8));
        else indices[i] = u32_at(bytes, i * 4);
    }
    return indices;
}

std::array<std::uint8_t, 4> stored_bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::unexpected<Error> unknown_magic(std::uint64_t at, std::uint32_t magic) {
    const auto b = stored_bytes(magic);
    char text[48];
    std::snprintf(text, sizeof text, "Unknown mesh magic: %02x%02x%02x%02x", unsigned{b[0]}, unsigned{b[1]},
                  unsigned{b[2]}, unsigned{b[3]});
    return fail_at(at, text);
}

std::unexpected<Error> wrong_tag(std::uint64_t at, const char* expected, std::uint32_t tag) {
    const auto b = stored_bytes(tag);
    char text[64];
    std::snprintf(text, sizeof text, "Expected %s, got [%u, %u, %u, %u]", expected, unsigned{b[0]}, unsigned{b[1]},
                  unsigned{b[2]}, unsigned{b[3]});
    return fail_at(at, text);
}

TESSALY_INLINE Result<io::Bytes> take_vertices(io::Reader& in, std::uint32_t count) {
    // Widened before multiplying: in 32 bits, 357913942 vertices would wrap to a run of 8 bytes,
    // and a huge count could pass as a short list.
    return in.take(std::uint64_t{count} * kVertexBytes);
}

Result<MeshLists> locate_plain(io::Reader& in, MeshChoice choice) {
    TRY(vertex_count, in.read_u32());
    MeshLists lists;
    TRY(vertices, take_vertices(in, vertex_count));
    lists.vertices = vertices;
    // The plain form has no tag to tell the shapes apart, so the caller's choice alone decides;
    // for a hull the cursor rests right after the vertices.
    if (choice == MeshChoice::Hull) return lists;
    TRY(triangle_count, in.read_u32());
    TRY(indices, in.take(std::uint64_t{triangle_count} * 3 * lists.index_width));
    lists.indices = indices;
    return lists;
}

struct HullCounts {
    std::uint32_t vertices, triangles, edges, polygons, data_bytes;
};

// The counts' block: 24 bytes, a word, 4 bytes, the five counts, 4 bytes.
constexpr std::uint64_t kHullCountsBytes = 56;
// 24 + 4 + 4 bytes come before the first count; the five counts and the last 4 bytes bring the
// block to 56.
constexpr std::uint64_t kHullCountsAt = 32;

TESSALY_INLINE Result<HullCounts> read_hull_counts(io::Reader& in) {
    // Nearly always whole within the bytes: one check; the reads one by one fail where they should.
    if (in.remaining() >= kHullCountsBytes) {
        const std::uint8_t* counts = in.buffer().data() + in.position() + kHullCountsAt;
        in.seek(in.position() + kHullCountsBytes);
        return HullCounts{io::load_le<std::uint32_t>(counts), io::load_le<std::uint32_t>(counts + 4),
                          io::load_le<std::uint32_t>(counts + 8), io::load_le<std::uint32_t>(counts + 12),
                          io::load_le<std::uint32_t>(counts + 16)};
    }
    TRY_VOID(in.skip(24));
    TRY_VOID(in.read_u32());
    TRY_VOID(in.skip(4));
    TRY(vertices, in.read_u32());
    TRY(triangles, in.read_u32());
    TRY(edges, in.read_u32());
    TRY(polygons, in.read_u32());
    TRY(data_bytes, in.read_u32());
    TRY_VOID(in.skip(4));
    return HullCounts{vertices, triangles, edges, polygons, data_bytes};
}

// Everything stored between the vertices and the suffix.
TESSALY_INLINE Status skip_hull_tables(io::Reader& in, const HullCounts& n) {
    const std::uint64_t edges = n.edges;
    TRY_VOID(skip_list(in, std::uint64_t{n.triangles} * 3));
    advance(in, 2);
    advance(in, 2 * std::uint64_t{n.vertices});
    advance(in, 12);
    advance(in, 36 * std::uint64_t{n.polygons});
    advance(in, n.data_bytes);
    // data_bytes serves twice: above as a length in bytes, here as the number of entries in a list
    // whose width depends on its own maximum.
    TRY_VOID(skip_list(in, n.data_bytes));
    advance(in, 8);
    advance(in, 2 * edges);
    advance(in, 2 * edges);
    for (int i = 0; i < 3; ++i) TRY_VOID(skip_list(in, edges));
    advance(in, 2 * edges);
    TRY_VOID(in.skip(12));
    // list_count sizes the list and block_bytes the run after it; both are stored ahead of the
    // list, so both must be read before it is stepped over.
    TRY(list_count, in.read_u32());
    TRY(block_bytes, in.read_u32());
    TRY_VOID(skip_list(in, list_count));
    advance(in, block_bytes);
    return {};
}

Result<MeshLists> locate_cooked_hull(io::Reader& in) {
    TRY(counts, read_hull_counts(in));
    MeshLists lists;
    TRY(vertices, take_vertices(in, counts.vertices));
    lists.vertices = vertices;
    TRY_VOID(skip_hull_tables(in, counts));
    TRY_VOID(cooked_suffix(in));
    // A hull of 32 vertices ends at the suffix; one of 33 has 28 more bytes, a count and two bytes
    // for each entry counted.
    if (counts.vertices > kSmallHullVertices) {
        TRY_VOID(in.skip(28));
        TRY(extra, in.read_u32());
        advance(in, 2 * std::uint64_t{extra});
    }
    return lists;
}

// The byte flag is tested first, so flags of 0x18, with both bits set, give 1. With neither set,
// indices are full words.
std::uint64_t index_width(std::uint32_t flags) {
    if (flags & kMeshByteIndices) return 1;
    if (flags & kMeshShortIndices) return 2;
    return 4;
}

// Per-triangle tables after the indices; which are stored follows from the
// flags and two stored switches.
TESSALY_INLINE Status skip_mesh_tables(io::Reader& in, std::uint32_t flags, std::uint64_t triangles) {
    if (flags & kMeshTwoBytesPerTriangle) advance(in, 2 * triangles);
    if (flags & kMeshListPerTriangle) TRY_VOID(skip_list(in, triangles));
    TRY(pair_table, in.read_u32());
    TRY(table_max, in.read_u32());
    if (pair_table != 0) advance(in, 2 * triangles);
    // table_max is both switch and width: 0 means no table, 255 one byte a triangle, 256 two. Ten
    // triangles at 300 take 20 bytes. There is no four-byte form here, so width_for_max does not
    // fit.
    if (table_max != 0) advance(in, table_max <= 0xFF ? triangles : 2 * triangles);
    return {};
}

Result<MeshLists> locate_cooked_mesh(io::Reader& in) {
    TRY_VOID(in.skip(4));
    TRY(flags, in.read_u32());
    TRY_VOID(in.skip(12));
    TRY(vertex_count, in.read_u32());
    TRY(triangle_count, in.read_u32());
    const std::uint64_t triangles = triangle_count;
    MeshLists lists;
    lists.index_width = index_width(flags);
    TRY(vertices, take_vertices(in, vertex_count));
    lists.vertices = vertices;
    TRY(indices, in.take(triangles * 3 * lists.index_width));
    lists.indices = indices;
    TRY_VOID(skip_mesh_tables(in, flags, triangles));
    TRY_VOID(cooked_suffix(in));
    TRY(last_table, in.read_u32());
    // Any value but 0 means one more byte per triangle, stepped over so that the cursor ends up
    // after the whole shape.
    if (last_table != 0) advance(in, triangles);
    return lists;
}

Result<MeshLists> locate_cooked(io::Reader& in, MeshChoice choice) {
    const std::uint64_t at = in.position();
    TRY(tag, in.read_u32());
    if (choice == MeshChoice::Hull) {
        if (tag != kHullTag) return wrong_tag(at, "CVXM", tag);
        return locate_cooked_hull(in);
    }
    if (tag != kMeshTag) return wrong_tag(at, "MESH", tag);
    return locate_cooked_mesh(in);
}

}  // namespace

Result<MeshLists> locate_mesh_shape(io::Reader& in, MeshChoice choice) {
    const std::uint64_t at = in.position();
    TRY(magic, in.read_u32());
    if (magic == kPlainMagic) return locate_plain(in, choice);
    if (magic == kCookedMagic) return locate_cooked(in, choice);
    return unknown_magic(at, magic);
}

Result<PhysShapeData> read_mesh_shape(io::Reader& in, MeshChoice choice) {
    TRY(lists, locate_mesh_shape(in, choice));
    // The choice is the one the walk was made with, so the lists fit the type built; a hull's
    // index list is empty and is not decoded.
    if (choice == MeshChoice::Hull) return HullShape{decode_vertices(lists.vertices)};
    return MeshShape{decode_vertices(lists.vertices), decode_indices(lists.indices, lists.index_width)};
}

Status skip_max_dependent_list(io::Reader& in, std::uint64_t count) { return skip_list(in, count); }

Status read_cooked_suffix(io::Reader& in) { return cooked_suffix(in); }

}  // namespace tessaly::prp
