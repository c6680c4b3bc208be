// The message readers on any bytes: the first byte picks the reader. Each
// either succeeds inside the data or fails with the end-of-data error and
// the cursor at the end; the skip form of a reader ends where it does, with
// the same error.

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

// The skip form `skip` over the same bytes as the read that gave `read` and left `after`.
template <class Read, class Skip>
void check_skip_agrees(std::span<const std::uint8_t> bytes, const Read& read, const Reader& after, Skip skip) {
    Reader in(bytes);
    auto skipped = skip(in);
    check(skipped.has_value() == read.has_value(), "skip and read disagree on success");
    check(in.position() == after.position(), "skip and read end apart");
    if (!skipped && !read) {
        check(skipped.error().message == read.error().message && skipped.error().offset == read.error().offset,
              "skip and read fail differently");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    Reader in(bytes);
    bool failed = false;
    switch (data[0] % 5) {
        case 0: {
            auto msg = tessaly::prp::read_msg_base(in);
            failed = !msg;
            if (msg) check(msg->receivers.size() <= size, "more receivers than bytes");
            check_skip_agrees(bytes, msg, in, tessaly::prp::skip_msg_base);
            break;
        }
        case 1: {
            auto msg = tessaly::prp::read_msg_with_callbacks(in);
            failed = !msg;
            check_skip_agrees(bytes, msg, in, tessaly::prp::skip_msg_with_callbacks);
            break;
        }
        case 2: {
            auto callbacks = tessaly::prp::read_one_shot_callbacks(in);
            failed = !callbacks;
            if (callbacks) check(callbacks->size() * 5 <= size, "more one-shot callbacks than bytes");
            check_skip_agrees(bytes, callbacks, in, tessaly::prp::skip_one_shot_callbacks);
            break;
        }
        case 3: failed = !tessaly::prp::skip_bit_vector(in); break;
        default: failed = !tessaly::prp::read_bit_vector_first_word(in); break;
    }
    check(in.position() <= size - 1, "cursor beyond the data");
    if (failed) check(in.position() == size - 1, "failure before the end of the data");
    return 0;
}
