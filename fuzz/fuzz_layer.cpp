// Any bytes decode to a layer record or an error; its floats, whatever their
// bits, have a text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz_support.hpp"
#include "resource/prp/objects/layer.hpp"
#include "util/float_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tessaly::fuzz::check;
    auto layer = tessaly::prp::parse_layer(std::span<const std::uint8_t>(data, size));
    if (!layer) {
        tessaly::fuzz::check_decode_error(layer.error());
        return 0;
    }
    check(!tessaly::text::fixed(layer->opacity, 2).empty(), "opacity without a text");
    for (float channel : layer->preshade_color)
        check(!tessaly::text::fixed(channel, 2).empty(), "color without a text");
    check(layer->uv_channel == (layer->uv_source & 0xFFu), "uv channel is not the low byte of the uv source");
    return 0;
}
