/*
 * Turns plain structs of fields into stored bytes: encode() writes the fields through a Blob in
 * their stored order, and defaults let a test set only what it cares about. Object records begin
 * with a 16-bit prefix and the reference to the object itself, and references inside them go
 * through put_ref. Optional overrides make a stored count, size or flags byte disagree with the
 * data around it, which gives malformed input. encode() changes nothing in the struct, so a test
 * can alter a field and encode again.
 */
#pragma once
// Builds object bytes for the decoder tests: key references, the synched
// preamble, and the stored layout of each decoded class.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "page_builder.hpp"

namespace tessaly::testing {

// The exact bit pattern is stored, so NaNs and negative zero survive: 1.0f becomes the bytes 00 00
// 80 3F.
inline Blob& put_f32(Blob& b, float v) { return b.u32(std::bit_cast<std::uint32_t>(v)); }
inline Blob& put_i32(Blob& b, std::int32_t v) { return b.u32(static_cast<std::uint32_t>(v)); }

// One stored key reference; the contents flags follow from the fields unless given.
struct KeyRef {
    std::string name;
    std::uint16_t class_type = 0;
    std::uint32_t object_id = 0;
    std::uint32_t location_sequence = 0x00010021;
    std::uint16_t location_flags = 0;
    // Presence decides whether the mask is stored, not its value: a mask of 0xFF is still written
    // and flagged.
    std::optional<std::uint8_t> load_mask{};
    std::optional<std::pair<std::uint16_t, std::uint32_t>> clone{};  // clone id, clone player id
    // Setting this to 0 still writes the rest of the reference, unlike an empty OptRef, which
    // put_ref stores as a lone zero byte.
    std::uint8_t non_null = 1;
    std::optional<std::uint8_t> contents{};
    std::uint16_t reserved = 0;

    [[nodiscard]] std::uint8_t contents_byte() const {
        if (contents) return *contents;
        return static_cast<std::uint8_t>((load_mask ? 0x02 : 0) | (clone ? 0x01 : 0));
    }
    [[nodiscard]] ByteVec encode() const {
        // The optional parts follow this byte rather than the fields, so an override keeps the
        // record consistent with its own flags. Contents 0x03 with neither field set writes a zero
        // mask and a zero clone, and contents 0 leaves out both even when they are set.
        const std::uint8_t c = contents_byte();
        Blob b;
        b.u8(non_null).u8(c).u32(location_sequence).u16(location_flags);
        if (c & 0x02) b.u8(load_mask.value_or(0));
        b.u16(class_type).u32(object_id).safe(name);
        if (c & 0x01) {
            const auto [clone_id, player] = clone.value_or(std::pair<std::uint16_t, std::uint32_t>{});
            b.u16(clone_id).u16(reserved).u32(player);
        }
        return b.bytes();
    }
};

using OptRef = std::optional<KeyRef>;

// An absent reference takes one byte, so a reader must stop after a zero first byte.
inline Blob& put_ref(Blob& b, const OptRef& ref) { return ref ? b.raw(ref->encode()) : b.u8(0); }

// The preamble: each list is written only when its flag bit says it is stored.
struct SynchedFields {
    std::uint32_t flags = 0;
    std::vector<std::string> first{};
    std::vector<std::string> second{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u32(flags);
        // The lists are visited through pointers to avoid copying them, and their order here is
        // their stored order.
        for (auto [bit, list] : {std::pair{0x10u, &first}, std::pair{0x40u, &second}}) {
            // The flags alone decide: with flags 0x40 a filled first list is left out, and an
            // empty second list is still stored as a count of 0.
            if (!(flags & bit)) continue;
            b.u16(static_cast<std::uint16_t>(list->size()));
            for (const std::string& s : *list) b.safe(s);
        }
        return b.bytes();
    }
};

struct SceneObjectFields {
    std::uint16_t prefix = 0x0001;
    OptRef self{};
    SynchedFields synched{};
    OptRef draw{}, simulation{}, coordinate{}, audio{};
    std::vector<OptRef> generic{};
    std::vector<OptRef> modifiers{};
    OptRef scene_node{};
    ByteVec tail{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u16(prefix);
        put_ref(b, self).raw(synched.encode());
        for (const OptRef* r : {&draw, &simulation, &coordinate, &audio}) put_ref(b, *r);
        // Each list directly follows its own 32-bit count, and an empty optional inside a list
        // still counts as an entry.
        for (const std::vector<OptRef>* list : {&generic, &modifiers}) {
            b.u32(static_cast<std::uint32_t>(list->size()));
            for (const OptRef& r : *list) put_ref(b, r);
        }
        return put_ref(b, scene_node).raw(tail).bytes();
    }
};

struct MipmapFields {
    OptRef self{};
    std::uint8_t version = 2;
    std::uint8_t compression = 1;
    std::uint8_t format = 5;  // the block format for compression 1, otherwise the one format byte
    std::uint8_t block_size = 16;  // stored for compression 1 only
    std::uint32_t width = 0, height = 0;
    std::uint8_t levels = 1;
    std::optional<std::uint32_t> total_size{};  // unset: the size of `pixels`
    ByteVec pixels{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u16(0x0004);
        put_ref(b, self).u8(version).u8(32).u8(0).u16(0x0001).u8(compression);
        // This byte shifts everything after it by one, so offsets of later fields depend on the
        // compression.
        if (compression == 1) b.u8(block_size);
        // The last word is derived from the width, whatever the format: a width of 64 stores 256.
        b.u8(format).u32(0x5F3A1C00).u32(0x01D9B2E4).u32(width).u32(height).u32(width * 4);
        // An override changes only the stored size. The pixels are written whole, so 100 over 16
        // bytes of pixels announces data that is not there.
        b.u32(total_size.value_or(static_cast<std::uint32_t>(pixels.size()))).u8(levels);
        return b.raw(pixels).bytes();
    }
};

struct MaterialFields {
    std::uint16_t prefix = 0x0007;
    OptRef self{};
    SynchedFields synched{};
    std::vector<OptRef> layers{};
    std::vector<OptRef> piggybacks{};
    std::optional<std::uint32_t> layer_count{};  // unset: the number of layers
    // Being empty means no override, so this cannot express a preamble of no bytes.
    ByteVec preamble_override{};  // raw bytes in place of the preamble when not empty

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u16(prefix);
        put_ref(b, self).raw(preamble_override.empty() ? synched.encode() : preamble_override);
        b.u32(0).u32(0x10);
        // Both counts come before both lists, unlike in the scene object. Overriding the layer
        // count with 3 while one layer is given makes a reader take what follows as further
        // layers.
        b.u32(layer_count.value_or(static_cast<std::uint32_t>(layers.size())));
        b.u32(static_cast<std::uint32_t>(piggybacks.size()));
        for (const OptRef& r : layers) put_ref(b, r);
        for (const OptRef& r : piggybacks) put_ref(b, r);
        return b.bytes();
    }
};

struct LayerFields {
    std::uint16_t prefix = 0x0006;
    OptRef self{};
    SynchedFields synched{};
    OptRef underlay{};
    std::array<std::uint32_t, 5> state{};  // blend, clamp, shade, Z, misc
    std::uint8_t matrix_flag = 0;
    // All zeros by default, not the identity; it matters only once matrix_flag is set.
    std::array<float, 16> matrix{};
    std::array<float, 16> colors{};  // preshade, runtime, ambient, specular
    std::uint32_t uv_source = 0;
    float opacity = 1.0f;
    std::array<float, 2> after_opacity{};
    OptRef texture{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u16(prefix);
        put_ref(b, self).raw(synched.encode());
        put_ref(b, underlay);
        for (std::uint32_t w : state) b.u32(w);
        b.u8(matrix_flag);
        // Any non-zero flag brings in the 64 matrix bytes; with 0 the colors follow the flag
        // directly.
        if (matrix_flag != 0) {
            for (float f : matrix) put_f32(b, f);
        }
        for (float f : colors) put_f32(b, f);
        b.u32(uv_source);
        put_f32(b, opacity);
        for (float f : after_opacity) put_f32(b, f);
        return put_ref(b, texture).bytes();
    }
};

struct SoundFields {
    OptRef self{};
    // Kept as raw bytes so that a test can supply any preamble; the default is the four zero bytes
    // of empty flags.
    ByteVec preamble = SynchedFields{}.encode();
    std::int32_t max_distance = 0, min_distance = 0;
    float volume = 1.0f;
    std::uint32_t properties = 0;
    OptRef first{};
    OptRef buffer{};
    ByteVec tail{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u16(0x0096);
        put_ref(b, self).raw(preamble);
        b.u8(0).u32(0).u32(0);
        // The maximum is stored before the minimum.
        put_i32(b, max_distance);
        put_i32(b, min_distance);
        b.u32(0);
        put_f32(b, volume);
        b.u32(0).u32(0).u32(0).u32(0).u32(properties).u8(0).u8(0);
        // The two blocks have different non-zero fills, so a reader that skips too few of these 50
        // bytes meets conspicuous values instead of zeros.
        b.fill(25, 0xA5).fill(25, 0x5A);
        put_ref(b, first);
        return put_ref(b, buffer).raw(tail).bytes();
    }
};

}  // namespace tessaly::testing
