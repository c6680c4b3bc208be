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

// Takes an object's whole bytes, class prefix included.
Result<LayerRecord> parse_layer(io::Bytes object);

}  // namespace tessaly::prp
