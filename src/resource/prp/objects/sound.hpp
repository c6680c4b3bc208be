#pragma once
// plWin32Sound: one sound emitter's name, buffer reference, volume, distance
// range and playback bits; the rest is passed over by position.

#include <optional>
#include <string>

#include "core/uoid.hpp"
#include "io/reader.hpp"

namespace tessaly::prp {

struct SoundRecord {
    std::string name;
    std::optional<Uoid> sound_buffer;
    std::optional<Uoid> first_reference;  // the reference stored before the buffer's
    float volume = 0;
    float min_distance = 0;
    float max_distance = 0;
    bool looping = false;
    bool is_3d = false;
    bool auto_start = false;
};

// Takes an object's whole bytes, class prefix included.
Result<SoundRecord> parse_sound(io::Bytes object);

}  // namespace tessaly::prp
