// Any bytes decode to a layer record or an error; its floats, whatever their
// bits, have a text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "resource/prp/objects/layer.hpp"
#include "util/float_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto layer = tessaly::prp::parse_layer(std::span<const std::uint8_t>(data, size));
    bool sound = layer ? !tessaly::text::fixed(layer->opacity, 2).empty() : !layer.error().message.empty();
    if (layer) {
        for (float channel : layer->preshade_color) sound = sound && !tessaly::text::fixed(channel, 2).empty();
        sound = sound && layer->uv_channel == (layer->uv_source & 0xFFu);
    }
    if (!sound) {
        std::fprintf(stderr, "fuzz_layer: inconsistent result\n");
        std::abort();
    }
    return 0;
}
