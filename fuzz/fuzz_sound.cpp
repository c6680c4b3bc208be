// Any bytes decode to a sound record or an error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "resource/prp/objects/sound.hpp"
#include "util/float_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sound = tessaly::prp::parse_sound(std::span<const std::uint8_t>(data, size));
    const bool consistent = sound ? !tessaly::text::fixed(sound->volume, 2).empty() && size >= 2 + 1 + 4 + 97 + 2
                                  : !sound.error().message.empty();
    if (!consistent) {
        std::fprintf(stderr, "fuzz_sound: inconsistent result\n");
        std::abort();
    }
    return 0;
}
