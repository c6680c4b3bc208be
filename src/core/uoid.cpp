/*
 * Turns stored key references into Uoid values, bare names, name offsets or a null/non-null
 * answer, and formats keys as text. The readers here take a leading byte, where zero means null
 * and ends the reference, then hand the rest to read_stored_key with a struct whose fields decide
 * what is kept. They therefore consume the same bytes, and a caller can swap one for another
 * without shifting the reader.
 */
#include "core/uoid.hpp"

#include <cstdio>

#include "util/text.hpp"

namespace tessaly {

namespace {

// A stored load mask byte packs two 4-bit qualities; the high bits of each read as set.
std::array<std::uint8_t, 2> unpack_load_mask(std::uint8_t stored) {
    // For example, 0x3A gives {0xF3, 0xFA}, and kNoLoadMask (0xFF) gives {0xFF, 0xFF}, the value
    // Uoid uses for no stored mask.
    return {static_cast<std::uint8_t>((stored >> 4) | 0xF0), static_cast<std::uint8_t>((stored & 0x0F) | 0xF0)};
}

// A stored key read straight into a Uoid's fields (the name included) but the
// load mask, which is unpacked after.
struct UoidFields {
    std::uint32_t& location_sequence;
    std::uint16_t& location_flags;
    // Held by value because Uoid keeps two unpacked bytes, not the stored one.
    std::uint8_t load_mask = kNoLoadMask;
    std::uint16_t& class_type;
    std::uint32_t& object_id;
    std::string& name;
    std::uint16_t& clone_id;
    std::uint32_t& clone_player_id;
};

// A stored key of which only the name is kept, straight into `name`.
struct NameField {
    std::uint32_t location_sequence = 0;
    std::uint16_t location_flags = 0;
    std::uint8_t load_mask = kNoLoadMask;
    std::uint16_t class_type = 0;
    std::uint32_t object_id = 0;
    // Having `name` and no `name_at` makes read_stored_key decode the string instead of stepping
    // over it.
    std::string& name;
    std::uint16_t clone_id = 0;
    std::uint32_t clone_player_id = 0;
};

}  // namespace

Result<bool> skip_key_reference_read(io::Reader& in) {
    TRY(non_null, in.read_u8());
    if (non_null == 0) return false;
    KeyWithoutName key;
    TRY_VOID(read_stored_key(in, key));
    return true;
}

Result<std::uint64_t> skip_key_reference_name_at_read(io::Reader& in) {
    TRY(non_null, in.read_u8());
    // Zero cannot clash with a real place, since a name always follows the leading byte and the
    // fixed fields.
    if (non_null == 0) return 0;
    KeyWithoutName key;
    TRY_VOID(read_stored_key(in, key));
    return key.name_at;
}

Result<std::optional<Uoid>> read_key_uoid(io::Reader& in) {
    std::optional<Uoid> out;
    TRY_VOID(read_key_uoid_into(in, out));
    return out;
}

Status read_key_uoid_into(io::Reader& in, std::optional<Uoid>& key) {
    TRY(non_null, in.read_u8());
    if (non_null == 0) {
        key.reset();
        return {};
    }
    // A fresh Uoid drops the old key's values, so clone ids that are not stored read as 0.
    Uoid& uoid = key.emplace();
    UoidFields fields{uoid.location_sequence, uoid.location_flags, kNoLoadMask,   uoid.class_type,
                      uoid.object_id,         uoid.name,           uoid.clone_id, uoid.clone_player_id};
    TRY_VOID(read_stored_key(in, fields));
    // Only now is the mask final: it is still kNoLoadMask if the key stored none.
    uoid.load_mask = unpack_load_mask(fields.load_mask);
    return {};
}

Result<std::optional<std::string>> read_key_name(io::Reader& in) {
    std::string name;
    TRY(non_null, read_key_name_into(in, name));
    if (!non_null) return std::nullopt;
    return name;
}

Result<bool> read_key_name_into(io::Reader& in, std::string& name) {
    TRY(non_null, in.read_u8());
    // Cleared before the null test, so a null reference cannot leave an earlier name behind.
    name.clear();
    if (non_null == 0) return false;
    NameField key{.name = name};
    TRY_VOID(read_stored_key(in, key));
    return true;
}

std::string name_or_empty(const std::optional<Uoid>& key) { return key ? key->name : std::string(); }

std::string debug_text(const Uoid& uoid) {
    // The longest head is 51 characters plus the terminator; the name, of any length, is appended
    // outside the buffer.
    char head[64];
    std::snprintf(head, sizeof head, "Uoid(S:0x%x F:0x%x T:0x%04x I:%u N:", unsigned{uoid.location_sequence},
                  unsigned{uoid.location_flags}, unsigned{uoid.class_type}, unsigned{uoid.object_id});
    return head + text::quoted(uoid.name) + " C:[" + std::to_string(uoid.clone_player_id) + "," +
           std::to_string(uoid.clone_id) + "])";
}

std::string debug_text(const std::optional<Uoid>& uoid) {
    return uoid ? "Some(" + debug_text(*uoid) + ")" : std::string("None");
}

}  // namespace tessaly
