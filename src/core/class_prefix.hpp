#pragma once
// The 2-byte class prefix that starts every object's bytes. Decoders either
// step over it or refuse a negative one, which marks a null object.

#include <cstdint>

#include "io/reader.hpp"
#include "util/compiler.hpp"

namespace tessaly {

inline constexpr const char* kNullCreatable = "Null creatable";

// Steps over the prefix without looking at it (inline: every summary starts with it).
TESSALY_INLINE Status skip_class_prefix(io::Reader& in) { return in.skip(2); }

// Reads the prefix; a negative one fails with "Null creatable".
TESSALY_INLINE Status check_class_prefix(io::Reader& in) {
    const std::uint64_t at = in.position();
    TRY(prefix, in.read_i16());
    if (prefix < 0) return fail_at(at, kNullCreatable);
    return {};
}

}  // namespace tessaly
