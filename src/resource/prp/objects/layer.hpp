#pragma once
// plLayer: one texture reference with its colours, state flags, opacity and
// UV channel.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/uoid.hpp"
#include "io/reader.hpp"

namespace tessaly::prp {

using Color = std::array<float, 4>;  // red, green, blue, alpha as stored

struct LayerRecord {
    std::string name;
    std::optional<Uoid> texture;
    std::optional<Uoid> underlay;  // the layer this one lies over
    Color preshade_color{};
    Color runtime_color{};
    Color ambient_color{};
    Color specular_color{};
    std::optional<std::array<float, 16>> matrix;
    std::uint32_t blend_flags = 0;
    std::uint32_t clamp_flags = 0;
    std::uint32_t shade_flags = 0;
    std::uint32_t misc_flags = 0;
    std::uint32_t z_flags = 0;
    std::uint32_t uv_source = 0;
    float opacity = 0;
    float lod_bias = 0;
    float specular_power = 0;
    std::uint8_t uv_channel = 0;  // the low byte of uv_source
};

// What a view of a layer shows before anything else is asked of it, read
// from the same bytes as LayerRecord with the same checks: it succeeds, and
// fails with the same error, exactly when parse_layer does. The key
// references are stepped over, keeping where the two shown names lie; nothing
// is allocated.
struct LayerSummary {
    std::uint64_t name_at = 0;  // where the self key's name is stored; 0 for a null self key
    std::uint64_t texture_name_at = 0;  // where the texture's name is stored; 0 for no texture
    float opacity = 0;
};

// Take an object's whole bytes, class prefix included.
Result<LayerRecord> parse_layer(io::Bytes object);
Result<LayerSummary> parse_layer_summary(io::Bytes object);

}  // namespace tessaly::prp
