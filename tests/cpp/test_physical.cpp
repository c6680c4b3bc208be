/*
 * Builds encoded physicals in memory and checks what the parser makes of them. Most tests copy the
 * record from crate(), change a few fields, encode it and pass the bytes to parse_ok or
 * parse_error, which reduce the result to a record or a message. Cut and overwritten encodings
 * check where decoding stops and with which error. The shape table from mesh_cases() and the
 * samples built on it also feed a comparison of the full reader with the summary reader, which
 * must consume the same bytes and fail alike. Bounds and shape have to be changed together, since
 * the bounds byte decides how the shape bytes are read.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "io/safe_string.hpp"
#include "physics_builder.hpp"
#include "resource/prp/objects/physical.hpp"

namespace {

using tessaly::kEndOfData;
using tessaly::io::Bytes;
using tessaly::io::Reader;
using tessaly::prp::BoxShape;
using tessaly::prp::HullShape;
using tessaly::prp::MeshShape;
using tessaly::prp::parse_physical;
using tessaly::prp::PhysBoundsType;
using tessaly::prp::PhysGroup;
using tessaly::prp::PhysShapeData;
using tessaly::prp::Quat;
using tessaly::prp::SphereShape;
using tessaly::prp::Vec3;
using tessaly::testing::ByteVec;
using tessaly::testing::CookedHullFields;
using tessaly::testing::CookedMeshFields;
using tessaly::testing::hex;
using tessaly::testing::KeyRef;
using tessaly::testing::PhysicalFields;
using tessaly::testing::plain_hull;
using tessaly::testing::plain_mesh;
using tessaly::testing::ring;
using tessaly::testing::strip_indices;
using tessaly::testing::SynchedFields;

// A crate that avatars can push about: dynamic, box-bounded, resting on the floor.
PhysicalFields crate() {
    // Bounds 1 goes with the 24-byte box below, and group 4 is read as Dynamic. A test that
    // changes only one of bounds and shape gets an error or a misread shape.
    return PhysicalFields{
        .self = KeyRef{.name = "Crate_Phys", .class_type = 0x003F, .object_id = 12},
        .preamble = SynchedFields{.flags = 0x10, .first = {"kPosition", "kRotation"}}.encode(),
        .mass = 25.0f,
        .friction = 0.6f,
        .restitution = 0.1f,
        .bounds = 1,
        .group = 4,
        .flags32 = 0x00000102,
        .flags16 = 0x0001,
        .position = {12.5f, -3.0f, 0.5f},
        .rotation = {0.0f, 0.0f, 0.38268343f, 0.92387953f},
        .bit_vector = {0x00000004, 0x80000000},
        .shape = tessaly::testing::box_shape({0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.5f}),
    };
}

// A helper that returns a value cannot use ASSERT, so a failed parse is recorded here and a
// default record handed back; the caller's comparisons then still run. The message is streamed
// only when the expectation fails, so error() is not called on a successful result.
tessaly::prp::PhysicalRecord parse_ok(const ByteVec& bytes) {
    auto physical = parse_physical(bytes);
    EXPECT_TRUE(physical) << physical.error().message;
    return physical ? *std::move(physical) : tessaly::prp::PhysicalRecord{};
}

// Success becomes a text that matches no expected message, so a parse that should have failed
// shows up as an ordinary string mismatch.
std::string parse_error(const ByteVec& bytes) {
    auto physical = parse_physical(bytes);
    return physical ? std::string("<no error>") : physical.error().message;
}

// The floats are compared exactly: they are stored and read back unchanged, with no arithmetic
// that could round them.
TEST(Physical, ReadsABox) {
    const auto p = parse_ok(crate().encode());
    EXPECT_EQ(p.name, "Crate_Phys");
    EXPECT_EQ(p.mass, 25.0f);
    EXPECT_EQ(p.friction, 0.6f);
    EXPECT_EQ(p.restitution, 0.1f);
    EXPECT_EQ(p.bounds_type, PhysBoundsType::Box);
    EXPECT_EQ(p.group, PhysGroup::Dynamic);
    EXPECT_EQ(p.flags32, 0x00000102u);
    EXPECT_EQ(p.flags16, 0x0001u);
    EXPECT_EQ(p.position, (Vec3{12.5f, -3.0f, 0.5f}));
    EXPECT_EQ(p.rotation, (Quat{0.0f, 0.0f, 0.38268343f, 0.92387953f}));
    EXPECT_EQ(p.shape, PhysShapeData(BoxShape{{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.5f}}));
}

TEST(Physical, ReadsASphere) {
    PhysicalFields fields = crate();
    fields.bounds = 2;
    fields.shape = tessaly::testing::sphere_shape(1.75f, {0.0f, 0.25f, -1.0f});
    EXPECT_EQ(parse_ok(fields.encode()).shape, PhysShapeData(SphereShape{1.75f, {0.0f, 0.25f, -1.0f}}));
}

// stored holds the shape's bytes alone, to be placed in a crate() together with bounds. Different
// stored forms may share one expected shape.
struct ShapeCase {
    const char* label;
    std::uint8_t bounds;
    ByteVec stored;
    PhysShapeData expected;
};

// The plain and cooked forms are built from the same point and index lists, so the expected shape
// does not depend on how it was stored.
std::vector<ShapeCase> mesh_cases() {
    const std::vector<Vec3> small = ring(20, 2.0f, 0.0f);
    const std::vector<Vec3> large = ring(48, 6.0f, 1.0f);
    // 400 vertices are more than the 256 values a one-byte index can take, so this list goes with
    // the wider index forms; the 20-vertex ring serves the one-byte case.
    const std::vector<Vec3> grid = ring(400, 10.0f, 0.0f);
    const std::vector<std::uint32_t> strip = strip_indices(200);
    return {
        {"plain hull", 3, plain_hull(small), HullShape{small}},
        {"cooked hull, 20 vertices", 3, CookedHullFields{.vertices = small}.encode(), HullShape{small}},
        {"cooked hull, 48 vertices", 3, CookedHullFields{.vertices = large}.encode(), HullShape{large}},
        {"plain proxy mesh", 4, plain_mesh(grid, strip), MeshShape{grid, strip}},
        {"cooked proxy, 1-byte indices", 4,
         CookedMeshFields{.vertices = small, .indices = strip_indices(10), .flags = 0x18}.encode(),
         MeshShape{small, strip_indices(10)}},
        {"cooked explicit, 2-byte indices", 5,
         CookedMeshFields{.vertices = grid, .indices = strip, .flags = 0x13}.encode(), MeshShape{grid, strip}},
        {"cooked explicit, 4-byte indices", 5,
         CookedMeshFields{.vertices = grid, .indices = strip, .flags = 0x00, .table_max = 400}.encode(),
         MeshShape{grid, strip}},
    };
}

TEST(Physical, ReadsHullsAndMeshes) {
    for (const ShapeCase& c : mesh_cases()) {
        SCOPED_TRACE(c.label);
        PhysicalFields fields = crate();
        fields.bounds = c.bounds;
        fields.shape = c.stored;
        fields.tail = hex("99 98 97");  // bytes after the shape are not looked at
        const auto p = parse_ok(fields.encode());
        EXPECT_EQ(p.bounds_type, static_cast<PhysBoundsType>(c.bounds));
        EXPECT_EQ(p.shape, c.expected);
        EXPECT_EQ(p.mass, 25.0f);
    }
}

TEST(Physical, ShapeErrorsPassUp) {
    PhysicalFields fields = crate();
    fields.bounds = 4;
    fields.shape = CookedHullFields{.vertices = ring(4, 1.0f, 0.0f)}.encode();
    // The bytes found are printed in decimal, while the unknown magic below is printed as hex
    // digits in stored order: 48 53 50 02 gives 48535002.
    EXPECT_EQ(parse_error(fields.encode()), "Expected MESH, got [67, 86, 88, 77]");
    fields.bounds = 3;
    fields.shape = hex("48 53 50 02 00 00 00 00");
    EXPECT_EQ(parse_error(fields.encode()), "Unknown mesh magic: 48535002");
    // A box reads a sphere's 16 bytes as the start of its 24.
    fields.bounds = 1;
    // The sphere is four floats and the box wants six, so the read runs out 8 bytes short. This
    // relies on crate() having no tail that could fill the gap.
    fields.shape = tessaly::testing::sphere_shape(1.0f, {});
    EXPECT_EQ(parse_error(fields.encode()), kEndOfData);
}

struct GroupCase {
    std::uint8_t stored;
    std::uint16_t flags16;
    PhysGroup group;
};

// Stored values 0 to 7 each have a group, and the larger ones tried here (8, 0x80, 0xFF) become
// Max instead of failing the parse. flags16 can matter too: a stored 3 with 0x0080 is read as Max,
// but with 0x0081 it stays Avatar. The 0x8000 and 0x0180 rows keep the group their stored byte
// gives.
TEST(Physical, GroupRule) {
    const GroupCase cases[] = {
        {0, 0, PhysGroup::Static},      {1, 0, PhysGroup::AvatarBlocker}, {2, 0, PhysGroup::DynamicBlocker},
        {3, 0, PhysGroup::Avatar},      {4, 0, PhysGroup::Dynamic},       {5, 0, PhysGroup::Detector},
        {6, 0, PhysGroup::LOSOnly},     {7, 0, PhysGroup::ExcludeRegion}, {8, 0, PhysGroup::Max},
        {0x80, 0, PhysGroup::Max},      {0xFF, 0, PhysGroup::Max},        {3, 0x0080, PhysGroup::Max},
        {3, 0x0081, PhysGroup::Avatar}, {0, 0x8000, PhysGroup::Static},   {6, 0x0180, PhysGroup::LOSOnly},
    };
    for (GroupCase c : cases) {
        // The braces turn the byte into an int; streamed as it is, a std::uint8_t would print as a
        // character.
        SCOPED_TRACE(testing::Message() << int{c.stored} << " / " << c.flags16);
        PhysicalFields fields = crate();
        fields.group = c.stored;
        fields.flags16 = c.flags16;
        const auto p = parse_ok(fields.encode());
        EXPECT_EQ(p.group, c.group);
        // The flags come back as stored even where they changed the group.
        EXPECT_EQ(p.flags16, c.flags16);
    }
}

TEST(Physical, UnknownBoundsType) {
    // The accepted values are 1 to 5, so 0 and 6 are the nearest on either side and 255 is the
    // largest the byte can hold.
    for (std::uint8_t bounds : {std::uint8_t{0}, std::uint8_t{6}, std::uint8_t{255}}) {
        PhysicalFields fields = crate();
        fields.bounds = bounds;
        EXPECT_EQ(parse_error(fields.encode()), "Unknown bounds type: " + std::to_string(bounds));
    }
}

TEST(Physical, BoundsCheckedBeforeTheReferences) {
    PhysicalFields fields = crate();
    fields.bounds = 0;
    ByteVec bytes = fields.encode();
    // Cut right after flags16: the bounds byte fails the decode, not the missing rest.
    const std::size_t self_and_preamble = 2 + KeyRef{.name = "Crate_Phys"}.encode().size() + fields.preamble.size();
    // After the two-byte prefix, the key and the preamble come 12 bytes for the three floats mass,
    // friction and restitution, 2 for bounds and group, 4 for flags32 and 2 for flags16. The key
    // measured above has only its name set, so the sum holds only while class_type and object_id
    // leave the encoded size unchanged.
    bytes.resize(self_and_preamble + 12 + 2 + 4 + 2);
    EXPECT_EQ(parse_error(bytes), "Unknown bounds type: 0");
    // With flags16 cut in half the end of data is reported instead, so the bounds byte is judged
    // only once flags16 has been read.
    bytes.pop_back();
    EXPECT_EQ(parse_error(bytes), kEndOfData);
}

struct QuatCase {
    std::array<float, 4> stored;
    Quat read;
};

// Four zeros are read as the identity rotation by setting w to 1. Negative zero counts as zero
// here, so {-0, 0, 0, 0} becomes {-0, 0, 0, 1}, with the sign of x kept. One nonzero component is
// enough to leave the value alone, and nothing is normalised: {0, 0, 0, 0.5} stays as it is.
TEST(Physical, Rotation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const QuatCase cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{-0.0f, 0, 0, 0}, {-0.0f, 0, 0, 1}},
        {{0, -0.0f, -0.0f, -0.0f}, {0, -0.0f, -0.0f, 1}},
        {{0, 0, 1, 0}, {0, 0, 1, 0}},
        {{0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}},
        {{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const QuatCase& c : cases) {
        PhysicalFields fields = crate();
        fields.rotation = c.stored;
        const Quat q = parse_ok(fields.encode()).rotation;
        EXPECT_EQ(q, c.read);
        // -0.0f equals 0.0f, so the comparison above cannot tell a lost sign; signbit can.
        EXPECT_EQ(std::signbit(q.x), std::signbit(c.read.x));
        EXPECT_EQ(std::signbit(q.w), std::signbit(c.read.w));
    }
    // A NaN anywhere leaves the rest as stored.
    PhysicalFields fields = crate();
    // NaN compares unequal to zero, so this does not count as all zeros and w must stay 0 rather
    // than become 1.
    fields.rotation = {nan, 0, 0, 0};
    const Quat q = parse_ok(fields.encode()).rotation;
    // NaN is not equal even to itself, so x cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(q.x));
    EXPECT_EQ(q.w, 0.0f);
    EXPECT_FALSE(std::signbit(q.w));
}

TEST(Physical, ReadQuatNeedsSixteenBytes) {
    const ByteVec fifteen(15, 0);
    Reader in(fifteen);
    EXPECT_EQ(tessaly::prp::read_quat(in).error().message, kEndOfData);
    // Fifteen bytes hold three whole floats and three spare bytes. The failed fourth read still
    // moves the reader to the end instead of leaving it at 12.
    EXPECT_EQ(in.position(), 15u);
}

TEST(Physical, NullOwnKey) {
    PhysicalFields fields = crate();
    // A null key is valid input: the record gets an empty name, not an error.
    fields.self = std::nullopt;
    EXPECT_EQ(parse_ok(fields.encode()).name, "");
}

TEST(Physical, ReferencesAreReadInFull) {
    PhysicalFields fields = crate();
    // A load mask, clone ids, a null key and a plain key are mixed on purpose. If one were passed
    // over with the wrong length, the shape behind them would be read from the wrong place.
    fields.references = {KeyRef{.name = "A", .load_mask = 0x12}, KeyRef{.name = "B", .clone = {{3, 99}}}, std::nullopt,
                         KeyRef{.name = "D"}};
    fields.bit_vector = {};
    EXPECT_EQ(parse_ok(fields.encode()).shape, PhysShapeData(BoxShape{{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.5f}}));
    // Nine words against the two in crate(), and none just above: the stored count has to decide
    // how much is passed over.
    fields.bit_vector = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(parse_ok(fields.encode()).position, (Vec3{12.5f, -3.0f, 0.5f}));
}

struct PreambleCase {
    const char* label;
    SynchedFields preamble;
};

// The preamble is passed over exactly as it is stored: the list on 0x10, then
// the list on 0x40; 0x20 stores no list.
TEST(Physical, PreamblePassedOver) {
    // 0x30 and 0x60 each store the one list that belongs to 0x10 or 0x40, as if 0x20 were not set.
    // 0xFFFFFF8F has every bit set but 0x10, 0x20 and 0x40, so no list may be read for it.
    const PreambleCase cases[] = {
        {"0x10", {0x10, {"kPosition"}, {}}},
        {"0x40", {0x40, {}, {"kVisible", "kPhysical"}}},
        {"0x20 alone", {0x20, {}, {}}},
        {"0x50", {0x50, {"kPosition"}, {"kVisible"}}},
        {"0x30", {0x30, {"kPosition", "kRotation"}, {}}},
        {"0x60", {0x60, {}, {"kVisible"}}},
        {"0x70", {0x70, {"a", "b", "c"}, {"d"}}},
        {"0x50, empty lists", {0x50, {}, {}}},
        {"other bits", {0xFFFFFF8F, {"kPosition"}, {}}},
    };
    for (const PreambleCase& c : cases) {
        SCOPED_TRACE(c.label);
        PhysicalFields fields = crate();
        fields.preamble = c.preamble.encode();
        const auto p = parse_ok(fields.encode());
        // Mass comes straight after the preamble, so passing over one byte too many or too few
        // already spoils this value.
        EXPECT_EQ(p.mass, 25.0f);
        EXPECT_EQ(p.friction, 0.6f);
        EXPECT_EQ(p.group, PhysGroup::Dynamic);
        EXPECT_EQ(p.shape, PhysShapeData(BoxShape{{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.5f}}));
    }
}

// Every cut of a physical fails with the end-of-data error until its last read.
TEST(Physical, TruncationSweep) {
    struct Sweep {
        const char* label;
        ByteVec bytes;
        std::size_t last_read_end;
    };
    PhysicalFields cooked = crate();
    cooked.bounds = 5;
    const CookedMeshFields mesh{.vertices = ring(6, 1.0f, 0.0f), .indices = strip_indices(3), .flags = 0x18};
    cooked.shape = mesh.encode();
    const ByteVec cooked_bytes = cooked.encode();
    // Every byte of the box is needed. The cooked mesh ends in mesh.triangles() bytes whose
    // absence does not fail the parse, so cuts inside them must still succeed.
    const Sweep sweeps[] = {
        {"box", crate().encode(), crate().encode().size()},
        {"cooked mesh", cooked_bytes, cooked_bytes.size() - mesh.triangles()},
    };
    for (const Sweep& s : sweeps) {
        for (std::size_t length = 0; length <= s.bytes.size(); ++length) {
            SCOPED_TRACE(testing::Message() << s.label << " " << length);
            auto physical = parse_physical(Bytes(s.bytes).first(length));
            if (length >= s.last_read_end) {
                EXPECT_TRUE(physical);
            } else {
                // The next line takes the error, which exists only when the parse failed, so the
                // test has to stop here otherwise.
                ASSERT_FALSE(physical);
                EXPECT_EQ(physical.error().message, kEndOfData);
            }
        }
    }
}

TEST(Physical, OversizedBitVector) {
    PhysicalFields fields = crate();
    fields.bit_vector = {1, 2};
    ByteVec bytes = fields.encode();
    fields.bit_vector = {};
    // An empty bit vector is just its four-byte count, lying right before the shape. Everything
    // ahead of it encodes the same in both versions, so the offset also finds the count in the
    // longer bytes.
    const std::size_t count_at = fields.encode().size() - fields.shape.size() - 4;
    // The count becomes 4294967295 with only two words and a box behind it. This must end as a
    // plain end-of-data error.
    bytes[count_at] = bytes[count_at + 1] = bytes[count_at + 2] = bytes[count_at + 3] = 0xFF;
    EXPECT_EQ(parse_error(bytes), kEndOfData);
}

TEST(Physical, Names) {
    EXPECT_EQ(tessaly::prp::bounds_name(PhysBoundsType::Box), "Box");
    EXPECT_EQ(tessaly::prp::bounds_name(PhysBoundsType::Explicit), "Explicit");
    EXPECT_EQ(tessaly::prp::group_name(PhysGroup::LOSOnly), "LOSOnly");
    EXPECT_EQ(tessaly::prp::group_name(PhysGroup::ExcludeRegion), "ExcludeRegion");
    EXPECT_EQ(tessaly::prp::group_name(PhysGroup::Max), "Max");
    // The enum's values equal the stored bytes, which the casts in the other tests depend on.
    for (std::uint8_t b = 1; b <= 5; ++b) {
        EXPECT_EQ(tessaly::prp::read_phys_bounds(b, 0).value(), static_cast<PhysBoundsType>(b));
    }
}

TEST(Physical, Counts) {
    const std::vector<Vec3> eight = ring(8, 1.0f, 0.0f);
    // Faces are whole triples of indices: seven indices give 7 / 3 = 2, with the odd one dropped.
    // A hull has vertices but no indices and so counts no faces.
    struct CountCase {
        PhysShapeData shape;
        std::uint64_t verts, faces;
    };
    const CountCase cases[] = {
        {SphereShape{1.0f, {}}, 0, 0}, {BoxShape{}, 0, 0},
        {HullShape{eight}, 8, 0},      {MeshShape{eight, {0, 1, 2, 3, 4, 5, 6}}, 8, 2},
        {MeshShape{{}, {}}, 0, 0},
    };
    for (const CountCase& c : cases) {
        EXPECT_EQ(tessaly::prp::vertex_count(c.shape), c.verts);
        EXPECT_EQ(tessaly::prp::face_count(c.shape), c.faces);
    }
}

// Every physical the tests above read, and a few that fail at each check.
std::vector<std::pair<std::string, ByteVec>> agreement_samples() {
    std::vector<std::pair<std::string, ByteVec>> samples{{"box", crate().encode()}};
    PhysicalFields fields = crate();
    fields.bounds = 2;
    fields.shape = tessaly::testing::sphere_shape(1.75f, {0.0f, 0.25f, -1.0f});
    samples.emplace_back("sphere", fields.encode());
    fields = crate();
    fields.self = std::nullopt;
    samples.emplace_back("null self key", fields.encode());
    fields.self = KeyRef{.name = "Crate_Cloned", .class_type = 0x003F, .load_mask = 0x21, .clone = {{5, 6}}};
    samples.emplace_back("self key with load mask and clone ids", fields.encode());
    for (const ShapeCase& c : mesh_cases()) {
        fields = crate();
        fields.bounds = c.bounds;
        fields.shape = c.stored;
        // Bytes behind the shape make some of the longer cuts succeed, where both readers must
        // stop at the same position before the end.
        fields.tail = hex("99 98 97");
        samples.emplace_back(c.label, fields.encode());
    }
    fields = crate();
    fields.self = std::nullopt;
    fields.preamble = SynchedFields{0x70, {"a", "b", "c"}, {"d"}}.encode();
    fields.references = {KeyRef{.name = "A", .load_mask = 0x12}, KeyRef{.name = "B", .clone = {{3, 99}}}, std::nullopt,
                         KeyRef{.name = "D"}};
    samples.emplace_back("null self key, lists, every kind of reference", fields.encode());
    fields = crate();
    fields.bounds = 0;
    samples.emplace_back("unknown bounds", fields.encode());
    // fields is not reset from here on; each sample overwrites what it needs. The last one keeps
    // bounds 3 from the sample before, which is what makes its mesh bytes be read as a hull.
    fields.bounds = 4;
    fields.shape = CookedHullFields{.vertices = ring(4, 1.0f, 0.0f)}.encode();
    samples.emplace_back("hull for a mesh", fields.encode());
    fields.bounds = 3;
    fields.shape = hex("48 53 50 02 00 00 00 00");
    samples.emplace_back("unknown magic", fields.encode());
    fields.shape = CookedMeshFields{.vertices = ring(4, 1.0f, 0.0f), .indices = strip_indices(3)}.encode();
    samples.emplace_back("mesh for a hull", fields.encode());
    return samples;
}

// The name whose length word lies at `name_at` in `bytes`, as the view decodes it; empty for 0.
std::string name_stored_at(Bytes bytes, std::uint64_t name_at) {
    // Offset 0 can stand for "no name" because the two-byte prefix lies there, so no name can
    // start at it.
    if (name_at == 0) return {};
    Reader in(bytes);
    in.seek(name_at);
    auto name = tessaly::io::read_safe_string(in);
    // A decoding failure is turned into text, so a wrong offset appears as a mismatch with the
    // reason in it.
    return name ? *name : "<undecodable: " + name.error().message + ">";
}

// The summary reader succeeds, stops and fails exactly where the record's does,
// with what the record holds (the self key's name where it found it), on every
// cut of every sample.
TEST(Physical, SummaryAgreesWithTheRecordOnEveryCut) {
    for (const auto& [label, bytes] : agreement_samples()) {
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            SCOPED_TRACE(testing::Message() << label << ", " << length << " bytes");
            // Each reader gets its own cursor over the same cut, so that the stopping positions
            // can be compared, for failed reads as well.
            Reader whole_in(Bytes(bytes).first(length));
            Reader summary_in(Bytes(bytes).first(length));
            const auto whole = tessaly::prp::read_physical(whole_in);
            const auto summary = tessaly::prp::read_physical_summary(summary_in);
            // Everything below takes either both values or both errors, so the test cannot go on
            // when the two disagree.
            ASSERT_EQ(whole.has_value(), summary.has_value());
            EXPECT_EQ(whole_in.position(), summary_in.position());
            if (!whole) {
                EXPECT_EQ(summary.error().message, whole.error().message);
                EXPECT_EQ(summary.error().offset, whole.error().offset);
                continue;
            }
            // The summary holds only where the name lies, so it is decoded here. The offset counts
            // from the start of the data and is therefore valid in the uncut bytes too.
            EXPECT_EQ(name_stored_at(Bytes(bytes), summary->name_at), whole->name);
            EXPECT_EQ(summary->mass, whole->mass);
            EXPECT_EQ(summary->friction, whole->friction);
            EXPECT_EQ(summary->restitution, whole->restitution);
            EXPECT_EQ(summary->bounds_type, whole->bounds_type);
            EXPECT_EQ(summary->group, whole->group);
            EXPECT_EQ(summary->flags32, whole->flags32);
            EXPECT_EQ(summary->flags16, whole->flags16);
            EXPECT_EQ(summary->position, whole->position);
            EXPECT_EQ(summary->rotation, whole->rotation);
            // The summary carries counts in place of the geometry; they are checked against counts
            // taken from the record's full shape.
            EXPECT_EQ(summary->vertex_count, tessaly::prp::vertex_count(whole->shape));
            EXPECT_EQ(summary->face_count, tessaly::prp::face_count(whole->shape));
        }
    }
}

TEST(Physical, SummaryOfAMesh) {
    PhysicalFields fields = crate();
    fields.bounds = 5;
    fields.shape = CookedMeshFields{.vertices = ring(400, 10.0f, 0.0f), .indices = strip_indices(200)}.encode();
    // The encoded bytes are a temporary that is gone after this statement, so the checks below use
    // only values held in the summary itself.
    const auto summary = tessaly::prp::parse_physical_summary(fields.encode());
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->bounds_type, PhysBoundsType::Explicit);
    EXPECT_EQ(summary->vertex_count, 400u);
    EXPECT_EQ(summary->face_count, strip_indices(200).size() / 3);
    EXPECT_EQ(summary->mass, 25.0f);
    EXPECT_EQ(summary->rotation, (Quat{0.0f, 0.0f, 0.38268343f, 0.92387953f}));
}

TEST(Physical, TooShortForThePrefix) {
    // No bytes, half the prefix, and the whole prefix with no key behind it all give the same
    // error.
    EXPECT_EQ(parse_error({}), kEndOfData);
    EXPECT_EQ(parse_error({0x3F}), kEndOfData);
    EXPECT_EQ(parse_error({0x3F, 0x00}), kEndOfData);
}

}  // namespace
