#include "resource/prp/page_writer.hpp"

#include <bit>
#include <cstring>
#include <optional>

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

// Whether the n bytes at a and b, 8 to 16 of them, are the same: two
// overlapping words each, compared inline (a key's fields are too short for
// a call of memcmp to pay).
bool same_short_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    return io::load_le<std::uint64_t>(a) == io::load_le<std::uint64_t>(b) &&
           io::load_le<std::uint64_t>(a + n - 8) == io::load_le<std::uint64_t>(b + n - 8);
}

// The key as it is stored, when write_key would write exactly those bytes
// again; nothing otherwise. Most pages store their keys in the writer's own
// form, and copying them skips decoding each name and encoding it again.
std::optional<io::Bytes> stored_key_kept(const PrpPage& page, const ObjectKey& key) {
    // The fields are compared in their stored, little-endian form.
    if constexpr (std::endian::native != std::endian::little) return std::nullopt;
    // The fixed fields as write_stored_key writes them, up to the name.
    std::uint8_t fixed[14];
    std::size_t n = 0;
    auto put = [&](auto v) {
        std::memcpy(fixed + n, &v, sizeof v);
        n += sizeof v;
    };
    std::uint8_t contents = 0;
    if (key.load_mask != kNoLoadMask) contents |= kKeyHasLoadMask;
    const bool clone = key.clone_id != 0 || key.clone_player_id != 0;
    if (clone) contents |= kKeyHasCloneIds;
    put(contents);
    put(key.location_sequence);
    put(key.location_flags);
    if (contents & kKeyHasLoadMask) put(key.load_mask);
    put(key.class_type);
    put(key.object_id);
    const io::Bytes data = page.data();
    if (key.name_at < n || key.name_at + 2 > data.size()) return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(key.name_at) - n;
    static_assert(sizeof fixed >= 8);  // the fields before the name take at least 13 bytes
    if (!same_short_bytes(data.data() + start, fixed, n)) return std::nullopt;
    const std::size_t word = data[key.name_at] | (std::size_t{data[key.name_at + 1]} << 8);
    if (word < 0xF000) return std::nullopt;
    const std::size_t body_at = static_cast<std::size_t>(key.name_at) + 2;
    const std::size_t length = word & io::kMaxSafeStringBytes;
    // The clone ids (with a zero reserved word) and the object's range follow the name.
    std::uint8_t tail[16];
    std::size_t t = 0;
    auto put_tail = [&](auto v) {
        std::memcpy(tail + t, &v, sizeof v);
        t += sizeof v;
    };
    if (clone) {
        put_tail(key.clone_id);
        put_tail(std::uint16_t{0});
        put_tail(key.clone_player_id);
    }
    put_tail(key.data_offset);
    put_tail(key.data_len);
    const std::size_t tail_at = body_at + length;
    if (tail_at + t > data.size()) return std::nullopt;
    if (!same_short_bytes(data.data() + tail_at, tail, t)) return std::nullopt;  // 8 or 16 bytes
    if (!io::complemented_body_kept(data.subspan(body_at, length))) return std::nullopt;
    return data.subspan(start, tail_at + t - start);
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
        // Runs of keys kept as stored that lie one after the other are copied in one piece.
        io::Bytes run;
        for (std::size_t i = group.first_key; i < group.first_key + group.key_count; ++i) {
            if (const auto stored = stored_key_kept(page, keys[i])) {
                if (!run.empty() && run.data() + run.size() == stored->data()) {
                    run = io::Bytes(run.data(), run.size() + stored->size());
                } else {
                    out.append(run);
                    run = *stored;
                }
                continue;
            }
            out.append(run);
            run = {};
            TRY_VOID(write_key(out, page, keys[i]));
        }
        out.append(run);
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
    // Nearly every page's index is stored as the writer writes it: one piece, nothing written again.
    if (const std::optional<io::Bytes> stored = page.stored_index()) {
        encoded.index = *stored;
        return encoded;
    }
    // A well-formed page's index ends the file: its old length is the new one.
    const io::Bytes data = page.data();
    if (page.header().index_start <= data.size()) {
        encoded.written_index.reserve(data.size() - page.header().index_start);
    }
    io::Writer index(encoded.written_index);
    TRY_VOID(write_index(index, page));
    encoded.index = encoded.written_index;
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
