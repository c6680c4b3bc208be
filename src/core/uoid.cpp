#include "core/uoid.hpp"

#include <cstdio>

#include "resource/prp/safe_string.hpp"
#include "util/text.hpp"

namespace tessaly {

namespace {

constexpr std::uint8_t kHasCloneIds = 0x01;
constexpr std::uint8_t kHasLoadMask = 0x02;

// The bytes of a non-null reference after its contents flags, up to the name.
constexpr std::uint64_t kLocationBytes = 6;
constexpr std::uint64_t kTypeAndIdBytes = 6;
constexpr std::uint64_t kCloneBytes = 8;

// A stored load mask byte packs two 4-bit qualities; the high bits of each read as set.
std::array<std::uint8_t, 2> unpack_load_mask(std::uint8_t stored) {
    return {static_cast<std::uint8_t>((stored >> 4) | 0xF0), static_cast<std::uint8_t>((stored & 0x0F) | 0xF0)};
}

}  // namespace

Result<std::optional<Uoid>> read_key_uoid(prp::Reader& in) {
    TRY(non_null, in.read_u8());
    if (non_null == 0) return std::nullopt;
    TRY(contents, in.read_u8());
    Uoid uoid;
    TRY(sequence, in.read_u32());
    TRY(flags, in.read_u16());
    uoid.location_sequence = sequence;
    uoid.location_flags = flags;
    if (contents & kHasLoadMask) {
        TRY(mask, in.read_u8());
        uoid.load_mask = unpack_load_mask(mask);
    }
    TRY(class_type, in.read_u16());
    TRY(object_id, in.read_u32());
    TRY(name, prp::read_safe_string(in));
    uoid.class_type = class_type;
    uoid.object_id = object_id;
    uoid.name = std::move(name);
    if (contents & kHasCloneIds) {
        TRY(clone_id, in.read_u16());
        TRY_VOID(in.skip(2));
        TRY(clone_player_id, in.read_u32());
        uoid.clone_id = clone_id;
        uoid.clone_player_id = clone_player_id;
    }
    return uoid;
}

Result<std::optional<std::string>> read_key_name(prp::Reader& in) {
    TRY(non_null, in.read_u8());
    if (non_null == 0) return std::nullopt;
    TRY(contents, in.read_u8());
    TRY_VOID(in.skip(kLocationBytes + ((contents & kHasLoadMask) ? 1 : 0) + kTypeAndIdBytes));
    TRY(name, prp::read_safe_string(in));
    if (contents & kHasCloneIds) TRY_VOID(in.skip(kCloneBytes));
    return name;
}

std::string name_or_empty(const std::optional<Uoid>& key) { return key ? key->name : std::string(); }

std::string debug_text(const Uoid& uoid) {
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
