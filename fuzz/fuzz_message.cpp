// The message readers on any bytes: the first byte picks the reader. Each
// either succeeds inside the data or fails with the end-of-data error and
// the cursor at the end.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_support.hpp"
#include "resource/prp/objects/message.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::io::Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Reader in(std::span<const std::uint8_t>(data + 1, size - 1));
    bool failed = false;
    switch (data[0] % 5) {
        case 0: {
            auto msg = tessaly::prp::read_msg_base(in);
            failed = !msg;
            if (msg) check(msg->receivers.size() <= size, "more receivers than bytes");
            break;
        }
        case 1: failed = !tessaly::prp::read_msg_with_callbacks(in); break;
        case 2: {
            auto callbacks = tessaly::prp::read_one_shot_callbacks(in);
            failed = !callbacks;
            if (callbacks) check(callbacks->size() * 5 <= size, "more one-shot callbacks than bytes");
            break;
        }
        case 3: failed = !tessaly::prp::skip_bit_vector(in); break;
        default: failed = !tessaly::prp::read_bit_vector_first_word(in); break;
    }
    check(in.position() <= size - 1, "cursor beyond the data");
    if (failed) check(in.position() == size - 1, "failure before the end of the data");
    return 0;
}
