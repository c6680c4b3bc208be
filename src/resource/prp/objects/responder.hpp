#pragma once
// plResponderModifier: states of stored command messages, then the current
// state and the enabled flag. Those two lie after every command, so each
// message is stepped through; the first one that cannot be read ends the
// decode early with what was learnt so far.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/uoid.hpp"
#include "io/reader.hpp"
#include "resource/prp/objects/message.hpp"

namespace tessaly::prp {

// Every field but class_type and trailing_byte keeps its default unless the
// command's message class fills it.
struct ResponderCmd {
    std::uint16_t class_type = 0;
    std::vector<Uoid> receivers;
    std::vector<Uoid> notify_receivers;
    std::vector<OneShotCallback> callbacks;
    std::optional<std::string> anim_name;
    std::uint32_t anim_bits = 0;
    std::uint32_t sound_bits = 0;
    std::uint32_t sound_value = 0xFFFFFFFF;
    std::uint32_t timer_value = 0xFFFFFFFF;
    float timer_float = 0.0f;
    std::uint32_t enable_bits = 0;
    std::uint8_t trailing_byte = 0;

    friend bool operator==(const ResponderCmd&, const ResponderCmd&) = default;
};

// The fields of ResponderCmd beside class_type, receivers and trailing_byte
// (which every command has) that a message class fills, as a mask.
enum CommandField : std::uint16_t {
    kNotifyReceiversField = 1u << 0,
    kCallbacksField = 1u << 1,
    kAnimNameField = 1u << 2,
    kAnimBitsField = 1u << 3,
    kSoundBitsField = 1u << 4,
    kSoundValueField = 1u << 5,
    kTimerValueField = 1u << 6,
    kTimerFloatField = 1u << 7,
    kEnableBitsField = 1u << 8,
};

// The CommandField mask of a command class; 0 for a class no responder stores.
std::uint16_t command_fields(std::uint16_t class_type);
// The CommandField mask of the fields of `cmd` that differ from their defaults
// (floats by their bits); always within command_fields(cmd.class_type).
std::uint16_t changed_fields(const ResponderCmd& cmd);

struct ResponderState {
    std::uint8_t state_byte_1 = 0;
    std::uint8_t state_byte_2 = 0;
    std::vector<ResponderCmd> commands;

    friend bool operator==(const ResponderState&, const ResponderState&) = default;
};

// After an early stop: the states up to the one being read, and the defaults
// below in place of the stored final bytes.
struct ResponderRecord {
    std::optional<Uoid> self_key;
    std::vector<ResponderState> states;
    std::uint8_t cur_state = 0;
    bool enabled = true;
    std::uint8_t last_byte = 1;
};

// What a view of a responder shows, read with the same checks as
// ResponderRecord: it succeeds, stops early and fails with the same error
// exactly when parse_responder does; the commands are stepped over.
struct ResponderSummary {
    std::string name;  // empty for a null self key
    std::size_t state_count = 0;  // as many as the record's states
    std::uint8_t cur_state = 0;
    bool enabled = true;
    std::uint8_t last_byte = 1;
};

// Takes an object's whole bytes, class prefix included.
Result<ResponderRecord> parse_responder(io::Bytes object);
Result<ResponderSummary> parse_responder_summary(io::Bytes object);

}  // namespace tessaly::prp
