// Each view's check: the decoder that PrpObject.view() runs, or a summary form
// that succeeds and fails with it, and what else the object checks hold a
// decoded record to.

#include "resource/prp/object_classes.hpp"

#include <utility>

#include "resource/prp/objects/layer.hpp"
#include "resource/prp/objects/material.hpp"
#include "resource/prp/objects/mipmap.hpp"
#include "resource/prp/objects/physical.hpp"
#include "resource/prp/objects/python_file_mod.hpp"
#include "resource/prp/objects/responder.hpp"
#include "resource/prp/objects/scene_object.hpp"
#include "resource/prp/objects/sound.hpp"

namespace tessaly::prp {

namespace {

template <class Record>
ObjectFindings decoding(const Result<Record>& record) {
    if (!record) return {std::unexpected(record.error()), {}};
    return {};
}

}  // namespace

ObjectFindings check_scene_object(io::Bytes object) { return decoding(parse_scene_object_summary(object)); }

ObjectFindings check_mipmap(io::Bytes object) {
    auto record = parse_mipmap(object);
    if (!record) return {std::unexpected(std::move(record).error()), {}};
    // Only a texture in a format with fixed level sizes is held to them.
    const Result<PixelFormat> format = pixel_format(*record);
    if (!format) return {};
    return {{}, check_stored_levels(*record, *format)};
}

ObjectFindings check_material(io::Bytes object) { return decoding(parse_material(object)); }

ObjectFindings check_layer(io::Bytes object) { return decoding(parse_layer(object)); }

// Unknown parameters are not warned about here: the checks report no warnings.
ObjectFindings check_python_file_mod(io::Bytes object) {
    return decoding(parse_python_file_mod_summary(object, UnknownParams::Quiet));
}

ObjectFindings check_responder(io::Bytes object) { return decoding(parse_responder_summary(object)); }

ObjectFindings check_physical(io::Bytes object) { return decoding(parse_physical_summary(object)); }

ObjectFindings check_sound(io::Bytes object) { return decoding(parse_sound(object)); }

}  // namespace tessaly::prp
