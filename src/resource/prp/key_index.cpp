/*
 * Reads the page's key index into one flat list of keys, with type groups that refer to ranges of
 * it. Each group is read by its header, then its keys, and the reader then jumps to the group's
 * stored end. A failed key read is recorded as a cut and does not fail the parse, while a failed
 * header read does.
 */
#include "resource/prp/key_index.hpp"

#include <algorithm>

namespace tessaly::prp {

namespace {

// Reads a key in place, into the one the index keeps.
Status read_key(io::Reader& in, ObjectKey& key) {
    TRY_VOID(read_stored_key(in, key));
    TRY(data_offset, in.read_u32());
    TRY(data_len, in.read_u32());
    key.data_offset = data_offset;
    key.data_len = data_len;
    return {};
}

}  // namespace

Result<KeyIndex> parse_key_index(io::Reader& in, std::uint32_t index_start) {
    in.seek(index_start);
    KeyIndex index;
    TRY(group_count, in.read_u32());
    // The smallest key record takes 23 bytes: never reserve more than the bytes can hold.
    index.keys.reserve(static_cast<std::size_t>(in.remaining() / 23));
    // A group header takes 11 bytes.
    index.type_groups.reserve(std::min<std::uint64_t>(group_count, in.remaining() / 11));
    for (std::uint32_t g = 0; g < group_count; ++g) {
        TRY(class_type, in.read_u16());
        TRY(group_length, in.read_u32());
        // The stored length counts from here, just after itself, so it includes the flags and key
        // count: at position 106, a length of 28 ends the group at 134.
        const std::uint64_t group_end = in.position() + group_length;
        TRY(group_flags, in.read_u8());
        TRY(key_count, in.read_u32());
        TypeGroup group{class_type, group_flags, index.keys.size(), 0};
        const std::uint64_t page_end = in.position() + in.remaining();
        bool cut = group_end > page_end;
        for (std::uint32_t k = 0; k < key_count && in.position() < group_end; ++k) {
            // The key is read directly into the list, so a failed one must be removed again.
            if (!read_key(in, index.keys.emplace_back())) {
                index.keys.pop_back();
                cut = true;
                break;
            }
            ++group.key_count;
        }
        if (cut && !index.cut) {
            index.cut = IndexCut{g, group_count, class_type, page_end, group.key_count, key_count};
        }
        index.type_groups.push_back(group);
        in.seek(group_end);
    }
    return index;
}

}  // namespace tessaly::prp
