/*
 * Decodes hand-built blobs with read_mesh_shape and checks both the resulting hull or mesh and the
 * byte at which the cursor stops. Builders turn named fields into bytes, then read_ok or
 * read_error decodes them and hands back the shape or the error text. The tests rest on one
 * distinction: some parts are read, so missing bytes are an error, while others are only advanced
 * over and may lie beyond the data's end. The sweep helper finds that border by decoding each
 * prefix of a blob. Tests share constants and helpers but no changing state, so their order
 * doesn't matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "physics_builder.hpp"
#include "resource/prp/objects/mesh_shape.hpp"

namespace {

using tessaly::kEndOfData;
using tessaly::io::Bytes;
using tessaly::io::Reader;
using tessaly::prp::HullShape;
using tessaly::prp::MeshChoice;
using tessaly::prp::MeshShape;
using tessaly::prp::read_cooked_suffix;
using tessaly::prp::read_mesh_shape;
using tessaly::prp::skip_max_dependent_list;
using tessaly::prp::Vec3;
using tessaly::prp::width_for_max;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::CookedHullFields;
using tessaly::testing::CookedMeshFields;
using tessaly::testing::hex;
using tessaly::testing::plain_hull;
using tessaly::testing::plain_mesh;
using tessaly::testing::ring;
using tessaly::testing::strip_indices;
using tessaly::testing::SuffixFields;

// Three vertices of three 4-byte floats take 36 bytes, the figure used in the position checks
// below. The coordinates are exact in binary, so plain equality works.
const std::vector<Vec3> kTriangle{{0, 0, 0}, {1.5f, 0, 0}, {0, -2.25f, 8}};

// Reads a shape, expecting success, and reports how far the cursor went.
template <class Shape>
Shape read_ok(Bytes bytes, MeshChoice choice, std::uint64_t* consumed = nullptr) {
    Reader in(bytes);
    auto shape = read_mesh_shape(in, choice);
    EXPECT_TRUE(shape) << shape.error().message;
    // Set before the result is examined, so the caller's position check sees the real stopping
    // point even when decoding failed.
    if (consumed) *consumed = in.position();
    // Catches an error as well as the wrong alternative of the variant. The empty shape returned
    // lets the calling test carry on without touching a value that isn't there.
    if (!shape || !std::holds_alternative<Shape>(*shape)) {
        ADD_FAILURE() << "wrong shape";
        return {};
    }
    return std::get<Shape>(*std::move(shape));
}

// Gives the message of a decoding that should fail. If a shape comes out after all, the
// placeholder text matches no expected message, so the caller's comparison fails and error() isn't
// called on a success.
std::string read_error(Bytes bytes, MeshChoice choice) {
    Reader in(bytes);
    auto shape = read_mesh_shape(in, choice);
    return shape ? std::string("<no error>") : shape.error().message;
}

// The width is the smallest of 1, 2 and 4 bytes that holds the maximum itself: 255 fits one byte,
// 256 needs two, 65535 fits two, 65536 needs four.
TEST(MeshShape, WidthFromMaximum) {
    for (auto [max, width] : {std::pair{0u, 1u}, std::pair{255u, 1u}, std::pair{256u, 2u}, std::pair{65535u, 2u},
                              std::pair{65536u, 4u}, std::pair{0xFFFFFFFFu, 4u}}) {
        EXPECT_EQ(width_for_max(max), width) << max;
    }
}

TEST(MeshShape, PlainHull) {
    std::uint64_t consumed = 0;
    ByteVec bytes = plain_hull(kTriangle);
    bytes.push_back(0x99);
    EXPECT_EQ(read_ok<HullShape>(bytes, MeshChoice::Hull, &consumed).vertices, kTriangle);
    EXPECT_EQ(consumed, 8u + 36u);
}

TEST(MeshShape, PlainHullWithoutVertices) {
    std::uint64_t consumed = 0;
    const ByteVec bytes = plain_hull({});
    ASSERT_EQ(bytes, hex("48 53 50 01 00 00 00 00"));
    EXPECT_TRUE(read_ok<HullShape>(bytes, MeshChoice::Hull, &consumed).vertices.empty());
    EXPECT_EQ(consumed, 8u);
}

TEST(MeshShape, PlainMesh) {
    std::uint64_t consumed = 0;
    ByteVec bytes = plain_mesh(kTriangle, {2, 0, 1});
    bytes.push_back(0x99);
    const MeshShape mesh = read_ok<MeshShape>(bytes, MeshChoice::Mesh, &consumed);
    EXPECT_EQ(mesh.vertices, kTriangle);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{2, 0, 1}));
    // Magic, vertex count, three 12-byte vertices, triangle count and three 4-byte indices: 60
    // bytes, with the added marker left unread.
    EXPECT_EQ(consumed, 4u + 4u + 36u + 4u + 12u);
}

TEST(MeshShape, PlainFormFollowsTheChoice) {
    // The same stored bytes: a hull stops after the vertices, a mesh goes on.
    const ByteVec bytes = plain_mesh(kTriangle, {0, 1, 2});
    std::uint64_t consumed = 0;
    EXPECT_EQ(read_ok<HullShape>(bytes, MeshChoice::Hull, &consumed).vertices, kTriangle);
    EXPECT_EQ(consumed, 44u);
}

struct MagicCase {
    const char* stored;
    const char* message;
};

TEST(MeshShape, UnknownMagic) {
    // The message shows the magic in stored order as lower-case hex. The first and third rows
    // differ from the plain and the cooked magic in the last byte alone, so all four bytes must
    // take part in the match.
    for (MagicCase c : {MagicCase{"48 53 50 02", "Unknown mesh magic: 48535002"},
                        MagicCase{"00 00 00 00", "Unknown mesh magic: 00000000"},
                        MagicCase{"4E 58 53 00", "Unknown mesh magic: 4e585300"},
                        MagicCase{"FF 0A B0 01", "Unknown mesh magic: ff0ab001"}}) {
        for (MeshChoice choice : {MeshChoice::Hull, MeshChoice::Mesh}) {
            EXPECT_EQ(read_error(hex(std::string(c.stored) + " 00 00 00 00"), choice), c.message);
        }
    }
}

TEST(MeshShape, CookedTagMustMatchTheChoice) {
    const ByteVec hull_tagged =
        CookedMeshFields{.vertices = kTriangle, .indices = {0, 1, 2}, .tag = {'C', 'V', 'X', 'M'}}.encode();
    EXPECT_EQ(read_error(hull_tagged, MeshChoice::Mesh), "Expected MESH, got [67, 86, 88, 77]");
    const ByteVec mesh_tagged = CookedHullFields{.vertices = kTriangle, .tag = {'M', 'E', 'S', 'H'}}.encode();
    EXPECT_EQ(read_error(mesh_tagged, MeshChoice::Hull), "Expected CVXM, got [77, 69, 83, 72]");
    // The data ends with the tag, so the tag must be judged before a later byte is asked for;
    // otherwise the end-of-data error would come first.
    EXPECT_EQ(read_error(hex("4E 58 53 01 00 FF 10 80"), MeshChoice::Hull), "Expected CVXM, got [0, 255, 16, 128]");
}

struct IndexWidthCase {
    std::uint32_t flags;
    std::uint64_t width;
};

// Flag 0x08 selects one-byte indices and wins over 0x10, which selects two. With neither set an
// index takes four bytes, and 0x04 doesn't change that.
TEST(MeshShape, CookedIndexWidths) {
    const std::vector<Vec3> grid = ring(600, 4.0f, 1.0f);
    std::vector<std::uint32_t> indices = strip_indices(300);
    // 599 tells the widths apart: stored in one byte it comes back as 87 (599 - 2 * 256), while
    // two or four bytes keep it whole. 0 and 255 survive at each width.
    indices.insert(indices.end(), {599, 0, 255});
    for (IndexWidthCase c : {IndexWidthCase{0x18, 1}, IndexWidthCase{0x08, 1}, IndexWidthCase{0x10, 2},
                             IndexWidthCase{0x00, 4}, IndexWidthCase{0x04, 4}}) {
        SCOPED_TRACE(c.flags);
        CookedMeshFields fields{grid, indices, c.flags};
        std::vector<std::uint32_t> expected;
        for (std::uint32_t i : indices) {
            expected.push_back(c.width == 1 ? (i & 0xFF) : c.width == 2 ? (i & 0xFFFF) : i);
        }
        const ByteVec bytes = fields.encode();
        std::uint64_t consumed = 0;
        const MeshShape mesh = read_ok<MeshShape>(bytes, MeshChoice::Mesh, &consumed);
        EXPECT_EQ(mesh.vertices, grid);
        EXPECT_EQ(mesh.indices, expected);
        EXPECT_EQ(consumed, bytes.size());
    }
}

// One combination of optional parts. Flag 0x01 adds the edge flags and 0x02 the remap table, whose
// entry width follows remap_max. The other tables are governed by their own fields, and
// suffix_value picks the short or long suffix.
struct MeshTablesCase {
    const char* label;
    std::uint32_t flags, remap_max, pair_table, table_max, last_table;
    float suffix_value;
};

// Every optional table present or absent, each of the sizes it can take: the
// reader must end exactly where the blob ends.
TEST(MeshShape, CookedMeshTables) {
    const MeshTablesCase cases[] = {
        {"none", 0x10, 0, 0, 0, 0, -1.0f},
        {"edge flags", 0x11, 0, 0, 0, 0, 0.0f},
        {"remap, 1-byte", 0x12, 200, 0, 0, 0, 0.0f},
        {"remap, 2-byte", 0x12, 256, 0, 0, 0, 0.0f},
        {"remap, 4-byte", 0x12, 65536, 0, 0, 0, 0.0f},
        {"pair table", 0x10, 0, 5, 0, 0, 0.0f},
        {"narrow table", 0x10, 0, 0, 255, 0, 0.0f},
        {"wide table", 0x10, 0, 0, 256, 0, 0.0f},
        {"last table", 0x10, 0, 0, 0, 9, 0.0f},
        {"all, 4-byte indices", 0x03, 70000, 1, 0xFFFFFFFF, 1, 7.5f},
    };
    for (const MeshTablesCase& c : cases) {
        SCOPED_TRACE(c.label);
        CookedMeshFields fields{ring(40, 2.0f, 0.0f), strip_indices(20), c.flags,     c.remap_max,
                                c.pair_table,         c.table_max,       c.last_table};
        fields.suffix.value = c.suffix_value;
        ByteVec bytes = fields.encode();
        const std::size_t end = bytes.size();
        bytes.insert(bytes.end(), {0x99, 0x98});
        std::uint64_t consumed = 0;
        const MeshShape mesh = read_ok<MeshShape>(bytes, MeshChoice::Mesh, &consumed);
        EXPECT_EQ(mesh.indices, strip_indices(20));
        EXPECT_EQ(consumed, end);
    }
}

TEST(MeshShape, CookedHullStopsAfterSuffixUpTo32Vertices) {
    for (std::size_t count : {0u, 4u, 32u}) {
        SCOPED_TRACE(count);
        CookedHullFields fields{.vertices = ring(count, 3.0f, 1.0f)};
        ByteVec bytes = fields.encode();
        const std::size_t end = bytes.size();
        // What a 33-vertex hull would read next: its absence must not matter.
        bytes.insert(bytes.end(), {0x99, 0x98, 0x97});
        std::uint64_t consumed = 0;
        EXPECT_EQ(read_ok<HullShape>(bytes, MeshChoice::Hull, &consumed).vertices, fields.vertices);
        EXPECT_EQ(consumed, end);
    }
}

TEST(MeshShape, CookedHullAbove32VerticesReadsExtraBlock) {
    for (std::uint32_t extra : {0u, 7u, 1000u}) {
        SCOPED_TRACE(extra);
        CookedHullFields fields{.vertices = ring(33, 3.0f, 1.0f), .extra_count = extra};
        const ByteVec bytes = fields.encode();
        std::uint64_t consumed = 0;
        EXPECT_EQ(read_ok<HullShape>(bytes, MeshChoice::Hull, &consumed).vertices, fields.vertices);
        EXPECT_EQ(consumed, bytes.size());
        // The block's fixed 28 bytes and count are read; without them the hull fails.
        const ByteVec cut(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(2 * extra + 1));
        // The cut takes the 2 * extra bytes at the end plus one byte of the count before them, so
        // 15 bytes for 7 extras. Without that one byte more the hull would still decode, because
        // the entries are only advanced over.
        EXPECT_EQ(read_error(cut, MeshChoice::Hull), kEndOfData);
    }
}

TEST(MeshShape, CookedHullTableSizes) {
    // Wide maxima and large counts in every max-dependent list.
    CookedHullFields fields{.vertices = ring(12, 1.0f, 0.0f),
                            .triangles = 20,
                            .edges = 30,
                            .polygons = 12,
                            .data_bytes = 90,
                            .index_max = 0x10000,
                            .list_max = 256,
                            .list_count = 17,
                            .block_bytes = 0,
                            .suffix = SuffixFields{0, -3.0f}};
    // By the width rule, 0x10000 needs four-byte entries and 256 two-byte ones, so 17 list entries
    // take 34 bytes. Twelve vertices bring no extra block, and a suffix value of -3 takes the
    // short form.
    const ByteVec bytes = fields.encode();
    std::uint64_t consumed = 0;
    EXPECT_EQ(read_ok<HullShape>(bytes, MeshChoice::Hull, &consumed).vertices, fields.vertices);
    EXPECT_EQ(consumed, bytes.size());
}

struct SuffixCase {
    float value;
    std::uint64_t moved;  // after the length and the length-prefixed part
};

TEST(MeshShape, CookedSuffix) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A value above -1 moves the cursor 96 bytes, any other 48. The comparison has to be "greater
    // than -1": NaN fails it and so lands on the short side. The last row is the very next float
    // above -1 and already takes the long side.
    for (SuffixCase c : {SuffixCase{-1.0f, 48}, SuffixCase{-0.5f, 96}, SuffixCase{-2.0f, 48}, SuffixCase{0.0f, 96},
                         SuffixCase{nan, 48}, SuffixCase{-inf, 48}, SuffixCase{inf, 96},
                         SuffixCase{std::nextafter(-1.0f, 0.0f), 96}}) {
        SCOPED_TRACE(c.value);
        Blob b;
        SuffixFields{5, c.value}.put(b);
        Reader in(b.bytes());
        ASSERT_TRUE(read_cooked_suffix(in));
        EXPECT_EQ(in.position(), 4 + 5 + c.moved);
    }
}

TEST(MeshShape, SuffixAdvancesPastTheEnd) {
    // Only the length and the value are read; everything else is advanced over.
    Blob b;
    // The value sits 44 bytes after the length-prefixed part, so the blob ends right behind it at
    // 4 + 1044 + 4 = 1052 bytes. 0.5 calls for 48 more that don't exist: the position becomes
    // 1100, and remaining() must give 0 instead of wrapping around.
    b.u32(1000).fill(1000 + 44, 0);
    b.u32(0x3F000000);  // 0.5
    Reader in(b.bytes());
    ASSERT_TRUE(read_cooked_suffix(in));
    EXPECT_EQ(in.position(), b.size() + 48);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(MeshShape, MaxDependentList) {
    // The blob holds the maximum alone, so the five entries lie beyond the data and the move must
    // still succeed, by 5 * 1, 5 * 2 and 5 * 4 bytes.
    for (auto [max, moved] : {std::pair{255u, 5u}, std::pair{300u, 10u}, std::pair{65536u, 20u}}) {
        Blob b;
        b.u32(max);
        Reader in(b.bytes());
        ASSERT_TRUE(skip_max_dependent_list(in, 5));
        EXPECT_EQ(in.position(), 4 + moved);
    }
    // The maximum itself is a real read, so empty data fails even for a list of no entries.
    Reader empty(Bytes{});
    EXPECT_EQ(skip_max_dependent_list(empty, 0).error().message, kEndOfData);
}

// Position of the end of the last read in an encoded blob: shorter data fails,
// longer data succeeds because only advances follow.
void sweep(const ByteVec& bytes, MeshChoice choice, std::size_t last_read_end) {
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        SCOPED_TRACE(length);
        Reader in(Bytes(bytes).first(length));
        auto shape = read_mesh_shape(in, choice);
        if (length >= last_read_end) {
            EXPECT_TRUE(shape) << shape.error().message;
        } else {
            // ASSERT leaves the helper at once, as error() needs a failed result. The failing read
            // must put the cursor at the data's end, even where an earlier advance had carried it
            // further.
            ASSERT_FALSE(shape);
            EXPECT_EQ(shape.error().message, kEndOfData);
            EXPECT_EQ(in.position(), length);
        }
    }
}

TEST(MeshShape, TruncatedCookedMeshEndsAtLastRead) {
    // 0x1B combines 0x01, 0x02, 0x08 and 0x10: edge flags, a remap table and one-byte indices. The
    // remap maximum of 70000 gives four-byte entries, and 300 selects the wide table.
    CookedMeshFields fields{ring(9, 1.0f, 0.0f), strip_indices(4), 0x1B, 70000, 1, 300, 1};
    const ByteVec bytes = fields.encode();
    // Data ending anywhere inside the final per-triangle table still decodes.
    sweep(bytes, MeshChoice::Mesh, bytes.size() - fields.triangles());
    // With this table gone the blob ends in a read, so each shorter prefix must fail.
    fields.last_table = 0;
    const ByteVec without_last = fields.encode();
    sweep(without_last, MeshChoice::Mesh, without_last.size());
}

TEST(MeshShape, TruncatedCookedHullEndsAtLastRead) {
    const ByteVec small = CookedHullFields{.vertices = ring(32, 1.0f, 0.0f)}.encode();
    // The suffix has its long form here: the value is the last read, and the 48 bytes after it may
    // be missing.
    sweep(small, MeshChoice::Hull, small.size() - 48);
    const ByteVec large = CookedHullFields{.vertices = ring(33, 1.0f, 0.0f), .extra_count = 3}.encode();
    // From 33 vertices on the extra count is the last read; its three 2-byte entries may be
    // missing.
    sweep(large, MeshChoice::Hull, large.size() - 6);
}

TEST(MeshShape, TruncatedPlainShapes) {
    sweep(plain_hull(kTriangle), MeshChoice::Hull, 44);
    sweep(plain_mesh(kTriangle, {0, 1, 2, 2, 1, 0}), MeshChoice::Mesh, 4 + 4 + 36 + 4 + 24);
}

struct HugeCountCase {
    const char* label;
    ByteVec bytes;
    MeshChoice choice;
};

// Counts far beyond the data end in the end-of-data error before anything is
// allocated for them.
TEST(MeshShape, OversizedCounts) {
    CookedMeshFields many_triangles{kTriangle, {0, 1, 2}};
    ByteVec cooked_mesh = many_triangles.encode();
    // Four 0xFF bytes make 4294967295 in either byte order. The offsets are tied to the cooked
    // layout: a mesh keeps its vertex count at 28 and its triangle count at 32, a hull its vertex
    // count at 40.
    cooked_mesh[32] = cooked_mesh[33] = cooked_mesh[34] = cooked_mesh[35] = 0xFF;  // triangle count
    ByteVec cooked_vertices = many_triangles.encode();
    cooked_vertices[28] = cooked_vertices[29] = cooked_vertices[30] = cooked_vertices[31] = 0xFF;
    ByteVec hull = CookedHullFields{.vertices = kTriangle}.encode();
    hull[40] = hull[41] = hull[42] = hull[43] = 0xFF;  // vertex count
    ByteVec far_tables = CookedHullFields{.vertices = kTriangle}.encode();
    // The vertices are intact in this blob, so the huge table is passed without complaint and the
    // error comes from a read after it.
    far_tables[52] = far_tables[53] = far_tables[54] = far_tables[55] = 0xFF;  // polygon count: advanced over
    const HugeCountCase cases[] = {
        {"plain hull vertices", hex("48 53 50 01 FF FF FF FF 00 00 80 3F"), MeshChoice::Hull},
        {"plain mesh vertices", hex("48 53 50 01 FF FF FF FF"), MeshChoice::Mesh},
        {"plain mesh triangles", hex("48 53 50 01 00 00 00 00 FF FF FF FF 01 00 00 00"), MeshChoice::Mesh},
        {"cooked mesh triangles", cooked_mesh, MeshChoice::Mesh},
        {"cooked mesh vertices", cooked_vertices, MeshChoice::Mesh},
        {"cooked hull vertices", hull, MeshChoice::Hull},
        {"cooked hull polygons", far_tables, MeshChoice::Hull},
    };
    for (const HugeCountCase& c : cases) {
        EXPECT_EQ(read_error(c.bytes, c.choice), kEndOfData) << c.label;
    }
}

TEST(MeshShape, LargestAdvance) {
    // The largest list an advance can meet: its size is computed in 64 bits.
    Blob b;
    b.u32(0xFFFFFFFF).fill(40, 0);
    Reader far(b.bytes());
    // 4294967295 * 3 entries of four bytes are 51539607540 bytes; 32-bit arithmetic would wrap
    // that to 4294967284 and leave the cursor too early.
    ASSERT_TRUE(skip_max_dependent_list(far, std::uint64_t{0xFFFFFFFF} * 3));
    EXPECT_EQ(far.position(), 4 + std::uint64_t{0xFFFFFFFF} * 12);
    EXPECT_EQ(far.read_u8().error().message, kEndOfData);
}

}  // namespace
