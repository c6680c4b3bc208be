/*
 * Decodes a sound object in stored order: the self name, a block of fixed-width fields, then two
 * key references. Positions are relative, so a wrong skip width would shift everything read after
 * it.
 */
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

// Consumes 97 bytes in all, with the maximum distance stored ahead of the minimum. `sound` is
// assigned only once every read has succeeded.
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
    // The bits are independent: 0x0C sets `looping` and `auto_start` but leaves `is_3d` false.
    sound.is_3d = (properties & kIs3d) != 0;
    sound.looping = (properties & kLooping) != 0;
    sound.auto_start = (properties & kAutoStart) != 0;
    return {};
}

}  // namespace

Result<SoundRecord> parse_sound(io::Bytes object) {
    io::Reader in(object);
    SoundRecord sound;
    TRY_VOID(read_synched_start_name(in, ClassPrefix::Skip, sound.name));
    TRY_VOID(read_fixed_fields(in, sound));
    // Must be read before the buffer, since the two references lie back to back.
    TRY_VOID(read_key_uoid_into(in, sound.first_reference));
    TRY_VOID(read_key_uoid_into(in, sound.sound_buffer));
    return sound;
}

}  // namespace tessaly::prp
