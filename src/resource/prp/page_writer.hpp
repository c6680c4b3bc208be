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
// from the page, and the key index. Kept in pieces so callers can copy them
// straight into their final destination.
struct EncodedPage {
    std::vector<std::uint8_t> head;
    io::Bytes region;
    std::vector<std::uint8_t> index;

    [[nodiscard]] std::size_t size() const { return head.size() + region.size() + index.size(); }
    [[nodiscard]] std::vector<std::uint8_t> joined() const;
};

Result<EncodedPage> encode(const PrpPage& page);
Result<std::vector<std::uint8_t>> to_bytes(const PrpPage& page);
Status save(const PrpPage& page, const std::string& path);

}  // namespace tessaly::prp
