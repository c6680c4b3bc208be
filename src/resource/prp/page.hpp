#pragma once
// A loaded resource page (format version 6): its header, its key index and its
// bytes, kept whole and unchanged. Built once, never changed afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resource/prp/stream.hpp"
#include "util/byte_buffer.hpp"
#include "util/error.hpp"

namespace tessaly::prp {

struct PageHeader {
    std::string age_name;
    std::string page_name;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> class_versions;
    std::uint32_t version = 0;
    std::uint32_t sequence_number = 0;
    std::uint32_t checksum = 0;
    std::uint32_t data_start = 0;
    std::uint32_t index_start = 0;
    std::uint16_t flags = 0;
    std::uint16_t major_version = 0;

    static Result<PageHeader> read(Reader& in);
};

struct ObjectKey {
    std::string name;
    std::uint32_t object_id = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t data_len = 0;
    std::uint32_t location_sequence = 0;
    std::uint32_t clone_player_id = 0;
    std::uint16_t class_type = 0;
    std::uint16_t location_flags = 0;
    std::uint16_t clone_id = 0;
    std::uint8_t load_mask = 0xFF;  // 0xFF: none stored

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

struct KeyIndex {
    std::vector<ObjectKey> keys;
    std::vector<TypeGroup> type_groups;
};

class PrpPage {
public:
    static Result<PrpPage> from_bytes(ByteBuffer data);
    static Result<PrpPage> from_file(const std::string& path);
    // Reads the key index at `index_start`. A key cut short ends its group
    // quietly; a group header cut short fails the whole index.
    static Result<KeyIndex> parse_keys(Reader& in, std::uint32_t index_start);

    [[nodiscard]] const PageHeader& header() const { return header_; }
    [[nodiscard]] const std::vector<ObjectKey>& keys() const { return index_.keys; }
    [[nodiscard]] const std::vector<TypeGroup>& type_groups() const { return index_.type_groups; }
    [[nodiscard]] Bytes data() const { return data_.bytes(); }
    // Where the header read from the file ended (class version list included).
    [[nodiscard]] std::size_t header_end() const { return header_end_; }

    // The bytes of `key`, or nullopt when its range lies outside the page.
    [[nodiscard]] std::optional<Bytes> object_bytes(const ObjectKey& key) const;

private:
    PrpPage(PageHeader header, std::size_t header_end, KeyIndex index, ByteBuffer data)
        : header_(std::move(header)),
          header_end_(header_end),
          index_(std::move(index)),
          data_(std::move(data)) {}

    static Result<PrpPage> build(ByteBuffer data, const std::string* path);

    PageHeader header_;
    std::size_t header_end_ = 0;
    KeyIndex index_;
    ByteBuffer data_;
};

// Encoded page: the header (and padding), the object data region borrowed
// from the page, and the key index. Kept in pieces so callers can copy them
// straight into their final destination.
struct EncodedPage {
    std::vector<std::uint8_t> head;
    Bytes region;
    std::vector<std::uint8_t> index;

    [[nodiscard]] std::size_t size() const { return head.size() + region.size() + index.size(); }
    [[nodiscard]] std::vector<std::uint8_t> joined() const;
};

Result<EncodedPage> encode(const PrpPage& page);
Result<std::vector<std::uint8_t>> to_bytes(const PrpPage& page);
Status save(const PrpPage& page, const std::string& path);

}  // namespace tessaly::prp
