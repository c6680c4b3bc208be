#pragma once
// Key references: how object data names another object (or itself).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/stored_key.hpp"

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

// The same bytes and checks as read_key_uoid, keeping nothing.
Status skip_key_reference(io::Reader& in);
// The same, keeping only whether the reference is non-null.
Result<bool> skip_key_reference_present(io::Reader& in);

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
