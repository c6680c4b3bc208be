// Any bytes either fail to read as a key reference or give one. The two key
// readers, run on the same bytes, must agree on whether they succeed and on
// how many bytes they consume, and on the name; the skip reader agrees with the
// key reader from any start, so that references cut anywhere are met.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "core/uoid.hpp"
#include "fuzz_support.hpp"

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

void skip_readers_agree(std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size() && at < 64; ++at) {
        Reader full(bytes), skip(bytes);
        full.seek(at);
        skip.seek(at);
        auto uoid = tessaly::read_key_uoid(full);
        auto present = tessaly::skip_key_reference_present(skip);
        check(uoid.has_value() == present.has_value(), "key and skip readers disagree on success");
        check(full.position() == skip.position(), "key and skip readers consume different lengths");
        if (uoid && present) check(uoid->has_value() == *present, "key and skip readers disagree on null");
        if (!uoid && !present) check(uoid.error().offset == present.error().offset, "key and skip readers fail apart");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    key_readers_agree(bytes);
    skip_readers_agree(bytes);
    return 0;
}
