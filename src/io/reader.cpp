/*
 * Ends a failed read, saving its start offset before the jump to the end overwrites it.
 */
#include "io/reader.hpp"

namespace tessaly::io {

std::unexpected<Error> Reader::exhaust() {
    const std::uint64_t at = pos_;
    pos_ = data_.size();
    return end_of_data(at);
}

}  // namespace tessaly::io
