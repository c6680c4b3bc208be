/*
 * Turns a page's bytes into a PrpPage. from_file and from_bytes both end in build, which reads the
 * header, jumps to the key index at the offset the header gives, and then moves the bytes into the
 * page. Object data is not decoded here: object_bytes cuts it out on request from a key's offset
 * and length.
 */
#include "resource/prp/page.hpp"

#include <algorithm>

#include "resource/prp/safe_string.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace tessaly::prp {

namespace {

constexpr std::uint32_t kPageVersion = 6;
constexpr std::uint8_t kHasCloneIds = 0x01;
constexpr std::uint8_t kHasLoadMask = 0x02;

// Reads one key: 21 bytes plus the name, one more for a load mask and eight more for clone ids.
// The contents byte comes first because it decides which optional fields follow; a field not
// stored keeps ObjectKey's default.
Result<ObjectKey> read_key(Reader& in) {
    ObjectKey key;
    TRY(contents, in.read_u8());
    TRY(location_sequence, in.read_u32());
    TRY(location_flags, in.read_u16());
    key.location_sequence = location_sequence;
    key.location_flags = location_flags;
    if (contents & kHasLoadMask) {
        TRY(load_mask, in.read_u8());
        key.load_mask = load_mask;
    }
    TRY(class_type, in.read_u16());
    TRY(object_id, in.read_u32());
    TRY(name, read_safe_string(in));
    key.class_type = class_type;
    key.object_id = object_id;
    key.name = std::move(name);
    if (contents & kHasCloneIds) {
        TRY(clone_id, in.read_u16());
        TRY_VOID(in.skip(2));
        TRY(clone_player_id, in.read_u32());
        key.clone_id = clone_id;
        key.clone_player_id = clone_player_id;
    }
    TRY(data_offset, in.read_u32());
    TRY(data_len, in.read_u32());
    key.data_offset = data_offset;
    key.data_len = data_len;
    return key;
}

}  // namespace

Result<PageHeader> PageHeader::read(Reader& in) {
    PageHeader h;
    TRY(version, in.read_u32());
    if (version != kPageVersion) {
        // The 6 in the text is written by hand and has to follow kPageVersion.
        return fail("Unsupported .prp version: " + std::to_string(version) + " (expected 6)");
    }
    h.version = version;
    TRY(sequence_number, in.read_u32());
    TRY(flags, in.read_u16());
    TRY(age_name, read_safe_string(in));
    TRY(page_name, read_safe_string(in));
    TRY(major_version, in.read_u16());
    TRY(checksum, in.read_u32());
    TRY(data_start, in.read_u32());
    TRY(index_start, in.read_u32());
    h.sequence_number = sequence_number;
    h.flags = flags;
    h.age_name = std::move(age_name);
    h.page_name = std::move(page_name);
    h.major_version = major_version;
    h.checksum = checksum;
    h.data_start = data_start;
    h.index_start = index_start;
    // With a data start of zero the header ends here, without even a count.
    if (data_start != 0) {
        TRY(count, in.read_u16());
        // Each pair takes 4 bytes: never reserve more than the bytes can hold.
        h.class_versions.reserve(std::min<std::uint64_t>(count, in.remaining() / 4));
        for (std::uint16_t i = 0; i < count; ++i) {
            TRY(class_type, in.read_u16());
            TRY(class_version, in.read_u16());
            h.class_versions.emplace_back(class_type, class_version);
        }
    }
    return h;
}

Result<KeyIndex> PrpPage::parse_keys(Reader& in, std::uint32_t index_start) {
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
        // The length counts from just after itself, so it covers the flags and key count too. A
        // group at 100 with length 51 ends at 106 + 51 = 157; those two take 5 bytes, leaving room
        // for two 23-byte keys.
        const std::uint64_t group_end = in.position() + group_length;
        TRY(group_flags, in.read_u8());
        TRY(key_count, in.read_u32());
        TypeGroup group{class_type, group_flags, index.keys.size(), 0};
        for (std::uint32_t k = 0; k < key_count && in.position() < group_end; ++k) {
            auto key = read_key(in);
            if (!key) break;
            index.keys.push_back(std::move(*key));
            // Counts the keys stored, not the keys announced, so the group's range stays inside
            // index.keys.
            ++group.key_count;
        }
        index.type_groups.push_back(group);
        // Realigns on the next group header after an early stop or unread bytes.
        in.seek(group_end);
    }
    return index;
}

Result<PrpPage> PrpPage::build(ByteBuffer data, const std::string* path) {
    Reader in(data.bytes());
    auto header = PageHeader::read(in);
    if (!header) {
        std::string message = path ? "Failed to parse header of " + text::path_form(*path)
                                   : std::string("Failed to parse PRP header from bytes");
        return std::unexpected(Error::wrap(std::move(message), std::move(header).error()));
    }
    // Taken before parse_keys, which moves the same reader.
    const auto header_end = static_cast<std::size_t>(in.position());
    TRY(index, parse_keys(in, header->index_start));
    return PrpPage(std::move(*header), header_end, std::move(index), std::move(data));
}

Result<PrpPage> PrpPage::from_bytes(ByteBuffer data) { return build(std::move(data), nullptr); }

Result<PrpPage> PrpPage::from_file(const std::string& path) {
    auto data = file::read_all(path);
    if (!data) {
        return std::unexpected(Error::wrap("Failed to read " + text::path_form(path), std::move(data).error()));
    }
    return build(std::move(*data), &path);
}

std::optional<Bytes> PrpPage::object_bytes(const ObjectKey& key) const {
    // Summed in 64 bits: offset 0xFFFFFFF0 and length 0x20 give 0x100000010, where 32 bits would
    // wrap to 0x10 and could pass the check.
    const std::uint64_t end = std::uint64_t{key.data_offset} + key.data_len;
    if (end > data_.size()) return std::nullopt;
    // A view into the page's own buffer, so it must not outlive the page.
    return data_.bytes().subspan(key.data_offset, key.data_len);
}

}  // namespace tessaly::prp
