// Any bytes decode to a layer record or an error; its floats, whatever their
// bits, have a text. The summary reader succeeds and fails exactly where the
// record's does, with the record's opacity and names (where it found them).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "io/safe_string.hpp"
#include "resource/prp/objects/layer.hpp"
#include "util/float_text.hpp"

namespace {

using tessaly::fuzz::check;

void check_summary(std::span<const std::uint8_t> bytes, const tessaly::Result<tessaly::prp::LayerRecord>& layer) {
    auto summary = tessaly::prp::parse_layer_summary(bytes);
    check(summary.has_value() == layer.has_value(), "record and summary readers disagree on success");
    if (!layer && !summary) {
        check(summary.error().message == layer.error().message && summary.error().offset == layer.error().offset,
              "record and summary readers fail differently");
    }
    if (!layer || !summary) return;
    check(tessaly::fuzz::name_stored_at(bytes, summary->name_at) == layer->name, "summary: different name");
    check((summary->texture_name_at != 0) == layer->texture.has_value(), "summary: different texture");
    check(tessaly::fuzz::name_stored_at(bytes, summary->texture_name_at) == tessaly::name_or_empty(layer->texture),
          "summary: different texture name");
    check(tessaly::fuzz::same_bits(summary->opacity, layer->opacity), "summary: different opacity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto layer = tessaly::prp::parse_layer(bytes);
    check_summary(bytes, layer);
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
