#pragma once
// The parts that several stored engine messages share: the message start
// (sender and receivers), event-callback lists, one-shot callback lists and
// bit vectors.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/uoid.hpp"
#include "io/reader.hpp"
#include "util/compiler.hpp"

namespace tessaly::prp {

struct MsgBase {
    std::optional<Uoid> sender;
    std::vector<Uoid> receivers;  // null references are not kept

    friend bool operator==(const MsgBase&, const MsgBase&) = default;
};

struct OneShotCallback {
    std::string callback_text;
    std::optional<Uoid> callback_key;
    std::uint16_t callback_value = 0;

    friend bool operator==(const OneShotCallback&, const OneShotCallback&) = default;
};

Result<MsgBase> read_msg_base(io::Reader& in);

// The message's own start; the event callbacks after it are stepped over.
Result<MsgBase> read_msg_with_callbacks(io::Reader& in);

Result<std::vector<OneShotCallback>> read_one_shot_callbacks(io::Reader& in);

// The same bytes and checks as the three readers above, keeping nothing.
Status skip_msg_base(io::Reader& in);
Status skip_msg_with_callbacks(io::Reader& in);
Status skip_one_shot_callbacks(io::Reader& in);

// A bit vector: a 32-bit word count, then the words (inline: a physical's placement ends with one).
TESSALY_INLINE Status skip_bit_vector(io::Reader& in) {
    auto count = in.read_u32();
    if (!count) return std::unexpected(std::move(count).error());
    return in.skip(std::uint64_t{4} * *count);
}
// The vector's first word, 0 for an empty vector; the other words are stepped over.
Result<std::uint32_t> read_bit_vector_first_word(io::Reader& in);

}  // namespace tessaly::prp
