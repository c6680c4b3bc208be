/*
 * Decodes a page header from the reader's position, version first, and leaves the reader on the
 * byte after it. The fields gather in a local PageHeader, so a failed read hands back the error
 * and no half-filled header.
 */
#include "resource/prp/page_header.hpp"

#include <algorithm>

#include "io/safe_string.hpp"

namespace tessaly::prp {

namespace {

constexpr std::uint32_t kPageVersion = 6;

}  // namespace

Result<PageHeader> PageHeader::read(io::Reader& in) {
    PageHeader h;
    // Noted before the read moves on, so the error points at the version itself, not 4 bytes past
    // it.
    const std::uint64_t version_at = in.position();
    TRY(version, in.read_u32());
    if (version != kPageVersion) {
        return fail_at(version_at, "Unsupported .prp version: " + std::to_string(version) + " (expected 6)");
    }
    h.version = version;
    TRY(sequence_number, in.read_u32());
    TRY(flags, in.read_u16());
    TRY(age_name, io::read_safe_string(in));
    TRY(page_name, io::read_safe_string(in));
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
    if (data_start != 0) {
        TRY(count, in.read_u16());
        // Each pair takes 4 bytes: never reserve more than the bytes can hold.
        h.class_versions.reserve(std::min<std::uint64_t>(count, in.remaining() / 4));
        // A count of 1000 with 10 bytes left reserves two pairs and fails in the third; pairs keep
        // stored order, duplicates included.
        for (std::uint16_t i = 0; i < count; ++i) {
            TRY(class_type, in.read_u16());
            TRY(class_version, in.read_u16());
            h.class_versions.emplace_back(class_type, class_version);
        }
    }
    return h;
}

}  // namespace tessaly::prp
