#pragma once
// The checks of single objects across a page set, as `tessaly check` reports
// them: objects whose typed view does not decode, textures whose stored levels
// do not add up to their image, and objects of one page with the same class
// and name. They run on every core.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resource/prp/page_set.hpp"

namespace tessaly::prp {

struct ObjectProblem {
    enum class Kind : std::uint8_t {
        Undecodable,  // what PrpObject.view() raises: its message and offset
        BadTexture,  // why to_dds() refuses a texture of a format a DDS file holds
    };
    ObjectAt at;
    Kind kind = Kind::Undecodable;
    std::string message;
    std::optional<std::uint64_t> offset;
};

// Objects of one page with the same class and name: their places in its key index, in index order.
struct DuplicateKeys {
    std::uint32_t page = 0;
    std::vector<std::uint32_t> keys;
};

struct ObjectChecks {
    std::vector<ObjectProblem> problems;  // in page and key order
    // In page order, each page's by their first key. Names are compared as ASCII; pages that name
    // an object otherwise are in `unchecked_pages` and have none here.
    std::vector<DuplicateKeys> duplicates;
    std::vector<std::uint32_t> unchecked_pages;
};

// Builds the set's reverse index first if need be: the objects it read need no second reading.
ObjectChecks check_objects(const PageSet& set);

}  // namespace tessaly::prp
