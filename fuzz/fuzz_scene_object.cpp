// Any bytes decode to a scene object record or an error. The two preamble
// readers, run on the same bytes, must agree on whether they succeed and on how
// many bytes they consume; the names reader agrees with the record on success,
// on every name and on the error, and so does the summary reader on what it
// counts and on where the self key's name lies. The key readers the record is read with are fuzz_key's.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "io/safe_string.hpp"
#include "resource/prp/objects/scene_object.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::io::Reader;

void preamble_readers_agree(std::span<const std::uint8_t> bytes) {
    Reader read(bytes), skip(bytes);
    const bool read_ok = tessaly::SynchedObjectData::read(read).has_value();
    const bool skip_ok = tessaly::skip_synched_object(skip).has_value();
    check(read_ok == skip_ok, "preamble readers disagree on success");
    check(read.position() == skip.position(), "preamble readers consume different lengths");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto scene = tessaly::prp::parse_scene_object(bytes);
    if (scene) {
        check(scene->modifiers.size() + scene->generic_interfaces.size() <= size, "more references than bytes");
        for (const auto& modifier : scene->modifiers) check(!tessaly::debug_text(modifier).empty(), "empty text");
    } else {
        tessaly::fuzz::check_decode_error(scene.error());
    }
    auto names = tessaly::prp::parse_scene_object_names(bytes);
    check(names.has_value() == scene.has_value(), "record and names readers disagree on success");
    if (scene && names) {
        check(names->name == tessaly::name_or_empty(scene->self_key), "different self names");
        check(names->draw_interface.has_value() == scene->draw_interface.has_value(), "different drawables");
        check(names->coordinate_interface.has_value() == scene->coordinate_interface.has_value(), "different coords");
        std::size_t kept = 0;
        for (const auto& modifier : scene->modifiers) {
            if (!modifier) continue;
            check(kept < names->modifiers.size() && names->modifiers[kept] == modifier->name, "different modifiers");
            ++kept;
        }
        check(kept == names->modifiers.size(), "different modifier counts");
    } else if (!scene && !names) {
        check(names.error().message == scene.error().message && names.error().offset == scene.error().offset,
              "record and names readers fail differently");
    }
    auto summary = tessaly::prp::parse_scene_object_summary(bytes);
    check(summary.has_value() == scene.has_value(), "record and summary readers disagree on success");
    if (scene && summary) {
        check(summary->has_draw_interface == scene->draw_interface.has_value(), "summary: different drawables");
        std::uint32_t non_null = 0;
        for (const auto& modifier : scene->modifiers) non_null += modifier ? 1 : 0;
        check(summary->modifier_count == non_null, "summary: different modifier counts");
        check(tessaly::fuzz::name_stored_at(bytes, summary->name_at) == tessaly::name_or_empty(scene->self_key),
              "summary: different name");
    } else if (!scene && !summary) {
        check(summary.error().message == scene.error().message && summary.error().offset == scene.error().offset,
              "record and summary readers fail differently");
    }
    preamble_readers_agree(bytes);
    return 0;
}
