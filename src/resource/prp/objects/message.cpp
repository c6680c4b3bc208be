#include "resource/prp/objects/message.hpp"

#include <algorithm>

#include "io/safe_string.hpp"

namespace tessaly::prp {

namespace {

// Stored but never looked at: the message's timing and flag fields.
constexpr std::uint64_t kMsgBaseTail = 12;
// What a callback message holds after its own start.
constexpr std::uint64_t kCallbackTail = 12;
// A null key reference is one byte; an entry adds a string word and a u16.
constexpr std::uint64_t kMinKeyBytes = 1;
constexpr std::uint64_t kMinOneShotBytes = 2 + kMinKeyBytes + 2;
constexpr std::uint64_t kWordBytes = 4;

// Room for `count` entries of at least `min_bytes` each, no more than the bytes left can hold.
std::size_t bounded(std::uint64_t count, const io::Reader& in, std::uint64_t min_bytes) {
    return static_cast<std::size_t>(std::min(count, in.remaining() / min_bytes));
}

Status skip_callback(io::Reader& in) {
    TRY(class_index, in.read_i16());
    if (class_index < 0) return {};  // a null creatable: nothing follows
    TRY_VOID(skip_msg_base(in));
    return in.skip(kCallbackTail);
}

}  // namespace

Result<MsgBase> read_msg_base(io::Reader& in) {
    MsgBase msg;
    TRY(sender, read_key_uoid(in));
    msg.sender = std::move(sender);
    TRY(count, in.read_u32());
    msg.receivers.reserve(bounded(count, in, kMinKeyBytes));
    for (std::uint32_t i = 0; i < count; ++i) {
        TRY(receiver, read_key_uoid(in));
        if (receiver) msg.receivers.push_back(std::move(*receiver));
    }
    TRY_VOID(in.skip(kMsgBaseTail));
    return msg;
}

Result<MsgBase> read_msg_with_callbacks(io::Reader& in) {
    TRY(msg, read_msg_base(in));
    TRY(count, in.read_u32());
    for (std::uint32_t i = 0; i < count; ++i) TRY_VOID(skip_callback(in));
    return msg;
}

Result<std::vector<OneShotCallback>> read_one_shot_callbacks(io::Reader& in) {
    TRY(count, in.read_u32());
    std::vector<OneShotCallback> callbacks;
    callbacks.reserve(bounded(count, in, kMinOneShotBytes));
    for (std::uint32_t i = 0; i < count; ++i) {
        TRY(text, io::read_safe_string(in));
        TRY(key, read_key_uoid(in));
        TRY(value, in.read_u16());
        callbacks.push_back(OneShotCallback{std::move(text), std::move(key), value});
    }
    return callbacks;
}

Status skip_msg_base(io::Reader& in) {
    TRY_VOID(skip_key_reference(in));
    TRY(count, in.read_u32());
    TRY_VOID(skip_key_references(in, count));
    return in.skip(kMsgBaseTail);
}

Status skip_msg_with_callbacks(io::Reader& in) {
    TRY_VOID(skip_msg_base(in));
    TRY(count, in.read_u32());
    for (std::uint32_t i = 0; i < count; ++i) TRY_VOID(skip_callback(in));
    return {};
}

Status skip_one_shot_callbacks(io::Reader& in) {
    TRY(count, in.read_u32());
    for (std::uint32_t i = 0; i < count; ++i) {
        TRY_VOID(io::skip_safe_string(in));
        TRY_VOID(skip_key_reference(in));
        TRY_VOID(in.read_u16());
    }
    return {};
}

Result<std::uint32_t> read_bit_vector_first_word(io::Reader& in) {
    TRY(count, in.read_u32());
    if (count == 0) return 0u;
    TRY(first, in.read_u32());
    TRY_VOID(in.skip(kWordBytes * (count - 1u)));
    return first;
}

}  // namespace tessaly::prp
