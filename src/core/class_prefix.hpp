#pragma once
// The 2-byte class prefix that starts every object's bytes. Decoders either
// step over it or refuse a negative one, which marks a null object.

#include "io/reader.hpp"

namespace tessaly {

inline constexpr const char* kNullCreatable = "Null creatable";

// Steps over the prefix without looking at it (inline: every summary starts with it).
TESSALY_INLINE Status skip_class_prefix(io::Reader& in) { return in.skip(2); }

// Reads the prefix; a negative one fails with "Null creatable".
Status check_class_prefix(io::Reader& in);

}  // namespace tessaly
