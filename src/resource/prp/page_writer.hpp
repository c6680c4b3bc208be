#pragma once
// Writing a loaded page back: the header and key index encoded again from
// their fields, the object data region copied unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "io/reader.hpp"
#include "resource/prp/prp_page.hpp"
#include "util/error.hpp"

namespace tessaly::prp {

// Encoded page: the header (and padding), the object data region borrowed
// from the page, and the key index: borrowed from the page too where it is
// stored as the writer writes it, else written into `written_index`. Kept in
// pieces so callers can copy them straight into their final destination.
// Moved, never copied: `index` may point into its own `written_index`.
struct EncodedPage {
    EncodedPage() = default;
    EncodedPage(EncodedPage&&) = default;
    EncodedPage& operator=(EncodedPage&&) = default;

    std::vector<std::uint8_t> head;
    io::Bytes region;
    io::Bytes index;
    std::vector<std::uint8_t> written_index;

    [[nodiscard]] std::size_t size() const { return head.size() + region.size() + index.size(); }
    [[nodiscard]] std::vector<std::uint8_t> joined() const;
};

Result<EncodedPage> encode(const PrpPage& page);
Result<std::vector<std::uint8_t>> to_bytes(const PrpPage& page);
Status save(const PrpPage& page, const std::string& path);

}  // namespace tessaly::prp
