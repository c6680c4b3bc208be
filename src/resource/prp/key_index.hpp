#pragma once
// The key index at the end of a page: type groups, each a class type and the
// keys of its objects.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/stored_key.hpp"
#include "io/reader.hpp"

namespace tessaly::prp {

// One key of the index: a stored key (see core/stored_key.hpp, whose reader
// and writer it shares) and where the object's bytes lie in the page. The name
// stays in the page until asked for (PrpPage::key_name): loading a page only
// steps over the names.
struct ObjectKey {
    std::uint64_t name_at = 0;  // where the name's safe string starts in the page
    std::uint32_t object_id = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t data_len = 0;
    std::uint32_t location_sequence = 0;
    std::uint32_t clone_player_id = 0;
    std::uint16_t class_type = 0;
    std::uint16_t location_flags = 0;
    std::uint16_t clone_id = 0;
    std::uint8_t load_mask = kNoLoadMask;

    friend bool operator==(const ObjectKey&, const ObjectKey&) = default;
};

// One group header of the key index. Its keys are keys[first_key, first_key + key_count)
// of the page: groups are written back with exactly the keys read from them.
struct TypeGroup {
    std::uint16_t class_type = 0;
    std::uint8_t group_flags = 0;
    std::size_t first_key = 0;
    std::size_t key_count = 0;

    friend bool operator==(const TypeGroup&, const TypeGroup&) = default;
};

// Where the page's bytes ended inside the index: in a key, or in a group's
// stored length, of the group `group` (counted from 0).
struct IndexCut {
    std::size_t group = 0;
    std::size_t group_count = 0;
    std::uint16_t class_type = 0;
    std::uint64_t offset = 0;  // the end of the page's bytes
    std::size_t keys_read = 0;
    std::uint32_t key_count = 0;  // as the group stores it
};

struct KeyIndex {
    std::vector<ObjectKey> keys;
    std::vector<TypeGroup> type_groups;
    std::optional<IndexCut> cut;  // the first place the bytes ended, if any
    // Where the index ends when writing it again from its groups and keys gives
    // exactly the bytes it was read from (nearly every page): every key stored
    // in the writer's own form, every group's length and count exact.
    std::optional<std::uint64_t> stored_end;
};

// Reads the key index at `index_start`. A key cut short ends its group, and
// the index records the first such cut; a group header cut short fails the
// whole index.
Result<KeyIndex> parse_key_index(io::Reader& in, std::uint32_t index_start);

}  // namespace tessaly::prp
