#pragma once
// A loaded resource page: its header, its key index and its bytes, kept whole
// and unchanged, and the path it was read from. Built once (its path named
// before it is shared, for a page that travelled as its bytes), never changed
// afterwards.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/reader.hpp"
#include "resource/prp/key_index.hpp"
#include "resource/prp/page_header.hpp"
#include "util/byte_buffer.hpp"
#include "util/error.hpp"

namespace tessaly::prp {

class PrpPage {
public:
    static Result<PrpPage> from_bytes(ByteBuffer data);
    static Result<PrpPage> from_file(const std::string& path);

    [[nodiscard]] const PageHeader& header() const { return header_; }
    [[nodiscard]] const std::vector<ObjectKey>& keys() const { return index_.keys; }
    [[nodiscard]] const std::vector<TypeGroup>& type_groups() const { return index_.type_groups; }
    [[nodiscard]] io::Bytes data() const { return data_.bytes(); }
    // Where the header read from the file ended (class version list included).
    [[nodiscard]] std::size_t header_end() const { return header_end_; }
    // The path the page was read from; none for a page read from bytes.
    [[nodiscard]] const std::optional<std::string>& path() const { return path_; }
    // Names the path the page's bytes came from (a page that travelled as its bytes).
    void set_path(std::string path) { path_ = std::move(path); }

    // The key index as it is stored, when writing it again from the groups and
    // keys gives exactly these bytes (nearly every page); nullopt otherwise.
    [[nodiscard]] std::optional<io::Bytes> stored_index() const {
        if (!index_.stored_end) return std::nullopt;
        return data_.bytes().subspan(header_.index_start, *index_.stored_end - header_.index_start);
    }

    // The name of `key`, decoded from the page as the reader decodes names.
    [[nodiscard]] std::string key_name(const ObjectKey& key) const;

    // The bytes of `key`, or nullopt when its range lies outside the page (inline: every view asks).
    [[nodiscard]] std::optional<io::Bytes> object_bytes(const ObjectKey& key) const {
        const std::uint64_t end = std::uint64_t{key.data_offset} + key.data_len;
        if (end > data_.size()) return std::nullopt;
        return data_.bytes().subspan(key.data_offset, key.data_len);
    }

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
    std::optional<std::string> path_;
};

}  // namespace tessaly::prp
