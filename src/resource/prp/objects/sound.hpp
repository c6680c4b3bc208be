#pragma once
// plWin32Sound: one sound emitter's name, buffer reference, volume, distance
// range and playback bits; the rest is passed over by position.

#include <optional>
#include <string>

#include "io/reader.hpp"

namespace tessaly::prp {

struct SoundRecord {
    std::string name;
    std::optional<std::string> sound_file;  // the sound buffer reference's name
    std::optional<std::string> first_reference_name;  // the reference stored before it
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
