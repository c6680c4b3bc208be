#pragma once
// What the page targets share: a fuzzed page's key names, decoded once for all their checks.

#include <string>
#include <vector>

#include "resource/prp/prp_page.hpp"

namespace tessaly::fuzz {

inline std::vector<std::string> key_names(const prp::PrpPage& page) {
    std::vector<std::string> names;
    names.reserve(page.keys().size());
    for (const prp::ObjectKey& key : page.keys()) names.push_back(page.key_name(key));
    return names;
}

}  // namespace tessaly::fuzz
