#pragma once
// The header of a resource page (format version 6): names, version, checksum,
// where the object data and the key index start, and the class version list.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/reader.hpp"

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

    // Reads from the page's first byte; "Unsupported .prp version: N (expected 6)"
    // for another version.
    static Result<PageHeader> read(io::Reader& in);
};

}  // namespace tessaly::prp
