#include "resource/prp/key_index.hpp"

#include <algorithm>

#include "io/safe_string.hpp"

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

// Whether writing `key` again (write_stored_key, then its range) gives the
// bytes it was read from, which begin at `start`: its contents byte says just
// what its fields imply, the word after a clone id is zero, and its name is
// stored complemented, as its decoded text encodes again. The writer's own
// test of a key (stored_key_kept) compares the same, from the fields.
bool key_kept(io::Bytes data, std::uint64_t start, const ObjectKey& key) {
    const bool clone = key.clone_id != 0 || key.clone_player_id != 0;
    const auto implied =
        static_cast<std::uint8_t>((key.load_mask != kNoLoadMask ? kKeyHasLoadMask : 0) | (clone ? kKeyHasCloneIds : 0));
    if (data[start] != implied) return false;
    const std::uint16_t word = io::load_le<std::uint16_t>(data.data() + key.name_at);
    if (word < 0xF000) return false;
    const std::uint64_t body_at = key.name_at + 2;
    const std::size_t length = word & io::kMaxSafeStringBytes;
    if (clone && io::load_le<std::uint16_t>(data.data() + body_at + length + 2) != 0) return false;
    return io::complemented_body_kept(data.subspan(body_at, length));
}

}  // namespace

Result<KeyIndex> parse_key_index(io::Reader& in, std::uint32_t index_start) {
    in.seek(index_start);
    KeyIndex index;
    TRY(group_count, in.read_u32());
    bool kept = true;
    // The smallest key record takes 23 bytes: never reserve more than the bytes can hold.
    index.keys.reserve(static_cast<std::size_t>(in.remaining() / 23));
    // A group header takes 11 bytes.
    index.type_groups.reserve(std::min<std::uint64_t>(group_count, in.remaining() / 11));
    for (std::uint32_t g = 0; g < group_count; ++g) {
        TRY(class_type, in.read_u16());
        TRY(group_length, in.read_u32());
        const std::uint64_t group_end = in.position() + group_length;
        TRY(group_flags, in.read_u8());
        TRY(key_count, in.read_u32());
        TypeGroup group{class_type, group_flags, index.keys.size(), 0};
        const std::uint64_t page_end = in.position() + in.remaining();
        bool cut = group_end > page_end;
        for (std::uint32_t k = 0; k < key_count && in.position() < group_end; ++k) {
            const std::uint64_t start = in.position();
            if (!read_key(in, index.keys.emplace_back())) {
                index.keys.pop_back();
                cut = true;
                break;
            }
            ++group.key_count;
            kept = kept && key_kept(in.buffer(), start, index.keys.back());
        }
        kept = kept && !cut && group.key_count == key_count && in.position() == group_end;
        if (cut && !index.cut) {
            index.cut = IndexCut{g, group_count, class_type, page_end, group.key_count, key_count};
        }
        index.type_groups.push_back(group);
        in.seek(group_end);
    }
    if (kept) index.stored_end = in.position();
    return index;
}

}  // namespace tessaly::prp
