#pragma once
// Builds the bytes of logic objects for the decoder tests: stored messages,
// responder modifiers with their states and commands, and Python file
// modifiers with their parameters. Responders also report where each stored
// part ends, so that a truncation sweep knows what every cut must give.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "object_builder.hpp"

namespace tessaly::testing {

// The 12 bytes after the receivers that no reader looks at.
inline constexpr std::uint8_t kMsgTailFill = 0xC3;

struct MsgFields {
    OptRef sender{};
    std::vector<OptRef> receivers{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        put_ref(b, sender).u32(static_cast<std::uint32_t>(receivers.size()));
        for (const OptRef& r : receivers) put_ref(b, r);
        return b.fill(12, kMsgTailFill).bytes();
    }
};

// One event callback: a negative class index stands alone, any other is
// followed by a callback message.
struct CallbackFields {
    std::int16_t class_index = 0x0250;
    MsgFields msg{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u16(static_cast<std::uint16_t>(class_index));
        if (class_index >= 0) b.raw(msg.encode()).fill(12, 0x11);
        return b.bytes();
    }
};

inline ByteVec msg_with_callbacks(const MsgFields& msg, const std::vector<CallbackFields>& callbacks) {
    Blob b;
    b.raw(msg.encode()).u32(static_cast<std::uint32_t>(callbacks.size()));
    for (const CallbackFields& c : callbacks) b.raw(c.encode());
    return b.bytes();
}

inline ByteVec bit_vector(const std::vector<std::uint32_t>& words) {
    Blob b;
    b.u32(static_cast<std::uint32_t>(words.size()));
    for (std::uint32_t w : words) b.u32(w);
    return b.bytes();
}

struct OneShotFields {
    std::string text{};
    OptRef key{};
    std::uint16_t value = 0;
};

inline ByteVec one_shot_list(const std::vector<OneShotFields>& entries) {
    Blob b;
    b.u32(static_cast<std::uint32_t>(entries.size()));
    for (const OneShotFields& e : entries) put_ref(b.safe(e.text), e.key).u16(e.value);
    return b.bytes();
}

// One stored command: its class id, the message bytes, the trailing byte.
struct CmdFields {
    std::uint16_t class_id = 0;
    ByteVec message{};
    std::uint8_t trailing = 0;
};

struct StateFields {
    std::uint8_t byte_1 = 0;
    std::uint8_t byte_2 = 0;
    std::vector<CmdFields> commands{};
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs{};
};

// What a cut inside one stored part gives: the error, or an early stop with
// `states` states of which the last holds `commands` commands.
struct CutOutcome {
    bool stops = false;
    std::size_t states = 0;
    std::size_t commands = 0;
};

// Stored parts in order, each with the offset where it ends.
struct Layout {
    std::vector<std::pair<std::size_t, CutOutcome>> parts;

    // The outcome of keeping only the first `length` bytes; nullopt when the
    // cut lies past every part (the decode then reads everything it needs).
    [[nodiscard]] std::optional<CutOutcome> cut_at(std::size_t length) const {
        for (const auto& [end, outcome] : parts) {
            if (length < end) return outcome;
        }
        return std::nullopt;
    }
};

struct ResponderFields {
    std::uint16_t prefix = 0x007C;
    OptRef self{};
    ByteVec preamble = SynchedFields{}.encode();
    std::vector<std::uint32_t> flag_words{};
    std::optional<std::uint8_t> state_count{};  // unset: the number of states
    std::vector<StateFields> states{};
    std::uint8_t cur_state = 0;
    std::uint8_t enabled = 1;
    std::uint8_t last_byte = 0;
    ByteVec tail{};

    [[nodiscard]] ByteVec encode() const { return encode_with_layout().first; }

    [[nodiscard]] std::pair<ByteVec, Layout> encode_with_layout() const {
        Blob b;
        Layout layout;
        const auto mark = [&](CutOutcome outcome) { layout.parts.emplace_back(b.size(), outcome); };
        b.u16(prefix);
        put_ref(b, self).raw(preamble).raw(bit_vector(flag_words));
        b.u8(state_count.value_or(static_cast<std::uint8_t>(states.size())));
        mark({});
        for (std::size_t s = 0; s < states.size(); ++s) {
            const StateFields& state = states[s];
            b.u8(state.byte_1).u8(state.byte_2).u8(static_cast<std::uint8_t>(state.commands.size()));
            mark({});
            for (std::size_t c = 0; c < state.commands.size(); ++c) {
                const CmdFields& cmd = state.commands[c];
                b.u16(cmd.class_id).raw(cmd.message);
                mark({true, s + 1, c});
                b.u8(cmd.trailing);
                mark({});
            }
            b.u8(static_cast<std::uint8_t>(state.pairs.size()));
            for (auto [first, second] : state.pairs) b.u8(first).u8(second);
            mark({});
        }
        b.u8(cur_state).u8(enabled).u8(last_byte);
        mark({});
        b.raw(tail);
        return {b.bytes(), layout};
    }
};

// One parameter: id, type code and the value's stored bytes.
struct ParamFields {
    std::uint32_t id = 0;
    std::int32_t type_code = 0;
    ByteVec value{};
};

inline ByteVec param_string(std::string_view text, std::uint8_t terminator = 0) {
    Blob b;
    b.u32(static_cast<std::uint32_t>(text.size() + 1)).raw(text).u8(terminator);
    return b.bytes();
}

inline ByteVec param_word(std::uint32_t word) { return Blob().u32(word).bytes(); }

inline ByteVec param_key(const OptRef& key) {
    Blob b;
    return put_ref(b, key).bytes();
}

struct PythonFileModFields {
    std::uint16_t prefix = 0x00A2;
    OptRef self{};
    ByteVec preamble = SynchedFields{}.encode();
    std::vector<std::uint32_t> flag_words{};
    std::string python_file{};
    std::vector<OptRef> receivers{};
    std::vector<ParamFields> params{};
    ByteVec tail{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u16(prefix);
        put_ref(b, self).raw(preamble).raw(bit_vector(flag_words)).safe(python_file);
        b.u32(static_cast<std::uint32_t>(receivers.size()));
        for (const OptRef& r : receivers) put_ref(b, r);
        b.u32(static_cast<std::uint32_t>(params.size()));
        for (const ParamFields& p : params) b.u32(p.id).u32(static_cast<std::uint32_t>(p.type_code)).raw(p.value);
        return b.raw(tail).bytes();
    }
};

}  // namespace tessaly::testing
