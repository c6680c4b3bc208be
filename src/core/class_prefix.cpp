#include "core/class_prefix.hpp"

namespace tessaly {

Status skip_class_prefix(prp::Reader& in) { return in.skip(2); }

Status check_class_prefix(prp::Reader& in) {
    TRY(prefix, in.read_i16());
    if (prefix < 0) return fail(kNullCreatable);
    return {};
}

}  // namespace tessaly
