#include "resource/prp/page_writer.hpp"

#include "io/safe_string.hpp"
#include "io/writer.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace tessaly::prp {

namespace {

Status write_header(io::Writer& out, const PageHeader& h) {
    out.write_u32(h.version);
    out.write_u32(h.sequence_number);
    out.write_u16(h.flags);
    TRY_VOID(io::write_safe_string(out, h.age_name));
    TRY_VOID(io::write_safe_string(out, h.page_name));
    out.write_u16(h.major_version);
    out.write_u32(h.checksum);
    out.write_u32(h.data_start);
    out.write_u32(h.index_start);
    if (h.data_start != 0) {
        out.write_u16(static_cast<std::uint16_t>(h.class_versions.size()));
        for (auto [class_type, class_version] : h.class_versions) {
            out.write_u16(class_type);
            out.write_u16(class_version);
        }
    }
    return {};
}

Status write_key(io::Writer& out, const PrpPage& page, const ObjectKey& key) {
    TRY_VOID(write_stored_key(out, key, page.key_name(key)));
    out.write_u32(key.data_offset);
    out.write_u32(key.data_len);
    return {};
}

Status write_index(io::Writer& out, const PrpPage& page) {
    out.write_u32(static_cast<std::uint32_t>(page.type_groups().size()));
    const auto& keys = page.keys();
    for (const TypeGroup& group : page.type_groups()) {
        out.write_u16(group.class_type);
        const std::size_t length_at = out.size();
        out.write_u32(0);  // group length, patched once the body is written
        out.write_u8(group.group_flags);
        out.write_u32(static_cast<std::uint32_t>(group.key_count));
        for (std::size_t i = group.first_key; i < group.first_key + group.key_count; ++i) {
            TRY_VOID(write_key(out, page, keys[i]));
        }
        out.patch_u32(length_at, static_cast<std::uint32_t>(out.size() - length_at - 4));
    }
    return {};
}

struct Region {
    std::size_t pad_to = 0;  // zero bytes fill the header up to here
    io::Bytes bytes;
};

// The stored object data region, or an error when writing it after the new
// header would leave the stored offsets pointing at the wrong bytes.
Result<Region> data_region(const PrpPage& page, std::size_t header_size) {
    const PageHeader& h = page.header();
    const io::Bytes data = page.data();
    if (h.data_start > data.size() || h.index_start > data.size()) return Region{};
    if (h.data_start == 0) {
        // No separate data start: the objects follow the loaded header directly.
        if (header_size != page.header_end()) {
            return fail("Page header re-encodes to " + std::to_string(header_size) + " bytes, not the " +
                        std::to_string(page.header_end()) + " bytes its objects follow");
        }
        if (h.index_start < page.header_end()) {
            return fail("Page index start " + std::to_string(h.index_start) + " lies inside its header of " +
                        std::to_string(page.header_end()) + " bytes");
        }
        return Region{0, data.subspan(page.header_end(), h.index_start - page.header_end())};
    }
    if (header_size > h.data_start) {
        return fail("Page header re-encodes to " + std::to_string(header_size) + " bytes, past its data start " +
                    std::to_string(h.data_start));
    }
    if (h.data_start > h.index_start) {
        return fail("Page data start " + std::to_string(h.data_start) + " lies past its index start " +
                    std::to_string(h.index_start));
    }
    return Region{h.data_start, data.subspan(h.data_start, h.index_start - h.data_start)};
}

}  // namespace

Result<EncodedPage> encode(const PrpPage& page) {
    EncodedPage encoded;
    io::Writer head(encoded.head);
    TRY_VOID(write_header(head, page.header()));
    TRY(region, data_region(page, encoded.head.size()));
    head.pad_to(region.pad_to);
    encoded.region = region.bytes;
    // A well-formed page's index ends the file: its old length is the new one.
    const io::Bytes data = page.data();
    if (page.header().index_start <= data.size()) encoded.index.reserve(data.size() - page.header().index_start);
    io::Writer index(encoded.index);
    TRY_VOID(write_index(index, page));
    return encoded;
}

std::vector<std::uint8_t> EncodedPage::joined() const {
    std::vector<std::uint8_t> out;
    out.reserve(size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), region.begin(), region.end());
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

Result<std::vector<std::uint8_t>> to_bytes(const PrpPage& page) {
    TRY(encoded, encode(page));
    return encoded.joined();
}

Status save(const PrpPage& page, const std::string& path) {
    TRY(encoded, encode(page));
    const io::Bytes pieces[] = {encoded.head, encoded.region, encoded.index};
    auto written = file::write_all(path, pieces);
    if (!written) {
        return std::unexpected(Error::wrap("Failed to write " + text::path_form(path), std::move(written).error()));
    }
    return {};
}

}  // namespace tessaly::prp
