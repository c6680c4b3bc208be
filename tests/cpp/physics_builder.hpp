#pragma once
// Builds physicals and their collision shapes byte for byte: the plain and
// cooked hull and mesh forms with every table they may carry, and the
// physical around them.

#include <array>
#include <cstdint>
#include <vector>

#include "object_builder.hpp"
#include "resource/prp/objects/mesh_shape.hpp"

namespace tessaly::testing {

using prp::Vec3;

// Table contents stand in for what the engine stores there; only sizes matter.
inline Blob& pattern(Blob& b, std::uint64_t count, std::uint8_t seed) {
    for (std::uint64_t i = 0; i < count; ++i) b.u8(static_cast<std::uint8_t>(seed + i * 37));
    return b;
}

inline Blob& put_vertices(Blob& b, const std::vector<Vec3>& vertices) {
    for (const Vec3& v : vertices) {
        for (float f : v) put_f32(b, f);
    }
    return b;
}

inline Blob& put_index(Blob& b, std::uint32_t index, std::uint64_t width) {
    if (width == 1) return b.u8(static_cast<std::uint8_t>(index));
    if (width == 2) return b.u16(static_cast<std::uint16_t>(index));
    return b.u32(index);
}

// A list whose entry width follows from its stored maximum.
inline Blob& put_max_list(Blob& b, std::uint64_t count, std::uint32_t max, std::uint8_t seed) {
    b.u32(max);
    return pattern(b, count * prp::width_for_max(max), seed);
}

// `vertices` points on a ring of the given radius at height z, then the apex.
inline std::vector<Vec3> ring(std::size_t count, float radius, float z) {
    std::vector<Vec3> out;
    for (std::size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        out.push_back({radius * (1.0f - 2.0f * t), radius * t, z + 0.25f * static_cast<float>(i % 4)});
    }
    return out;
}

inline constexpr std::array<std::uint8_t, 4> kPlainMagic{0x48, 0x53, 0x50, 0x01};
inline constexpr std::array<std::uint8_t, 4> kCookedMagic{0x4E, 0x58, 0x53, 0x01};

inline ByteVec plain_hull(const std::vector<Vec3>& vertices) {
    Blob b;
    b.raw(kPlainMagic).u32(static_cast<std::uint32_t>(vertices.size()));
    return put_vertices(b, vertices).bytes();
}

inline ByteVec plain_mesh(const std::vector<Vec3>& vertices, const std::vector<std::uint32_t>& indices) {
    Blob b;
    b.raw(kPlainMagic).u32(static_cast<std::uint32_t>(vertices.size()));
    put_vertices(b, vertices).u32(static_cast<std::uint32_t>(indices.size() / 3));
    for (std::uint32_t i : indices) b.u32(i);
    return b.bytes();
}

// The trailer of both cooked forms.
struct SuffixFields {
    std::uint32_t length = 6;
    float value = 0.5f;  // above -1.0: 48 more bytes follow

    Blob& put(Blob& b) const {
        pattern(b.u32(length), length, 0x11);
        pattern(b, 44, 0x22);
        put_f32(b, value);
        return value > -1.0f ? pattern(b, 48, 0x33) : b;
    }
};

struct CookedHullFields {
    std::vector<Vec3> vertices;
    std::uint32_t triangles = 4;
    std::uint32_t edges = 6;
    std::uint32_t polygons = 4;
    std::uint32_t data_bytes = 10;
    std::uint32_t index_max = 3;  // maxima of the max-dependent lists
    std::uint32_t list_max = 300;
    std::uint32_t list_count = 2;  // the counts read late in the blob
    std::uint32_t block_bytes = 5;
    std::uint32_t extra_count = 7;  // stored only for more than 32 vertices
    std::array<std::uint8_t, 4> tag{'C', 'V', 'X', 'M'};
    SuffixFields suffix{};

    [[nodiscard]] std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(vertices.size()); }

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.raw(kCookedMagic).raw(tag);
        pattern(b, 24, 0x40).u32(0xDEADBEEF).u32(0);
        b.u32(vertex_count()).u32(triangles).u32(edges).u32(polygons).u32(data_bytes).u32(0);
        put_vertices(b, vertices);
        put_max_list(b, std::uint64_t{triangles} * 3, index_max, 0x50);
        pattern(b, 2 + 2 * std::uint64_t{vertex_count()} + 12 + 36 * std::uint64_t{polygons} + data_bytes, 0x60);
        put_max_list(b, data_bytes, list_max, 0x70);
        pattern(b, 8 + 4 * std::uint64_t{edges}, 0x80);
        for (std::uint32_t max : {index_max, list_max, 70000u}) put_max_list(b, edges, max, 0x90);
        pattern(b, 2 * std::uint64_t{edges} + 12, 0xA0).u32(list_count).u32(block_bytes);
        put_max_list(b, list_count, list_max, 0xB0);
        pattern(b, block_bytes, 0xC0);
        suffix.put(b);
        if (vertex_count() > 32) pattern(pattern(b, 28, 0xD0).u32(extra_count), 2 * std::uint64_t{extra_count}, 0xE0);
        return b.bytes();
    }
};

struct CookedMeshFields {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle
    std::uint32_t flags = 0x10;  // 0x08: 1-byte indices, else 0x10: 2-byte, else 4-byte
    std::uint32_t remap_max = 900;  // stored with flags bit 0x02
    std::uint32_t pair_table = 1;  // non-zero: 2 bytes per triangle follow
    std::uint32_t table_max = 12;  // non-zero: 1 or 2 bytes per triangle follow
    std::uint32_t last_table = 1;  // non-zero: 1 byte per triangle ends the blob
    std::array<std::uint8_t, 4> tag{'M', 'E', 'S', 'H'};
    SuffixFields suffix{};

    [[nodiscard]] std::uint64_t triangles() const { return indices.size() / 3; }
    [[nodiscard]] std::uint64_t index_width() const { return flags & 0x08 ? 1 : flags & 0x10 ? 2 : 4; }

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.raw(kCookedMagic).raw(tag).u32(1).u32(flags);
        pattern(b, 12, 0x40).u32(static_cast<std::uint32_t>(vertices.size()));
        b.u32(static_cast<std::uint32_t>(triangles()));
        put_vertices(b, vertices);
        for (std::uint32_t i : indices) put_index(b, i, index_width());
        if (flags & 0x01) pattern(b, 2 * triangles(), 0x50);
        if (flags & 0x02) put_max_list(b, triangles(), remap_max, 0x60);
        b.u32(pair_table).u32(table_max);
        if (pair_table != 0) pattern(b, 2 * triangles(), 0x70);
        if (table_max != 0) pattern(b, (table_max <= 0xFF ? 1 : 2) * triangles(), 0x80);
        suffix.put(b).u32(last_table);
        if (last_table != 0) pattern(b, triangles(), 0x90);
        return b.bytes();
    }
};

// A strip of quads over a grid of `columns` x 2 vertices.
inline std::vector<std::uint32_t> strip_indices(std::uint32_t columns) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t c = 0; c + 1 < columns; ++c) {
        const std::uint32_t a = c, b = c + 1, d = columns + c, e = columns + c + 1;
        out.insert(out.end(), {a, b, d, b, e, d});
    }
    return out;
}

struct PhysicalFields {
    std::uint16_t prefix = 0x003F;
    OptRef self = KeyRef{.name = "Physical", .class_type = 0x003F, .object_id = 1};
    ByteVec preamble = SynchedFields{}.encode();
    float mass = 0, friction = 0.5f, restitution = 0;
    std::uint8_t bounds = 1;
    std::uint8_t group = 0;
    std::uint32_t flags32 = 0;
    std::uint16_t flags16 = 0;
    std::array<OptRef, 4> references{
        KeyRef{.name = "Owner", .class_type = 0x0001, .object_id = 2},
        KeyRef{.name = "SceneNode", .class_type = 0x0000, .object_id = 3},
        std::nullopt,
        std::nullopt,
    };
    Vec3 position{};
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::vector<std::uint32_t> bit_vector{};
    ByteVec shape{};
    ByteVec tail{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u16(prefix);
        put_ref(b, self).raw(preamble);
        for (float f : {mass, friction, restitution}) put_f32(b, f);
        b.u8(bounds).u8(group).u32(flags32).u16(flags16);
        for (const OptRef& r : references) put_ref(b, r);
        for (float f : position) put_f32(b, f);
        for (float f : rotation) put_f32(b, f);
        b.u32(static_cast<std::uint32_t>(bit_vector.size()));
        for (std::uint32_t w : bit_vector) b.u32(w);
        return b.raw(shape).raw(tail).bytes();
    }
};

// Box and sphere shapes as stored.
inline ByteVec box_shape(Vec3 extents, Vec3 offset) {
    Blob b;
    for (float f : extents) put_f32(b, f);
    for (float f : offset) put_f32(b, f);
    return b.bytes();
}

inline ByteVec sphere_shape(float radius, Vec3 offset) {
    Blob b;
    put_f32(b, radius);
    for (float f : offset) put_f32(b, f);
    return b.bytes();
}

}  // namespace tessaly::testing
