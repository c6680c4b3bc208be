/*
 * Decodes a stored layer either into a full LayerRecord or into a LayerSummary that keeps only its
 * opacity and the places of two names. Both entry points walk the same sequence: synched start,
 * underlay reference, values, texture reference. They share read_values, so its reads must stay in
 * stored order, and a change there moves both.
 */
#include "resource/prp/objects/layer.hpp"

#include "core/synched_object.hpp"
#include "core/uoid.hpp"

namespace tessaly::prp {

namespace {

template <std::size_t N>
Result<std::array<float, N>> read_floats(io::Reader& in) {
    std::array<float, N> out{};
    TRY_VOID(in.read_f32s(out));
    return out;
}

// z is stored before misc, while LayerRecord declares misc first, so the reads must not be sorted
// to match the struct. The fields are set only once all five words are read.
Status read_state_words(io::Reader& in, LayerRecord& layer) {
    TRY(blend, in.read_u32());
    TRY(clamp, in.read_u32());
    TRY(shade, in.read_u32());
    TRY(z, in.read_u32());
    TRY(misc, in.read_u32());
    layer.blend_flags = blend;
    layer.clamp_flags = clamp;
    layer.shade_flags = shade;
    layer.z_flags = z;
    layer.misc_flags = misc;
    return {};
}

// A flag byte, then the sixteen values only when it is not 0.
Status read_matrix(io::Reader& in, LayerRecord& layer) {
    TRY(present, in.read_u8());
    // The matrix stays nullopt, which tells an absent one from sixteen stored zeros.
    if (present == 0) return {};
    TRY(matrix, read_floats<16>(in));
    layer.matrix = matrix;
    return {};
}

Status read_colors(io::Reader& in, LayerRecord& layer) {
    // The order of this list is the stored order, sixteen bytes a colour.
    for (Color* color : {&layer.preshade_color, &layer.runtime_color, &layer.ambient_color, &layer.specular_color}) {
        TRY(read, read_floats<4>(in));
        *color = read;
    }
    return {};
}

// The values between the underlay and the texture.
Status read_values(io::Reader& in, LayerRecord& layer) {
    TRY_VOID(read_state_words(in, layer));
    TRY_VOID(read_matrix(in, layer));
    TRY_VOID(read_colors(in, layer));
    TRY(uv_source, in.read_u32());
    TRY(opacity, in.read_f32());
    layer.uv_source = uv_source;
    // The full word stays in uv_source; 0x00010002, say, gives channel 2.
    layer.uv_channel = static_cast<std::uint8_t>(uv_source & 0xFFu);
    layer.opacity = opacity;
    TRY(lod_bias, in.read_f32());
    TRY(specular_power, in.read_f32());
    layer.lod_bias = lod_bias;
    layer.specular_power = specular_power;
    return {};
}

}  // namespace

// The first failing read ends the parse with its error, so a partly filled record never reaches
// the caller.
Result<LayerRecord> parse_layer(io::Bytes object) {
    io::Reader in(object);
    LayerRecord layer;
    TRY_VOID(read_synched_start_name(in, ClassPrefix::Check, layer.name));
    TRY_VOID(read_key_uoid_into(in, layer.underlay));
    TRY_VOID(read_values(in, layer));
    TRY_VOID(read_key_uoid_into(in, layer.texture));
    return layer;
}

Result<LayerSummary> parse_layer_summary(io::Bytes object) {
    io::Reader in(object);
    LayerSummary out;
    TRY(name_at, skip_synched_start_name_at(in, ClassPrefix::Check));
    out.name_at = name_at;
    TRY_VOID(skip_key_reference(in));  // underlay
    // The values read as the record reads them, so that a cut fails where it does; opacity kept.
    LayerRecord values;
    TRY_VOID(read_values(in, values));
    out.opacity = values.opacity;
    TRY(texture_name_at, skip_key_reference_name_at(in));
    out.texture_name_at = texture_name_at;
    return out;
}

}  // namespace tessaly::prp
