#pragma once
// The stored form of a key, shared by the page's key index and by the key
// references inside objects: a contents byte saying which optional fields
// follow, the location, the load mask, class type, object id, name and clone ids.

#include <cstdint>
#include <string>
#include <string_view>

#include "io/safe_string.hpp"

namespace tessaly {

// Bits of the contents byte.
inline constexpr std::uint8_t kKeyHasCloneIds = 0x01;
inline constexpr std::uint8_t kKeyHasLoadMask = 0x02;

// The load mask of a key that stores none.
inline constexpr std::uint8_t kNoLoadMask = 0xFF;

// The reader and writer below take any struct with the stored form's fields:
// location_sequence, location_flags, load_mask (kNoLoadMask when none is
// stored), class_type, object_id, clone_id, clone_player_id, and either `name`
// or, like the page's ObjectKey, `name_at`, where the name is stored.

// The fields of a stored key but its name, of which only its place is kept:
// for reading past a key, or reading it without decoding its name.
struct KeyWithoutName {
    std::uint32_t location_sequence = 0;
    std::uint16_t location_flags = 0;
    std::uint8_t load_mask = kNoLoadMask;
    std::uint16_t class_type = 0;
    std::uint32_t object_id = 0;
    std::uint64_t name_at = 0;
    std::uint16_t clone_id = 0;
    std::uint32_t clone_player_id = 0;
};

namespace stored_key_detail {

// The fields before the name, from the contents byte through the object id, one read each;
// the contents byte into `contents`.
template <class Key>
Status read_head(io::Reader& in, Key& key, std::uint8_t& contents) {
    TRY(stored, in.read_u8());
    contents = stored;
    TRY(location_sequence, in.read_u32());
    TRY(location_flags, in.read_u16());
    key.location_sequence = location_sequence;
    key.location_flags = location_flags;
    if (contents & kKeyHasLoadMask) {
        TRY(load_mask, in.read_u8());
        key.load_mask = load_mask;
    }
    TRY(class_type, in.read_u16());
    TRY(object_id, in.read_u32());
    key.class_type = class_type;
    key.object_id = object_id;
    return {};
}

// The same fields when they lie wholly within the bytes (nearly always), with one bounds check;
// false, with the reader and `key` untouched, when they do not.
template <class Key>
bool read_whole_head(io::Reader& in, Key& key, std::uint8_t& contents) {
    const io::Bytes data = in.buffer();
    const std::uint64_t at = in.position();
    if (at >= data.size()) return false;
    const std::uint8_t stored = data[at];
    const bool has_load_mask = (stored & kKeyHasLoadMask) != 0;
    const std::uint64_t length = 1 + 4 + 2 + (has_load_mask ? 1 : 0) + 2 + 4;
    if (data.size() - at < length) return false;
    const std::uint8_t* p = data.data() + at + 1;
    contents = stored;
    key.location_sequence = io::load_le<std::uint32_t>(p);
    key.location_flags = io::load_le<std::uint16_t>(p + 4);
    p += 6;
    if (has_load_mask) key.load_mask = *p++;
    key.class_type = io::load_le<std::uint16_t>(p);
    key.object_id = io::load_le<std::uint32_t>(p + 2);
    in.seek(at + length);
    return true;
}

}  // namespace stored_key_detail

// Reads from the contents byte through the clone ids (when stored) into `key`,
// whose fields not stored keep their values. A key with `name_at` records
// where its name is stored and steps over it; decoding it waits until asked.
template <class Key>
Status read_stored_key(io::Reader& in, Key& key) {
    std::uint8_t contents = 0;
    if (!stored_key_detail::read_whole_head(in, key, contents)) {
        TRY_VOID(stored_key_detail::read_head(in, key, contents));
    }
    if constexpr (requires { key.name_at; }) {
        key.name_at = in.position();
        TRY_VOID(io::skip_safe_string(in));
    } else {
        TRY_VOID(io::read_safe_string_into(in, key.name));
    }
    if (contents & kKeyHasCloneIds) {
        TRY(clone_id, in.read_u16());
        TRY_VOID(in.skip(2));
        TRY(clone_player_id, in.read_u32());
        key.clone_id = clone_id;
        key.clone_player_id = clone_player_id;
    }
    return {};
}

// Writes the same layout with `name`; the optional fields are stored when they
// differ from their defaults.
template <class Key>
Status write_stored_key(io::Writer& out, const Key& key, std::string_view name) {
    std::uint8_t contents = 0;
    if (key.load_mask != kNoLoadMask) contents |= kKeyHasLoadMask;
    if (key.clone_id != 0 || key.clone_player_id != 0) contents |= kKeyHasCloneIds;
    out.write_u8(contents);
    out.write_u32(key.location_sequence);
    out.write_u16(key.location_flags);
    if (contents & kKeyHasLoadMask) out.write_u8(key.load_mask);
    out.write_u16(key.class_type);
    out.write_u32(key.object_id);
    TRY_VOID(io::write_safe_string(out, name));
    if (contents & kKeyHasCloneIds) {
        out.write_u16(key.clone_id);
        out.write_u16(0);
        out.write_u32(key.clone_player_id);
    }
    return {};
}

}  // namespace tessaly
