#include "resource/prp/objects/responder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <type_traits>

#include "core/synched_object.hpp"
#include "io/safe_string.hpp"
#include "util/log.hpp"

namespace tessaly::prp {

namespace {

constexpr const char* kLogTarget = "tessaly::resource::prp";

// Lower bounds of what one stored item takes, for reservations only: a state
// has its three leading bytes; a command its class id, a message start with
// a null sender and no receivers, and its trailing byte.
constexpr std::uint64_t kMinStateBytes = 3;
constexpr std::uint64_t kMinCommandBytes = 2 + 17 + 1;
constexpr std::uint64_t kPairBytes = 2;

// Room for `count` items of at least `min_bytes` each, no more than the bytes left can hold.
std::size_t bounded(std::uint64_t count, const io::Reader& in, std::uint64_t min_bytes) {
    return static_cast<std::size_t>(std::min(count, in.remaining() / min_bytes));
}

// A command that is stepped over: the scalar fields of ResponderCmd, none of
// the lists or names, so that the summary reads through the same functions
// as the record.
struct SkippedCmd {
    std::uint16_t class_type = 0;
    std::uint32_t anim_bits = 0;
    std::uint32_t sound_bits = 0;
    std::uint32_t sound_value = 0xFFFFFFFF;
    std::uint32_t timer_value = 0xFFFFFFFF;
    float timer_float = 0.0f;
    std::uint32_t enable_bits = 0;
    std::uint8_t trailing_byte = 0;
};

template <class Cmd>
constexpr bool kKeeps = std::is_same_v<Cmd, ResponderCmd>;

// The message start; its receivers belong to the command, its sender is dropped.
template <class Cmd>
Status start(io::Reader& in, Cmd& cmd) {
    if constexpr (kKeeps<Cmd>) {
        TRY(msg, read_msg_base(in));
        cmd.receivers = std::move(msg.receivers);
        return {};
    } else {
        return skip_msg_base(in);
    }
}

template <class Cmd>
Status start_with_callbacks(io::Reader& in, Cmd& cmd) {
    if constexpr (kKeeps<Cmd>) {
        TRY(msg, read_msg_with_callbacks(in));
        cmd.receivers = std::move(msg.receivers);
        return {};
    } else {
        return skip_msg_with_callbacks(in);
    }
}

// A safe string kept in `slot` when the command keeps names, else stepped over.
template <class Cmd>
Status anim_name(io::Reader& in, Cmd& cmd) {
    if constexpr (kKeeps<Cmd>) {
        TRY(name, io::read_safe_string(in));
        cmd.anim_name = std::move(name);
        return {};
    } else {
        return io::skip_safe_string(in);
    }
}

// Classes whose fields after the start are all passed over.
template <std::uint64_t Skipped, class Cmd>
Status start_then_skip(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start(in, cmd));
    return in.skip(Skipped);
}

template <class Cmd>
Status read_anim_cmd(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start_with_callbacks(in, cmd));
    TRY(bits, read_bit_vector_first_word(in));
    TRY_VOID(in.skip(28));
    TRY_VOID(anim_name(in, cmd));
    TRY_VOID(io::skip_safe_string(in));
    cmd.anim_bits = bits;
    return {};
}

template <class Cmd>
Status read_camera(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY_VOID(skip_bit_vector(in));
    TRY_VOID(in.skip(9));
    TRY_VOID(skip_key_reference(in));
    TRY_VOID(skip_key_reference(in));
    return in.skip(45);
}

template <class Cmd>
Status read_timer_callback(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY(value, in.read_u32());
    TRY(seconds, in.read_f32());
    cmd.timer_value = value;
    cmd.timer_float = seconds;
    return {};
}

template <class Cmd>
Status read_enable(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY(bits, read_bit_vector_first_word(in));
    TRY_VOID(skip_bit_vector(in));
    cmd.enable_bits = bits;
    return {};
}

template <class Cmd>
Status read_sound(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start_with_callbacks(in, cmd));
    TRY(bits, read_bit_vector_first_word(in));
    TRY_VOID(in.skip(30));
    TRY(value, in.read_u32());
    TRY_VOID(in.skip(13));
    cmd.sound_bits = bits;
    cmd.sound_value = value;
    return {};
}

// Body lengths of the event types whose layout is known; any other type ends
// the list, with the command still complete.
std::optional<std::uint64_t> event_body_bytes(std::int32_t event_type) {
    switch (event_type) {
        case 1: return 2;
        case 2: return 13;
        case 3: return 5;
        case 7: return 2;
        case 8: return 4;
        case 9: return 4;
        default: return std::nullopt;
    }
}

Status skip_events(io::Reader& in) {
    TRY(count, in.read_u32());
    for (std::uint32_t i = 0; i < count; ++i) {
        TRY(event_type, in.read_i32());
        const auto body = event_body_bytes(event_type);
        if (!body) return {};
        TRY_VOID(in.skip(*body));
    }
    return {};
}

template <class Cmd>
Status read_notify(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY_VOID(in.skip(12));
    TRY_VOID(skip_events(in));
    if constexpr (kKeeps<Cmd>) cmd.notify_receivers = cmd.receivers;
    return {};
}

template <class Cmd>
Status read_one_shot(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start(in, cmd));
    if constexpr (kKeeps<Cmd>) {
        TRY(callbacks, read_one_shot_callbacks(in));
        cmd.callbacks = std::move(callbacks);
        return {};
    } else {
        return skip_one_shot_callbacks(in);
    }
}

template <class Cmd>
Status read_ag_cmd(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY_VOID(skip_bit_vector(in));
    TRY_VOID(in.skip(16));
    return anim_name(in, cmd);
}

template <class Cmd>
Status read_sub_world(io::Reader& in, Cmd& cmd) {
    TRY_VOID(start(in, cmd));
    return skip_key_reference(in);
}

template <class Cmd>
struct CommandClass {
    std::uint16_t class_id;
    Status (*read)(io::Reader&, Cmd&);
    std::uint16_t fields;  // what `read` fills, as CommandField bits
};

constexpr std::uint16_t kAnimCmdFields = kAnimNameField | kAnimBitsField;
constexpr std::uint16_t kTimerFields = kTimerValueField | kTimerFloatField;
constexpr std::uint16_t kSoundFields = kSoundBitsField | kSoundValueField;

template <class Cmd>
constexpr std::array<CommandClass<Cmd>, 14> kCommandClasses{{
    {0x0206, read_anim_cmd<Cmd>, kAnimCmdFields},  // plAnimCmdMsg
    {0x020A, read_camera<Cmd>, 0},  // plCameraMsg
    {0x024F, read_timer_callback<Cmd>, kTimerFields},  // plTimerCallbackMsg
    {0x0254, read_enable<Cmd>, kEnableBitsField},  // plEnableMsg
    {0x025A, read_sound<Cmd>, kSoundFields},  // plSoundMsg
    {0x02ED, read_notify<Cmd>, kNotifyReceiversField},  // plNotifyMsg
    {0x0302, start_then_skip<1, Cmd>, 0},  // plResponderEnableMsg
    {0x0306, start_then_skip<0, Cmd>, 0},  // plResponderMsg
    {0x0307, read_one_shot<Cmd>, kCallbacksField},  // plOneShotMsg
    {0x0332, read_ag_cmd<Cmd>, kAnimNameField},  // plAGCmdMsg
    {0x0335, start_then_skip<5, Cmd>, 0},  // plExcludeRegionMsg
    {0x0393, start_then_skip<2, Cmd>, 0},  // plArmatureEffectStateMsg
    {0x03BF, read_sub_world<Cmd>, 0},  // plSubWorldMsg
    {0x0453, start_then_skip<1, Cmd>, 0},  // plSimSuppressMsg
}};

template <class Cmd>
const CommandClass<Cmd>* find_command_class(std::uint16_t class_id) {
    const auto* found = std::ranges::find(kCommandClasses<Cmd>, class_id, &CommandClass<Cmd>::class_id);
    return found == kCommandClasses<Cmd>.end() ? nullptr : found;
}
void log_unknown_class(std::uint16_t class_id) {
    log::debug(kLogTarget, [class_id] {
        char message[48];
        std::snprintf(message, sizeof message, "Unknown responder command class 0x%04X", unsigned{class_id});
        return std::string(message);
    });
}

void log_parse_error(const Error& error) {
    log::debug(kLogTarget, [&error] { return "Responder cmd parse error: " + error.message; });
}

enum class Progress { Complete, Stopped };

// Reads one command into `cmd`. Only the trailing byte fails the decode: the
// message before it is where an unreadable command ends.
template <class Cmd>
Result<Progress> read_command(io::Reader& in, Cmd& cmd) {
    auto class_id = in.read_u16();
    if (!class_id) {
        log_parse_error(class_id.error());
        return Progress::Stopped;
    }
    const CommandClass<Cmd>* command_class = find_command_class<Cmd>(*class_id);
    if (!command_class) {
        log_unknown_class(*class_id);
        return Progress::Stopped;
    }
    cmd.class_type = *class_id;
    if (auto read = command_class->read(in, cmd); !read) {
        log_parse_error(read.error());
        return Progress::Stopped;
    }
    TRY(trailing, in.read_u8());
    cmd.trailing_byte = trailing;
    return Progress::Complete;
}

// Reads one state into `state`, or steps over it when `state` is null.
Result<Progress> read_state(io::Reader& in, ResponderState* state) {
    TRY(byte_1, in.read_u8());
    TRY(byte_2, in.read_u8());
    TRY(command_count, in.read_u8());
    if (state) {
        state->state_byte_1 = byte_1;
        state->state_byte_2 = byte_2;
        state->commands.reserve(bounded(command_count, in, kMinCommandBytes));
    }
    for (unsigned i = 0; i < command_count; ++i) {
        if (state) {
            // Read in place; a command that stops the decode is discarded with what it had filled.
            TRY(progress, read_command(in, state->commands.emplace_back()));
            if (progress == Progress::Stopped) {
                state->commands.pop_back();
                return Progress::Stopped;
            }
        } else {
            SkippedCmd skipped;
            TRY(progress, read_command(in, skipped));
            if (progress == Progress::Stopped) return Progress::Stopped;
        }
    }
    TRY(pair_count, in.read_u8());
    TRY_VOID(in.skip(kPairBytes * pair_count));
    return Progress::Complete;
}

// The walk both entry forms share: `next_state` gives the state to read into
// (null to step over it), `finish` takes the three final bytes.
template <class NextState, class Finish>
Status read_states(io::Reader& in, NextState next_state, Finish finish) {
    TRY_VOID(skip_bit_vector(in));
    TRY(state_count, in.read_u8());
    for (unsigned i = 0; i < state_count; ++i) {
        TRY(progress, read_state(in, next_state(state_count)));
        if (progress == Progress::Stopped) return {};  // with the defaults of an early stop
    }
    TRY(cur_state, in.read_u8());
    TRY(enabled, in.read_u8());
    TRY(last_byte, in.read_u8());
    finish(cur_state, enabled != 0, last_byte);
    return {};
}

}  // namespace

std::uint16_t command_fields(std::uint16_t class_type) {
    const auto* command_class = find_command_class<ResponderCmd>(class_type);
    return command_class ? command_class->fields : 0;
}

std::uint16_t changed_fields(const ResponderCmd& cmd) {
    const ResponderCmd defaults;
    std::uint16_t changed = 0;
    auto mark = [&](std::uint16_t field, bool same) {
        if (!same) changed |= field;
    };
    mark(kNotifyReceiversField, cmd.notify_receivers == defaults.notify_receivers);
    mark(kCallbacksField, cmd.callbacks == defaults.callbacks);
    mark(kAnimNameField, cmd.anim_name == defaults.anim_name);
    mark(kAnimBitsField, cmd.anim_bits == defaults.anim_bits);
    mark(kSoundBitsField, cmd.sound_bits == defaults.sound_bits);
    mark(kSoundValueField, cmd.sound_value == defaults.sound_value);
    mark(kTimerValueField, cmd.timer_value == defaults.timer_value);
    mark(kTimerFloatField,
         std::bit_cast<std::uint32_t>(cmd.timer_float) == std::bit_cast<std::uint32_t>(defaults.timer_float));
    mark(kEnableBitsField, cmd.enable_bits == defaults.enable_bits);
    return changed;
}

Result<ResponderRecord> parse_responder(io::Bytes object) {
    io::Reader in(object);
    ResponderRecord data;
    TRY(self_key, read_synched_start(in, ClassPrefix::Skip));
    data.self_key = std::move(self_key);
    TRY_VOID(read_states(
        in,
        [&](std::uint8_t count) {
            if (data.states.empty()) data.states.reserve(bounded(count, in, kMinStateBytes));
            return &data.states.emplace_back();
        },
        [&](std::uint8_t cur_state, bool enabled, std::uint8_t last_byte) {
            data.cur_state = cur_state;
            data.enabled = enabled;
            data.last_byte = last_byte;
        }));
    return data;
}

Result<ResponderSummary> parse_responder_summary(io::Bytes object) {
    io::Reader in(object);
    ResponderSummary data;
    TRY_VOID(read_synched_start_name(in, ClassPrefix::Skip, data.name));
    TRY_VOID(read_states(
        in,
        [&](std::uint8_t) -> ResponderState* {
            ++data.state_count;
            return nullptr;
        },
        [&](std::uint8_t cur_state, bool enabled, std::uint8_t last_byte) {
            data.cur_state = cur_state;
            data.enabled = enabled;
            data.last_byte = last_byte;
        }));
    return data;
}

}  // namespace tessaly::prp
