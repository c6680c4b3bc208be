#pragma once
// Key references: how object data names another object (or itself).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/stored_key.hpp"
#include "util/compiler.hpp"

namespace tessaly {

struct Uoid {
    std::uint32_t location_sequence = 0;
    std::uint16_t location_flags = 0;
    std::array<std::uint8_t, 2> load_mask{0xFF, 0xFF};  // 0xFF 0xFF: none stored
    std::uint16_t class_type = 0;
    std::uint32_t object_id = 0;
    std::string name;
    std::uint16_t clone_id = 0;
    std::uint32_t clone_player_id = 0;

    friend bool operator==(const Uoid&, const Uoid&) = default;
};

// A key reference: a non-zero byte and a stored key, or a zero byte for a null
// reference, which reads as nullopt.
Result<std::optional<Uoid>> read_key_uoid(io::Reader& in);
// The same read straight into `key`, which it replaces; on failure `key` is unspecified.
Status read_key_uoid_into(io::Reader& in, std::optional<Uoid>& key);

// Where the stored key reference at `at` keeps its name (0 for a null one)
// and where it ends, when it lies wholly within `data`, else nothing (the
// checked reads then take it, and fail where they do).
struct WholeReference {
    std::uint64_t name_at;
    std::uint64_t end;
};
TESSALY_INLINE std::optional<WholeReference> whole_reference(io::Bytes data, std::uint64_t at) {
    const std::uint64_t size = data.size();
    // Where the bytes hold the longest fixed fields and the name's length word (nearly always),
    // both places that word may lie at are read at once with the contents byte that tells which:
    // each reference's end is then one load after the one before, not two.
    constexpr std::uint64_t kShortName = 2 + 4 + 2 + 2 + 4;  // without a load mask
    if (at < size && size - at >= kShortName + 3) {
        const std::uint8_t* p = data.data() + at;
        if (p[0] == 0) return WholeReference{0, at + 1};
        const std::uint8_t contents = p[1];
        const std::uint64_t short_word = std::uint64_t{p[kShortName]} | (std::uint64_t{p[kShortName + 1]} << 8);
        const std::uint64_t long_word = std::uint64_t{p[kShortName + 1]} | (std::uint64_t{p[kShortName + 2]} << 8);
        const bool masked = (contents & kKeyHasLoadMask) != 0;
        const std::uint64_t name_at = at + kShortName + (masked ? 1 : 0);
        const std::uint64_t length = (masked ? long_word : short_word) & 0x0FFFu;
        const std::uint64_t end = name_at + 2 + length + ((contents & kKeyHasCloneIds) ? 8 : 0);
        if (end > size) return std::nullopt;
        return WholeReference{name_at, end};
    }
    if (at >= size) return std::nullopt;
    if (data[at] == 0) return WholeReference{0, at + 1};
    if (size - at < 2) return std::nullopt;
    const std::uint8_t contents = data[at + 1];
    // The non-null and contents bytes, location, load mask when stored, class type and object id.
    const std::uint64_t name_at = at + 2 + 4 + 2 + ((contents & kKeyHasLoadMask) ? 1 : 0) + 2 + 4;
    if (name_at + 2 > size) return std::nullopt;
    const std::uint64_t length = (std::uint64_t{data[name_at]} | (std::uint64_t{data[name_at + 1]} << 8)) & 0x0FFFu;
    const std::uint64_t end = name_at + 2 + length + ((contents & kKeyHasCloneIds) ? 8 : 0);
    if (end > size) return std::nullopt;
    return WholeReference{name_at, end};
}
// The end alone.
TESSALY_INLINE std::optional<std::uint64_t> whole_reference_end(io::Bytes data, std::uint64_t at) {
    if (const auto whole = whole_reference(data, at)) return whole->end;
    return std::nullopt;
}

// The checked reads of skip_key_reference_present, for a reference that does
// not lie wholly within the bytes.
Result<bool> skip_key_reference_read(io::Reader& in);

// The same bytes and checks as read_key_uoid, keeping only whether the
// reference is non-null: a reference wholly within the bytes is taken by its
// lengths alone (inline, as decoders step over many).
TESSALY_INLINE Result<bool> skip_key_reference_present(io::Reader& in) {
    if (const auto end = whole_reference_end(in.buffer(), in.position())) {
        const bool non_null = in.buffer()[in.position()] != 0;
        in.seek(*end);
        return non_null;
    }
    return skip_key_reference_read(in);
}
// The same, keeping nothing.
TESSALY_INLINE Status skip_key_reference(io::Reader& in) {
    TRY_VOID(skip_key_reference_present(in));
    return {};
}

// Steps over `count` key references as as many skip_key_reference calls
// would: those wholly within the bytes in one loop by their lengths alone
// (inline: lists of receivers and modifiers are most of what summaries step
// over), the checked reads taking the rest.
TESSALY_INLINE Status skip_key_references(io::Reader& in, std::uint64_t count) {
    const io::Bytes data = in.buffer();
    std::uint64_t at = in.position();
    std::uint64_t i = 0;
    for (; i < count; ++i) {
        const auto end = whole_reference_end(data, at);
        if (!end) break;
        at = *end;
    }
    in.seek(at);
    for (; i < count; ++i) TRY_VOID(skip_key_reference(in));
    return {};
}

// The checked reads of skip_key_reference_name_at, for a reference that does
// not lie wholly within the bytes.
Result<std::uint64_t> skip_key_reference_name_at_read(io::Reader& in);

// The same bytes and checks as read_key_uoid, keeping only where a non-null
// reference's name is stored (the place of its length word), or 0 for a null
// one: an attribute reads the name from there when asked, with no other field.
TESSALY_INLINE Result<std::uint64_t> skip_key_reference_name_at(io::Reader& in) {
    if (const auto whole = whole_reference(in.buffer(), in.position())) {
        in.seek(whole->end);
        return whole->name_at;
    }
    return skip_key_reference_name_at_read(in);
}

// The same bytes as read_key_uoid, keeping only the name.
Result<std::optional<std::string>> read_key_name(io::Reader& in);
// The same read with the name stored straight into `name`: false, `name`
// left empty, for a null reference.
Result<bool> read_key_name_into(io::Reader& in, std::string& name);

// The object name of `key`, or the empty string for a null reference.
std::string name_or_empty(const std::optional<Uoid>& key);

// Uoid(S:0x.. F:0x.. T:0x.... I:.. N:"..." C:[player,clone])
std::string debug_text(const Uoid& uoid);
// Some(Uoid(...)) or None.
std::string debug_text(const std::optional<Uoid>& uoid);

}  // namespace tessaly
