// Any bytes decode to a physical or an error. A physical's shape is the kind
// its bounds name, its lists never hold more than the bytes could store, and
// the record read from a prefix of the bytes is the record of all of them.
// The summary reader succeeds, stops and fails exactly where the record's
// does, with the record's values (the self key's name where it found it).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.hpp"
#include "io/safe_string.hpp"
#include "resource/prp/objects/physical.hpp"
#include "util/float_text.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::io::Bytes;
using tessaly::prp::PhysBoundsType;
using tessaly::prp::PhysicalRecord;

// The end-of-data text must match whole; the others match by their opening words, since what
// follows depends on the input. A new message in the physical parser has to be added here, or the
// target aborts on the first input that yields it.
bool known_error(std::string_view message) {
    return message == tessaly::kEndOfData || message.starts_with("Unknown bounds type: ") ||
           message.starts_with("Unknown mesh magic: ") || message.starts_with("Expected CVXM, got [") ||
           message.starts_with("Expected MESH, got [");
}

// Gives the index of the alternative `shape` must hold, so reordering that variant's alternatives
// means changing these numbers too.
std::size_t expected_shape(PhysBoundsType bounds) {
    switch (bounds) {
        case PhysBoundsType::Box: return 1;
        case PhysBoundsType::Sphere: return 0;
        case PhysBoundsType::Hull: return 2;
        case PhysBoundsType::Proxy:
        case PhysBoundsType::Explicit: return 3;
    }
    // Reached only by a value outside the enumerators; no case above gives 4, so such a bounds
    // type cannot pass as one of the listed shapes.
    return 4;
}

void check_record(const PhysicalRecord& p, std::size_t size) {
    check(p.shape.index() == expected_shape(p.bounds_type), "shape does not match the bounds");
    // Counts 12 bytes a vertex and 3 a face as the least the input must have held: 10 vertices and
    // 4 faces need 10 * 12 + 4 * 3 = 132 bytes.
    check(tessaly::prp::vertex_count(p.shape) * 12 + tessaly::prp::face_count(p.shape) * 3 <= size,
          "more vertices and indices than bytes");
    // Negative zeros count as zero here, while a NaN component compares unequal and passes.
    check(!(p.rotation.x == 0 && p.rotation.y == 0 && p.rotation.z == 0 && p.rotation.w == 0),
          "an all-zero rotation was kept");
    check(!tessaly::text::fixed(p.mass, 1).empty(), "mass without a text");
    check(!tessaly::prp::group_name(p.group).empty() && !tessaly::prp::bounds_name(p.bounds_type).empty(),
          "unnamed group or bounds");
}

// Floats are compared by bits, as a NaN read twice would fail `==`. Shapes are compared by their
// vertex and face counts, not their contents.
bool same_record(const PhysicalRecord& a, const PhysicalRecord& b) {
    return a.name == b.name && tessaly::fuzz::same_bits(a.mass, b.mass) &&
           tessaly::fuzz::same_bits(a.friction, b.friction) && tessaly::fuzz::same_bits(a.restitution, b.restitution) &&
           a.bounds_type == b.bounds_type && a.group == b.group && a.flags32 == b.flags32 && a.flags16 == b.flags16 &&
           tessaly::prp::vertex_count(a.shape) == tessaly::prp::vertex_count(b.shape) &&
           tessaly::prp::face_count(a.shape) == tessaly::prp::face_count(b.shape);
}

// The name is left to check_summary, because the summary holds only the offset where it lies.
bool summary_matches(const PhysicalRecord& p, const tessaly::prp::PhysicalSummary& s) {
    using tessaly::fuzz::same_bits;
    return same_bits(p.mass, s.mass) && same_bits(p.friction, s.friction) && same_bits(p.restitution, s.restitution) &&
           p.bounds_type == s.bounds_type && p.group == s.group && p.flags32 == s.flags32 && p.flags16 == s.flags16 &&
           same_bits(p.position[0], s.position[0]) && same_bits(p.position[1], s.position[1]) &&
           same_bits(p.position[2], s.position[2]) && same_bits(p.rotation.x, s.rotation.x) &&
           same_bits(p.rotation.y, s.rotation.y) && same_bits(p.rotation.z, s.rotation.z) &&
           same_bits(p.rotation.w, s.rotation.w) && tessaly::prp::vertex_count(p.shape) == s.vertex_count &&
           tessaly::prp::face_count(p.shape) == s.face_count;
}

// Each reader gets its own cursor over the same bytes, so the stopping points can be compared.
void check_summary(Bytes bytes) {
    tessaly::io::Reader whole_in(bytes);
    tessaly::io::Reader summary_in(bytes);
    const auto whole = tessaly::prp::read_physical(whole_in);
    const auto summary = tessaly::prp::read_physical_summary(summary_in);
    check(whole.has_value() == summary.has_value(), "record and summary readers disagree on success");
    // Holds for failed reads too: both must give up at the same byte.
    check(whole_in.position() == summary_in.position(), "record and summary readers stop apart");
    if (whole && summary) {
        check(summary_matches(*whole, *summary), "the summary differs from the record");
        // A `name_at` of 0 yields an empty string, so the record's name must then be empty as
        // well.
        check(tessaly::fuzz::name_stored_at(bytes, summary->name_at) == whole->name,
              "the summary's name differs from the record's");
    } else if (!whole && !summary) {
        check(summary.error().message == whole.error().message && summary.error().offset == whole.error().offset,
              "record and summary readers fail differently");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    auto whole = tessaly::prp::parse_physical(bytes);
    if (whole) {
        check_record(*whole, size);
    } else {
        check(known_error(whole.error().message), "unknown error message");
        tessaly::fuzz::check_decode_error(whole.error());
    }

    // Runs whether or not the parse succeeded, since failures must agree too.
    check_summary(bytes);

    // An empty input has no last byte to take the cut from.
    if (size == 0) return 0;
    // The last byte picks how much to drop, at most 63 bytes: with 10 bytes ending in 69, 69 % 64
    // = 5 leaves a prefix of 5. The minimum keeps a short input from wrapping below zero.
    const std::size_t cut = size - std::min<std::size_t>(size, data[size - 1] % 64);
    auto prefix = tessaly::prp::parse_physical(bytes.first(cut));
    // One-way: a prefix may fail where the whole succeeds, but once it decodes, the bytes after it
    // must change nothing.
    if (prefix) check(whole && same_record(*whole, *prefix), "a prefix decoded differently from the whole");
    return 0;
}
