// Any bytes decode to a sound record or an error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_support.hpp"
#include "resource/prp/objects/sound.hpp"
#include "util/float_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sound = tessaly::prp::parse_sound(std::span<const std::uint8_t>(data, size));
    if (!sound) {
        tessaly::fuzz::check_decode_error(sound.error());
        // An input that fails to decode is a normal outcome once its error carries a message and
        // an offset.
        return 0;
    }
    tessaly::fuzz::check(!tessaly::text::fixed(sound->volume, 2).empty(), "volume without a text");
    // The sum is 106, so a record decoded from 105 bytes or fewer aborts the run.
    tessaly::fuzz::check(size >= 2 + 1 + 4 + 97 + 2, "record from fewer bytes than the fixed fields");
    return 0;
}
