#include "resource/prp/objects/sound.hpp"

#include "core/synched_object.hpp"
#include "core/uoid.hpp"

namespace tessaly::prp {

namespace {

constexpr std::uint32_t kIs3d = 0x01;
constexpr std::uint32_t kLooping = 0x04;
constexpr std::uint32_t kAutoStart = 0x08;

// A distance is stored as a whole number.
Result<float> read_distance(io::Reader& in) {
    TRY(stored, in.read_i32());
    return static_cast<float>(stored);
}

Status read_fixed_fields(io::Reader& in, SoundRecord& sound) {
    TRY_VOID(in.skip(9));
    TRY(max_distance, read_distance(in));
    TRY(min_distance, read_distance(in));
    TRY_VOID(in.skip(4));
    TRY(volume, in.read_f32());
    TRY_VOID(in.skip(16));
    TRY(properties, in.read_u32());
    TRY_VOID(in.skip(1 + 1 + 25 + 25));
    sound.max_distance = max_distance;
    sound.min_distance = min_distance;
    sound.volume = volume;
    sound.is_3d = (properties & kIs3d) != 0;
    sound.looping = (properties & kLooping) != 0;
    sound.auto_start = (properties & kAutoStart) != 0;
    return {};
}

Result<std::optional<std::string>> read_reference_name(io::Reader& in) {
    TRY(key, read_key_uoid(in));
    if (!key) return std::nullopt;
    return std::move(key->name);
}

}  // namespace

Result<SoundRecord> parse_sound(io::Bytes object) {
    io::Reader in(object);
    SoundRecord sound;
    TRY(self_key, read_synched_start(in, ClassPrefix::Skip));
    sound.name = name_or_empty(self_key);
    TRY_VOID(read_fixed_fields(in, sound));
    TRY(first, read_reference_name(in));
    TRY(second, read_reference_name(in));
    sound.first_reference_name = std::move(first);
    sound.sound_file = std::move(second);
    return sound;
}

}  // namespace tessaly::prp
