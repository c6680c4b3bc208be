// Any bytes either fail to read as a key reference or give one. The two key
// readers, run on the same bytes, must agree on whether they succeed and on
// how many bytes they consume, and on the name; the skip reader, and the one
// that finds where the name lies, agree with the key reader from any start (one
// that the first byte names), so that references cut anywhere are met.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "core/uoid.hpp"
#include "fuzz_support.hpp"
#include "io/safe_string.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::io::Reader;

void key_readers_agree(std::span<const std::uint8_t> bytes) {
    Reader full(bytes), name_only(bytes);
    auto uoid = tessaly::read_key_uoid(full);
    auto name = tessaly::read_key_name(name_only);
    check(uoid.has_value() == name.has_value(), "key readers disagree on success");
    check(full.position() == name_only.position(), "key readers consume different lengths");
    if (uoid && name) {
        check(uoid->has_value() == name->has_value(), "key readers disagree on null");
        if (*uoid) check((*uoid)->name == **name, "key readers give different names");
        check(!tessaly::debug_text(*uoid).empty(), "empty debug text");
    }
}

// The skip reader against the key reader from `at`.
void skip_reader_agrees_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    Reader full(bytes), skip(bytes);
    full.seek(at);
    skip.seek(at);
    auto uoid = tessaly::read_key_uoid(full);
    auto present = tessaly::skip_key_reference_present(skip);
    check(uoid.has_value() == present.has_value(), "key and skip readers disagree on success");
    check(full.position() == skip.position(), "key and skip readers consume different lengths");
    if (uoid && present) check(uoid->has_value() == *present, "key and skip readers disagree on null");
    if (!uoid && !present) check(uoid.error().offset == present.error().offset, "key and skip readers fail apart");
    Reader locate(bytes);
    locate.seek(at);
    auto name_at = tessaly::skip_key_reference_name_at(locate);
    check(uoid.has_value() == name_at.has_value(), "key and name-locating readers disagree on success");
    check(full.position() == locate.position(), "key and name-locating readers consume different lengths");
    if (!uoid && !name_at)
        check(uoid.error().offset == name_at.error().offset, "key and name-locating readers fail apart");
    if (uoid && name_at) {
        check(uoid->has_value() == (*name_at != 0), "key and name-locating readers disagree on null");
        if (*uoid) {
            Reader name_in(bytes);
            name_in.seek(*name_at);
            auto name = tessaly::io::read_safe_string(name_in);
            check(name && *name == (*uoid)->name, "the name does not decode where it was found");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    key_readers_agree(bytes);
    if (size == 0) return 0;
    // From the start, and from a start within the first 64 bytes that the first byte names: every
    // start is met as the fuzzer changes that byte, one start an execution rather than all 64.
    skip_reader_agrees_at(bytes, 0);
    skip_reader_agrees_at(bytes, data[0] % std::min<std::size_t>(size, 64));
    return 0;
}
