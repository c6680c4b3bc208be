#pragma once
// Whether two versions of an object's bytes differ only in the ids and the
// locations stored inside their key references: exporters renumber object ids,
// and a page that moves renumbers every key naming it. Only the differing runs
// of bytes are looked at: each must lie wholly in the location or the object id
// of a key reference that reads at the same place on both sides with the same
// contents flags, location flags, load mask, class and name. A key is known by
// its layout alone (non-null byte 1, contents flags, location, location flags,
// the load mask when flagged, class, id, name as a safe string, the clone ids
// when flagged), its class one that has a name.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "io/reader.hpp"

namespace tessaly::prp {

// A location of the old bytes and the one at its place in the new.
using LocationPair = std::pair<std::uint32_t, std::uint32_t>;

// The distinct location pairs where the bytes differ (none when only ids do), or nullopt when they
// differ anywhere else, or in length.
[[nodiscard]] std::optional<std::vector<LocationPair>> key_differences(io::Bytes old_bytes, io::Bytes new_bytes);

}  // namespace tessaly::prp
