#include "resource/prp/objects/responder.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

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

// The message start; its receivers belong to the command, its sender is dropped.
Status start(io::Reader& in, ResponderCmd& cmd) {
    TRY(msg, read_msg_base(in));
    cmd.receivers = std::move(msg.receivers);
    return {};
}

Status start_with_callbacks(io::Reader& in, ResponderCmd& cmd) {
    TRY(msg, read_msg_with_callbacks(in));
    cmd.receivers = std::move(msg.receivers);
    return {};
}

// Classes whose fields after the start are all passed over.
template <std::uint64_t Skipped>
Status start_then_skip(io::Reader& in, ResponderCmd& cmd) {
    TRY_VOID(start(in, cmd));
    return in.skip(Skipped);
}

Status read_anim_cmd(io::Reader& in, ResponderCmd& cmd) {
    TRY_VOID(start_with_callbacks(in, cmd));
    TRY(bits, read_bit_vector_first_word(in));
    TRY_VOID(in.skip(28));
    TRY(anim_name, io::read_safe_string(in));
    TRY_VOID(io::read_safe_string(in));
    cmd.anim_bits = bits;
    cmd.anim_name = std::move(anim_name);
    return {};
}

Status read_camera(io::Reader& in, ResponderCmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY_VOID(skip_bit_vector(in));
    TRY_VOID(in.skip(9));
    TRY_VOID(read_key_uoid(in));
    TRY_VOID(read_key_uoid(in));
    return in.skip(45);
}

Status read_timer_callback(io::Reader& in, ResponderCmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY(value, in.read_u32());
    TRY(seconds, in.read_f32());
    cmd.timer_value = value;
    cmd.timer_float = seconds;
    return {};
}

Status read_enable(io::Reader& in, ResponderCmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY(bits, read_bit_vector_first_word(in));
    TRY_VOID(skip_bit_vector(in));
    cmd.enable_bits = bits;
    return {};
}

Status read_sound(io::Reader& in, ResponderCmd& cmd) {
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

Status read_notify(io::Reader& in, ResponderCmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY_VOID(in.skip(12));
    TRY_VOID(skip_events(in));
    cmd.notify_receivers = cmd.receivers;
    return {};
}

Status read_one_shot(io::Reader& in, ResponderCmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY(callbacks, read_one_shot_callbacks(in));
    cmd.callbacks = std::move(callbacks);
    return {};
}

Status read_ag_cmd(io::Reader& in, ResponderCmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY_VOID(skip_bit_vector(in));
    TRY_VOID(in.skip(16));
    TRY(anim_name, io::read_safe_string(in));
    cmd.anim_name = std::move(anim_name);
    return {};
}

Status read_sub_world(io::Reader& in, ResponderCmd& cmd) {
    TRY_VOID(start(in, cmd));
    TRY_VOID(read_key_uoid(in));
    return {};
}

struct CommandClass {
    std::uint16_t class_id;
    Status (*read)(io::Reader&, ResponderCmd&);
};

constexpr std::array<CommandClass, 14> kCommandClasses{{
    {0x0206, read_anim_cmd},  // plAnimCmdMsg
    {0x020A, read_camera},  // plCameraMsg
    {0x024F, read_timer_callback},  // plTimerCallbackMsg
    {0x0254, read_enable},  // plEnableMsg
    {0x025A, read_sound},  // plSoundMsg
    {0x02ED, read_notify},  // plNotifyMsg
    {0x0302, start_then_skip<1>},  // plResponderEnableMsg
    {0x0306, start_then_skip<0>},  // plResponderMsg
    {0x0307, read_one_shot},  // plOneShotMsg
    {0x0332, read_ag_cmd},  // plAGCmdMsg
    {0x0335, start_then_skip<5>},  // plExcludeRegionMsg
    {0x0393, start_then_skip<2>},  // plArmatureEffectStateMsg
    {0x03BF, read_sub_world},  // plSubWorldMsg
    {0x0453, start_then_skip<1>},  // plSimSuppressMsg
}};

const CommandClass* find_command_class(std::uint16_t class_id) {
    const auto* found = std::ranges::find(kCommandClasses, class_id, &CommandClass::class_id);
    return found == kCommandClasses.end() ? nullptr : found;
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
Result<Progress> read_command(io::Reader& in, ResponderCmd& cmd) {
    auto class_id = in.read_u16();
    if (!class_id) {
        log_parse_error(class_id.error());
        return Progress::Stopped;
    }
    const CommandClass* command_class = find_command_class(*class_id);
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

Result<Progress> read_state(io::Reader& in, ResponderState& state) {
    TRY(byte_1, in.read_u8());
    TRY(byte_2, in.read_u8());
    TRY(command_count, in.read_u8());
    state.state_byte_1 = byte_1;
    state.state_byte_2 = byte_2;
    state.commands.reserve(bounded(command_count, in, kMinCommandBytes));
    for (unsigned i = 0; i < command_count; ++i) {
        // Read in place; a command that stops the decode is discarded with what it had filled.
        TRY(progress, read_command(in, state.commands.emplace_back()));
        if (progress == Progress::Stopped) {
            state.commands.pop_back();
            return Progress::Stopped;
        }
    }
    TRY(pair_count, in.read_u8());
    TRY_VOID(in.skip(kPairBytes * pair_count));
    return Progress::Complete;
}

}  // namespace

Result<ResponderRecord> parse_responder(io::Bytes object) {
    io::Reader in(object);
    ResponderRecord data;
    TRY(self_key, read_synched_start(in, ClassPrefix::Skip));
    data.self_key = std::move(self_key);
    TRY_VOID(skip_bit_vector(in));
    TRY(state_count, in.read_u8());
    data.states.reserve(bounded(state_count, in, kMinStateBytes));
    for (unsigned i = 0; i < state_count; ++i) {
        TRY(progress, read_state(in, data.states.emplace_back()));
        if (progress == Progress::Stopped) return data;  // with the defaults of an early stop
    }
    TRY(cur_state, in.read_u8());
    TRY(enabled, in.read_u8());
    TRY(last_byte, in.read_u8());
    data.cur_state = cur_state;
    data.enabled = enabled != 0;
    data.last_byte = last_byte;
    return data;
}

}  // namespace tessaly::prp
