/*
 * Reads the signed 16-bit prefix and fails at its starting offset when negative.
 */
#include "core/class_prefix.hpp"

namespace tessaly {

Status check_class_prefix(io::Reader& in) {
    const std::uint64_t at = in.position();
    TRY(prefix, in.read_i16());
    if (prefix < 0) return fail_at(at, kNullCreatable);
    return {};
}

}  // namespace tessaly
