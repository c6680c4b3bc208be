/*
 * Checks the decoding of a responder: a list of states, each with commands and byte pairs,
 * followed by three final bytes. A table pairs the stored form of every supported command class
 * with its expected decoding, and door() spreads that table over four states for most of the
 * larger tests. Two kinds of failure are kept apart. Damage outside a command gives an error,
 * whereas an unlisted class or a cut inside a command ends the decode early, keeps what was read
 * and logs a debug line. The fixture captures those lines, and the summary parser must match the
 * record in all of this.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "logic_builder.hpp"
#include "resource/prp/objects/responder.hpp"
#include "util/log.hpp"

namespace {

namespace log = tessaly::log;
using tessaly::Uoid;
using tessaly::prp::OneShotCallback;
using tessaly::prp::parse_responder;
using tessaly::prp::ResponderCmd;
using tessaly::prp::ResponderRecord;
using tessaly::prp::ResponderState;
using tessaly::testing::bit_vector;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::CallbackFields;
using tessaly::testing::CmdFields;
using tessaly::testing::KeyRef;
using tessaly::testing::msg_with_callbacks;
using tessaly::testing::MsgFields;
using tessaly::testing::one_shot_list;
using tessaly::testing::ResponderFields;
using tessaly::testing::StateFields;
using tessaly::testing::SynchedFields;

// Also appears as the tail of the debug line that a cut inside a command produces, so the two
// expectations change together.
constexpr const char* kEnd = "failed to fill whole buffer";
// Together with the debug level this decides which log lines the sink files under debug.
constexpr const char* kTarget = "tessaly::resource::prp";

KeyRef ref(const std::string& name, std::uint16_t class_type, std::uint32_t object_id) {
    return KeyRef{.name = name, .class_type = class_type, .object_id = object_id};
}

// The decoded counterpart of ref: the same three arguments give the Uoid expected after parsing.
// The sequence 0x00010021 is what the builder's default location decodes to, and the two must stay
// in step.
Uoid uoid(const std::string& name, std::uint16_t class_type, std::uint32_t object_id) {
    Uoid u;
    u.location_sequence = 0x00010021;
    u.class_type = class_type;
    u.object_id = object_id;
    u.name = name;
    return u;
}

// One command as stored and as decoded.
struct Command {
    // Names the failing class in the test trace; the decoder never sees it.
    const char* label;
    CmdFields stored;
    ResponderCmd decoded;
};

// Fills just the three fields that all command classes share. The rest keep their defaults, so a
// test entry states only what its class adds.
ResponderCmd decoded(std::uint16_t class_type, std::vector<Uoid> receivers, std::uint8_t trailing) {
    ResponderCmd cmd;
    cmd.class_type = class_type;
    cmd.receivers = std::move(receivers);
    cmd.trailing_byte = trailing;
    return cmd;
}

ByteVec join(std::initializer_list<ByteVec> parts) {
    Blob b;
    for (const ByteVec& part : parts) b.raw(part);
    return b.bytes();
}

// Stands for bytes that the decoder has to pass over. The values are mostly nonzero, so a field
// read from the wrong place tends to show up as an odd number instead of a harmless zero.
ByteVec fill(std::size_t n, std::uint8_t value) { return Blob().fill(n, value).bytes(); }

// Serves both as the self key of the door and as sender or receiver in messages, so the identity
// is written once.
const KeyRef kResponder = ref("Door_Responder", 0x007C, 1);

// Each of the 14 command classes, with the fields it keeps set apart from the defaults.
std::vector<Command> every_command_class() {
    // The order is part of the contract: door() cuts this list by index and
    // UnlistedClassStopsEarly takes entry 3. Trailing bytes run from 0x01 to 0x0E in list order,
    // which exposes a command that ends a byte early or late.
    std::vector<Command> out;
    {
        // Six events, one for each type with a known body. The body sizes differ by type, 2, 13,
        // 5, 2, 4 and 4 bytes, so a wrong size for one type misplaces the next type code. None of
        // the content is expected in the decoded command.
        const ByteVec events = Blob()
                                   .u32(6)
                                   .u32(1)
                                   .fill(2, 0xE1)
                                   .u32(2)
                                   .fill(13, 0xE2)
                                   .u32(3)
                                   .fill(5, 0xE3)
                                   .u32(7)
                                   .fill(2, 0xE7)
                                   .u32(8)
                                   .fill(4, 0xE8)
                                   .u32(9)
                                   .fill(4, 0xE9)
                                   .bytes();
        const MsgFields msg{.sender = kResponder, .receivers = {ref("DoorPython", 0x00A2, 2)}};
        ResponderCmd cmd = decoded(0x02ED, {uoid("DoorPython", 0x00A2, 2)}, 0x01);
        // The notify message is the one class that repeats its receivers in a second field, so
        // both lists must hold the same key.
        cmd.notify_receivers = cmd.receivers;
        out.push_back({"plNotifyMsg", {0x02ED, join({msg.encode(), fill(12, 0x44), events}), 0x01}, cmd});
    }
    {
        const MsgFields msg{.sender = kResponder, .receivers = {ref("DoorAnim", 0x006D, 3)}};
        // One callback carries a nested message and the other has class index -1 and none. The
        // nested message names kResponder as its receiver, which must not leak into the command's
        // own receivers: only DoorAnim is expected.
        const ByteVec start =
            msg_with_callbacks(msg, {CallbackFields{.class_index = 0x024F, .msg = {.receivers = {kResponder}}},
                                     CallbackFields{.class_index = -1}});
        ResponderCmd cmd = decoded(0x0206, {uoid("DoorAnim", 0x006D, 3)}, 0x02);
        // Only the first word of the bit vector is kept; the second, 0xFFFFFFFF, has to be read
        // past.
        cmd.anim_bits = 0x00000006;
        // Two strings are stored and the first one is the name; "unused" is consumed and dropped.
        cmd.anim_name = "DoorOpen";
        out.push_back({"plAnimCmdMsg",
                       {0x0206,
                        join({start, bit_vector({0x00000006, 0xFFFFFFFF}), fill(28, 0x28),
                              Blob().safe("DoorOpen").bytes(), Blob().safe("unused").bytes()}),
                        0x02},
                       cmd});
    }
    {
        const MsgFields msg{.receivers = {ref("DoorSound", 0x0096, 4)}};
        // The bits come straight after the empty callback list and the value follows 30 filler
        // bytes. Another 13 bytes lie between the value and the trailing byte 0x03.
        ResponderCmd cmd = decoded(0x025A, {uoid("DoorSound", 0x0096, 4)}, 0x03);
        cmd.sound_bits = 0x11;
        cmd.sound_value = 2;
        out.push_back({"plSoundMsg",
                       {0x025A,
                        join({msg_with_callbacks(msg, {}), bit_vector({0x11}), fill(30, 0x30), Blob().u32(2).bytes(),
                              fill(13, 0x13)}),
                        0x03},
                       cmd});
    }
    {
        const MsgFields msg{.sender = kResponder, .receivers = {kResponder}};
        ResponderCmd cmd = decoded(0x024F, {uoid("Door_Responder", 0x007C, 1)}, 0x04);
        cmd.timer_value = 1;
        // Stored as the float's bit pattern and behind the integer. 2.5 is exact in binary, so a
        // plain equality test is enough.
        cmd.timer_float = 2.5f;
        out.push_back({"plTimerCallbackMsg",
                       {0x024F, join({msg.encode(), Blob().u32(1).u32(std::bit_cast<std::uint32_t>(2.5f)).bytes()}),
                        0x04},
                       cmd});
    }
    {
        // The byte behind the message is consumed but leaves no trace in the decoded command.
        const MsgFields msg{.receivers = {ref("Gate_Responder", 0x007C, 5)}};
        out.push_back({"plResponderEnableMsg",
                       {0x0302, join({msg.encode(), fill(1, 0x00)}), 0x05},
                       decoded(0x0302, {uoid("Gate_Responder", 0x007C, 5)}, 0x05)});
    }
    {
        const MsgFields msg{.receivers = {ref("Avatar", 0x0001, 6)}};
        ResponderCmd cmd = decoded(0x0307, {uoid("Avatar", 0x0001, 6)}, 0x06);
        // The second callback is the empty case: no name, a null receiver and zero. It must still
        // count as an entry, with nullopt for the receiver.
        cmd.callbacks = {OneShotCallback{"Push", uoid("DoorMarker", 0x0001, 7), 3},
                         OneShotCallback{"", std::nullopt, 0}};
        out.push_back({"plOneShotMsg",
                       {0x0307,
                        join({msg.encode(), one_shot_list({{"Push", ref("DoorMarker", 0x0001, 7), 3}, {"", {}, 0}})}),
                        0x06},
                       cmd});
    }
    {
        const MsgFields msg{.receivers = {ref("DoorCamera", 0x0206, 8)}};
        // One real key and one null key take different numbers of bytes, so the decoder cannot
        // step over the pair by a fixed distance. Neither key is kept.
        Blob keys;
        tessaly::testing::put_ref(keys, ref("CamA", 0x0206, 9));
        tessaly::testing::put_ref(keys, std::nullopt);
        out.push_back({"plCameraMsg",
                       {0x020A, join({msg.encode(), bit_vector({1, 2}), fill(9, 0x09), keys.bytes(), fill(45, 0x45)}),
                        0x07},
                       decoded(0x020A, {uoid("DoorCamera", 0x0206, 8)}, 0x07)});
    }
    {
        const MsgFields msg{.receivers = {ref("DoorCollider", 0x003F, 10)}};
        ResponderCmd cmd = decoded(0x0254, {uoid("DoorCollider", 0x003F, 10)}, 0x08);
        // Comes from the first of two bit vectors. The second is longer, three words against one,
        // so it has to be skipped by its own stored length.
        cmd.enable_bits = 0x4;
        out.push_back({"plEnableMsg",
                       {0x0254, join({msg.encode(), bit_vector({0x4}), bit_vector({9, 9, 9})}), 0x08},
                       cmd});
    }
    {
        const MsgFields msg{.receivers = {ref("AvatarAnim", 0x00F1, 11)}};
        ResponderCmd cmd = decoded(0x0332, {uoid("AvatarAnim", 0x00F1, 11)}, 0x09);
        // The bit vector in front of the name is read but not kept, unlike in plAnimCmdMsg, so
        // anim_bits stays at its default here.
        cmd.anim_name = "DoorPush";
        out.push_back({"plAGCmdMsg",
                       {0x0332, join({msg.encode(), bit_vector({3}), fill(16, 0x16), Blob().safe("DoorPush").bytes()}),
                        0x09},
                       cmd});
    }
    {
        const MsgFields msg{.receivers = {ref("DoorRegion", 0x00A4, 12)}};
        // Five bytes follow the message and are passed over; the command keeps only the shared
        // fields.
        out.push_back({"plExcludeRegionMsg",
                       {0x0335, join({msg.encode(), fill(5, 0x05)}), 0x0A},
                       decoded(0x0335, {uoid("DoorRegion", 0x00A4, 12)}, 0x0A)});
    }
    {
        const MsgFields msg{.receivers = {ref("Avatar", 0x0001, 6)}};
        out.push_back({"plArmatureEffectStateMsg",
                       {0x0393, join({msg.encode(), fill(2, 0x02)}), 0x0B},
                       decoded(0x0393, {uoid("Avatar", 0x0001, 6)}, 0x0B)});
    }
    {
        const MsgFields msg{.receivers = {ref("Avatar", 0x0001, 6)}};
        // The key has a variable length because of its name, so it must be parsed even though the
        // result is dropped.
        Blob key;
        tessaly::testing::put_ref(key, ref("Elevator", 0x0001, 13));
        out.push_back({"plSubWorldMsg",
                       {0x03BF, join({msg.encode(), key.bytes()}), 0x0C},
                       decoded(0x03BF, {uoid("Avatar", 0x0001, 6)}, 0x0C)});
    }
    {
        const MsgFields msg{.receivers = {ref("DoorCollider", 0x003F, 10)}};
        out.push_back({"plSimSuppressMsg",
                       {0x0453, join({msg.encode(), fill(1, 0x01)}), 0x0D},
                       decoded(0x0453, {uoid("DoorCollider", 0x003F, 10)}, 0x0D)});
    }
    {
        // The smallest command: no receivers and nothing between the message and the trailing
        // byte.
        const MsgFields msg{.receivers = {}};
        out.push_back({"plResponderMsg", {0x0306, msg.encode(), 0x0E}, decoded(0x0306, {}, 0x0E)});
    }
    return out;
}

// A door that opens and closes: four states spread over every command class,
// the last one without commands.
struct Door {
    // What gets encoded. Tests change this copy, for example its preamble or self key, before
    // encoding.
    ResponderFields built;
    // What the parser should return for those states. It leaves out the pairs, which are stored
    // but not part of the result.
    std::vector<ResponderState> states;
};

Door door() {
    const std::vector<Command> all = every_command_class();
    Door d;
    d.built.self = kResponder;
    d.built.preamble = SynchedFields{.flags = 0x50, .first = {"mState"}, .second = {"mEnabled"}}.encode();
    d.built.flag_words = {0x2};
    // The current state 2 and last byte 0 differ from the values an early stop sets, 0 and 1, so a
    // decode that stopped too soon cannot pass for a complete one.
    d.built.cur_state = 2;
    d.built.enabled = 1;
    d.built.last_byte = 0;
    // State s takes the commands from splits[s] up to but not including splits[s + 1]: 5, 5, 4 and
    // 0 of them. The doubled 14 makes the last state empty, and the 14 has to follow the length of
    // the command table.
    const std::size_t splits[] = {0, 5, 10, 14, 14};
    for (std::size_t s = 0; s + 1 < std::size(splits); ++s) {
        // Both bytes depend on the state index, so states in the wrong order are noticed: state 0
        // has 1 and 0x10, state 3 has 4 and 0x13.
        StateFields state{.byte_1 = static_cast<std::uint8_t>(s + 1), .byte_2 = static_cast<std::uint8_t>(0x10 + s)};
        ResponderState expected{state.byte_1, state.byte_2, {}};
        for (std::size_t c = splits[s]; c < splits[s + 1]; ++c) {
            state.commands.push_back(all[c].stored);
            expected.commands.push_back(all[c].decoded);
        }
        // Each state gets one pair after its commands. If it were not consumed, the next state
        // would start at the wrong byte.
        state.pairs = {{static_cast<std::uint8_t>(s), 0}};
        d.built.states.push_back(state);
        d.states.push_back(expected);
    }
    return d;
}

class LogRecords final : public log::Sink {
public:
    bool enabled(log::Level, std::string_view) override { return true; }
    void write(log::Level level, std::string_view target, std::string_view message) override {
        // Separates the decoder's own debug lines from everything else, so that tests can compare
        // debug exactly without being disturbed by other messages.
        if (level == log::Level::Debug && target == kTarget) {
            debug.emplace_back(message);
        } else {
            other.emplace_back(message);
        }
    }
    std::vector<std::string> debug;
    std::vector<std::string> other;
};

class Responder : public ::testing::Test {
protected:
    // Each test gets its own records, but the sink pointer is global, so TearDown has to clear it
    // before this object goes away.
    void SetUp() override { log::set_sink(&records); }
    void TearDown() override { log::set_sink(nullptr); }
    LogRecords records;
};

TEST_F(Responder, DecodesEveryStateAndCommand) {
    const Door d = door();
    auto data = parse_responder(d.built.encode());
    ASSERT_TRUE(data) << data.error().message;
    // An optional compared with a plain value is unequal when empty, so this also covers a missing
    // self key.
    EXPECT_EQ(data->self_key, uoid("Door_Responder", 0x007C, 1));
    // Must be fatal: the loop below indexes the parsed states by the expected count.
    ASSERT_EQ(data->states.size(), 4u);
    for (std::size_t s = 0; s < d.states.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(data->states[s].state_byte_1, d.states[s].state_byte_1);
        EXPECT_EQ(data->states[s].state_byte_2, d.states[s].state_byte_2);
        ASSERT_EQ(data->states[s].commands.size(), d.states[s].commands.size());
        for (std::size_t c = 0; c < d.states[s].commands.size(); ++c) {
            EXPECT_TRUE(data->states[s].commands[c] == d.states[s].commands[c]) << "command " << c;
        }
    }
    EXPECT_EQ(data->cur_state, 2);
    EXPECT_TRUE(data->enabled);
    EXPECT_EQ(data->last_byte, 0);
    // An early stop logs a line, so an empty list confirms that the decode ran to the end.
    EXPECT_TRUE(records.debug.empty());
}

// Each class alone in one state, followed by a pair list and the final bytes
// 7, 0, 3 that show the command ended where it should.
TEST_F(Responder, EachCommandClassAlone) {
    for (const Command& c : every_command_class()) {
        SCOPED_TRACE(c.label);
        // All three final values are unlike the early-stop defaults 0, true and 1. A class that
        // the decoder gave up on would therefore fail here even if its command looked right.
        ResponderFields built{.states = {StateFields{.commands = {c.stored}, .pairs = {{1, 2}}}},
                              .cur_state = 7,
                              .enabled = 0,
                              .last_byte = 3};
        auto data = parse_responder(built.encode());
        ASSERT_TRUE(data) << data.error().message;
        ASSERT_EQ(data->states.size(), 1u);
        ASSERT_EQ(data->states[0].commands.size(), 1u);
        EXPECT_TRUE(data->states[0].commands[0] == c.decoded);
        EXPECT_EQ(data->cur_state, 7);
        EXPECT_FALSE(data->enabled);
        EXPECT_EQ(data->last_byte, 3);
    }
}

// The fields each class fills, as command_fields gives them; every field
// outside them keeps its default in the decoded command.
TEST_F(Responder, CommandFieldsNameWhatEachClassFills) {
    namespace prp = tessaly::prp;
    // Sorted by class number, while the command table has its own order, hence the search by
    // class_type below. A zero means that the class adds nothing to the shared fields.
    const std::pair<std::uint16_t, std::uint16_t> filled[] = {
        {0x0206, prp::kAnimNameField | prp::kAnimBitsField},
        {0x020A, 0},
        {0x024F, prp::kTimerValueField | prp::kTimerFloatField},
        {0x0254, prp::kEnableBitsField},
        {0x025A, prp::kSoundBitsField | prp::kSoundValueField},
        {0x02ED, prp::kNotifyReceiversField},
        {0x0302, 0},
        {0x0306, 0},
        {0x0307, prp::kCallbacksField},
        {0x0332, prp::kAnimNameField},
        {0x0335, 0},
        {0x0393, 0},
        {0x03BF, 0},
        {0x0453, 0},
    };
    const std::vector<Command> all = every_command_class();
    // Equal sizes plus a successful search for each number here mean that no command class is left
    // out.
    ASSERT_EQ(all.size(), std::size(filled));
    for (const auto& [class_type, fields] : filled) {
        SCOPED_TRACE(class_type);
        EXPECT_EQ(prp::command_fields(class_type), fields);
        const auto c = std::ranges::find(all, class_type, [](const Command& each) { return each.decoded.class_type; });
        ASSERT_NE(c, all.end());
        const ResponderCmd& cmd = c->decoded;
        // Tests for a subset, not equality: the mask may lack a field whose stored value happens
        // to equal its default, but it must never contain a foreign one.
        EXPECT_EQ(prp::changed_fields(cmd) & ~fields, 0) << "a field its class does not fill is set";
    }
    // Unlisted classes also give 0, so this result alone cannot tell them from a listed class
    // without fields, such as 0x0302.
    EXPECT_EQ(prp::command_fields(0x0000), 0);
    EXPECT_EQ(prp::command_fields(0x0207), 0);
}

// Each field that differs from its default is named in the mask; a float by its bits.
TEST(ResponderCommand, ChangedFieldsNameEveryFieldThatDiffers) {
    namespace prp = tessaly::prp;
    EXPECT_EQ(prp::changed_fields(ResponderCmd{}), 0);
    ResponderCmd cmd;
    cmd.receivers.emplace_back();
    cmd.trailing_byte = 1;
    EXPECT_EQ(prp::changed_fields(cmd), 0);  // every command has these
    cmd.notify_receivers.emplace_back();
    // An empty name still counts as set, because the default is no name at all.
    cmd.anim_name = "";
    // Zero is a change here, as the default is 0xFFFFFFFF.
    cmd.sound_value = 0;
    // Negative zero compares equal to the default 0.0f, and only its sign bit differs. A mask
    // built with == would miss it.
    cmd.timer_float = -0.0f;
    cmd.enable_bits = 2;
    EXPECT_EQ(prp::changed_fields(cmd), prp::kNotifyReceiversField | prp::kAnimNameField | prp::kSoundValueField |
                                            prp::kTimerFloatField | prp::kEnableBitsField);
    // Starts afresh with the other four fields, so the two halves together cover all nine bits and
    // a bit set by the wrong field shows up in one of them.
    cmd = ResponderCmd{};
    cmd.callbacks.emplace_back();
    cmd.anim_bits = 1;
    cmd.sound_bits = 1;
    cmd.timer_value = 0;
    EXPECT_EQ(prp::changed_fields(cmd),
              prp::kCallbacksField | prp::kAnimBitsField | prp::kSoundBitsField | prp::kTimerValueField);
}

TEST_F(Responder, ResponderMsgKeepsDefaults) {
    ResponderFields built{.states = {StateFields{.commands = {CmdFields{0x0306, MsgFields{}.encode(), 0}}}}};
    auto data = parse_responder(built.encode());
    ASSERT_TRUE(data) << data.error().message;
    const ResponderCmd& cmd = data->states.at(0).commands.at(0);
    // The default for both numeric values is 0xFFFFFFFF, which leaves a stored 0 distinguishable
    // from a value that was never filled.
    EXPECT_EQ(cmd.sound_value, 0xFFFFFFFFu);
    EXPECT_EQ(cmd.timer_value, 0xFFFFFFFFu);
    EXPECT_EQ(cmd.timer_float, 0.0f);
    EXPECT_EQ(cmd.anim_name, std::nullopt);
    EXPECT_EQ(cmd.anim_bits, 0u);
    EXPECT_EQ(cmd.sound_bits, 0u);
    EXPECT_EQ(cmd.enable_bits, 0u);
    EXPECT_TRUE(cmd.notify_receivers.empty());
    EXPECT_TRUE(cmd.callbacks.empty());
}

// Separates the stored byte from the expected flag, since more than one byte value means enabled.
struct FinalBytesCase {
    std::uint8_t cur_state, enabled, last_byte;
    bool expect_enabled;
};

TEST_F(Responder, NoStatesThenFinalBytes) {
    // Any nonzero byte counts as enabled: 2 and 255 as well as 1. The current state is not checked
    // against the state count, so 3 and even 255 are returned although there are no states.
    for (FinalBytesCase c : {FinalBytesCase{3, 0, 9, false}, FinalBytesCase{3, 2, 9, true},
                             FinalBytesCase{0, 1, 1, true}, FinalBytesCase{255, 255, 255, true}}) {
        SCOPED_TRACE(int{c.enabled});
        // The extra 0xEE after the last field must be ignored, not reported as an error.
        ResponderFields built{.cur_state = c.cur_state, .enabled = c.enabled, .last_byte = c.last_byte, .tail = {0xEE}};
        auto data = parse_responder(built.encode());
        ASSERT_TRUE(data) << data.error().message;
        EXPECT_TRUE(data->states.empty());
        EXPECT_EQ(data->cur_state, c.cur_state);
        EXPECT_EQ(data->enabled, c.expect_enabled);
        EXPECT_EQ(data->last_byte, c.last_byte);
    }
}

TEST_F(Responder, StateWithoutCommandsGoesToItsPairs) {
    // The first state has two pairs and the second none. The pairs 1, 2, 3 and 4 have to be
    // stepped over for the second state's bytes 6 and 7 to come out right.
    ResponderFields built{.states = {StateFields{.byte_1 = 4, .byte_2 = 5, .pairs = {{1, 2}, {3, 4}}},
                                     StateFields{.byte_1 = 6, .byte_2 = 7}},
                          .cur_state = 1,
                          .enabled = 1,
                          .last_byte = 0};
    auto data = parse_responder(built.encode());
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(data->states, (std::vector<ResponderState>{{4, 5, {}}, {6, 7, {}}}));
    EXPECT_EQ(data->cur_state, 1);
}

// An unlisted class stops the decode: the state read so far is kept, nothing
// after it is read, and the final fields take the stop's defaults.
TEST_F(Responder, UnlistedClassStopsEarly) {
    for (std::uint16_t unlisted : {std::uint16_t{0x0200}, std::uint16_t{0x0000}, std::uint16_t{0xFFFF}}) {
        SCOPED_TRACE(unlisted);
        records.debug.clear();
        // The 40 bytes of 0xFF stand for a body of unknown length. Nothing can be read past such a
        // command, because its end is not known.
        const CmdFields stop{unlisted, fill(40, 0xFF), 0};
        // Entry 3 is the timer command. It appears before and after the unlisted one, and only the
        // first may survive.
        const Command kept = every_command_class()[3];
        ResponderFields built{.states = {StateFields{.byte_1 = 9, .commands = {kept.stored, stop, kept.stored}},
                                         StateFields{}, StateFields{}},
                              .cur_state = 3,
                              .enabled = 0,
                              .last_byte = 9};
        auto data = parse_responder(built.encode());
        ASSERT_TRUE(data) << data.error().message;
        ASSERT_EQ(data->states.size(), 1u);
        EXPECT_EQ(data->states[0].state_byte_1, 9);
        ASSERT_EQ(data->states[0].commands.size(), 1u);
        EXPECT_TRUE(data->states[0].commands[0] == kept.decoded);
        // The stored 3, 0 and 9 are never reached, so the result shows the defaults 0, true and 1.
        EXPECT_EQ(data->cur_state, 0);
        EXPECT_TRUE(data->enabled);
        EXPECT_EQ(data->last_byte, 1);
        char expected[64];
        // The class is printed with four uppercase hex digits, so class 0 reads 0x0000. The text
        // takes 38 characters and fits the buffer.
        std::snprintf(expected, sizeof expected, "Unknown responder command class 0x%04X", unsigned{unlisted});
        EXPECT_EQ(records.debug, std::vector<std::string>{expected});
    }
}

TEST_F(Responder, UnlistedFirstCommandOfThreeStates) {
    ResponderFields built{.states = {StateFields{.commands = {CmdFields{0x0200, {}, 0}}}, StateFields{}, StateFields{}},
                          .cur_state = 2,
                          .enabled = 0,
                          .last_byte = 0};
    auto data = parse_responder(built.encode());
    ASSERT_TRUE(data) << data.error().message;
    // The state in progress is kept even when its very first command stops the decode, whereas the
    // two states behind it are not.
    EXPECT_EQ(data->states, std::vector<ResponderState>{ResponderState{}});
    EXPECT_EQ(data->cur_state, 0);
    EXPECT_TRUE(data->enabled);
    EXPECT_EQ(records.debug, std::vector<std::string>{"Unknown responder command class 0x0200"});
}

// An event type without a known body ends the list right after the type; the
// next byte is the command's trailing byte.
TEST_F(Responder, UnknownEventTypeEndsTheEventList) {
    // Values below, between and above the known types 1, 2, 3, 7, 8 and 9, with both signs.
    for (std::int32_t event_type : {0, 4, 5, 6, 10, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(event_type);
        // The list announces three events but stores one complete event and a bare type code. The
        // third is absent, so a decoder that kept counting would eat into the trailing byte.
        const ByteVec events = Blob().u32(3).u32(1).fill(2, 0).u32(static_cast<std::uint32_t>(event_type)).bytes();
        const ByteVec message = join({MsgFields{}.encode(), fill(12, 0), events});
        ResponderFields built{.states = {StateFields{.commands = {CmdFields{0x02ED, message, 0xAB}},
                                                     .pairs = {{5, 6}}}},
                              .cur_state = 4,
                              .enabled = 1,
                              .last_byte = 0};
        auto data = parse_responder(built.encode());
        ASSERT_TRUE(data) << data.error().message;
        ASSERT_EQ(data->states.size(), 1u);
        // 0xAB directly follows the unknown type, which pins down where the list ended.
        EXPECT_EQ(data->states[0].commands.at(0).trailing_byte, 0xAB);
        EXPECT_EQ(data->cur_state, 4);
        // Unlike an unlisted command class, this ends only the event list: the pairs and final
        // bytes are still read, and nothing is logged.
        EXPECT_TRUE(records.debug.empty());
    }
}

// Every cut of the door gives the error or the early stop that the stored
// part holding the cut calls for.
TEST_F(Responder, TruncationSweep) {
    const Door d = door();
    // The layout records which part of the encoding each byte belongs to, so the expected outcome
    // comes from the builder and not from the parser under test.
    const auto [bytes, layout] = d.built.encode_with_layout();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        records.debug.clear();
        auto data = parse_responder(std::span(bytes).first(n));
        const auto outcome = layout.cut_at(n);
        ASSERT_TRUE(outcome);
        // A cut outside the commands is a plain error. A cut inside a command takes the early stop
        // instead, which counts as success with partial data.
        if (!outcome->stops) {
            ASSERT_FALSE(data);
            EXPECT_EQ(data.error().message, kEnd);
            continue;
        }
        ASSERT_TRUE(data) << data.error().message;
        ASSERT_EQ(data->states.size(), outcome->states);
        // The last state is the one that was cut; it holds only the commands completed before the
        // cut.
        EXPECT_EQ(data->states.back().commands.size(), outcome->commands);
        // Leaves out the last state, which may lack commands; the states before it must be whole.
        for (std::size_t s = 0; s + 1 < outcome->states; ++s) EXPECT_EQ(data->states[s], d.states[s]);
        EXPECT_EQ(data->cur_state, 0);
        EXPECT_TRUE(data->enabled);
        EXPECT_EQ(data->last_byte, 1);
        EXPECT_EQ(records.debug, std::vector<std::string>{"Responder cmd parse error: failed to fill whole buffer"});
    }
    EXPECT_TRUE(parse_responder(bytes));
}

// The summary the view reads agrees with the record: on success, on the early
// stop, on the error, and in what it logs; here for the door, each command
// class alone and every cut of the door.
TEST_F(Responder, SummaryAgreesWithTheRecord) {
    // Failed assertions that are fatal only leave this lambda, so a sweep carries on with its next
    // input.
    const auto agree = [&](std::span<const std::uint8_t> bytes) {
        records.debug.clear();
        auto data = parse_responder(bytes);
        const std::vector<std::string> record_logs = records.debug;
        // Cleared between the two parses, or the summary's lines would pile up on top of the
        // record's and the comparison would fail.
        records.debug.clear();
        auto summary = tessaly::prp::parse_responder_summary(bytes);
        EXPECT_EQ(records.debug, record_logs);
        ASSERT_EQ(summary.has_value(), data.has_value());
        if (!data) {
            EXPECT_EQ(summary.error().message, data.error().message);
            // The position is part of the agreement, so both parsers must read the fields in the
            // same steps up to the error.
            EXPECT_EQ(summary.error().offset, data.error().offset);
            return;
        }
        // A null self key has no name, and the summary gives an empty string for it.
        EXPECT_EQ(summary->name, data->self_key ? data->self_key->name : std::string());
        EXPECT_EQ(summary->state_count, data->states.size());
        EXPECT_EQ(summary->cur_state, data->cur_state);
        EXPECT_EQ(summary->enabled, data->enabled);
        EXPECT_EQ(summary->last_byte, data->last_byte);
    };
    const ByteVec whole = door().built.encode();
    agree(whole);
    // Agreement alone would also hold if both parsers were wrong in the same way, so the door is
    // checked against fixed values too.
    auto summary = tessaly::prp::parse_responder_summary(whole);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->name, "Door_Responder");
    EXPECT_EQ(summary->state_count, 4u);
    EXPECT_EQ(summary->cur_state, 2);
    EXPECT_EQ(summary->last_byte, 0);
    for (const Command& c : every_command_class()) {
        SCOPED_TRACE(c.label);
        ResponderFields built{.states = {StateFields{.commands = {c.stored}, .pairs = {{1, 2}}}},
                              .cur_state = 7,
                              .enabled = 0,
                              .last_byte = 3};
        agree(built.encode());
    }
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        agree(std::span(whole).first(n));
    }
}

// The preamble is passed over as stored: lists on bits 0x10 and 0x40, none on 0x20.
TEST_F(Responder, SkipsThePreambleAsStored) {
    const SynchedFields preambles[] = {
        {.flags = 0x10, .first = {"a", "bc"}},
        {.flags = 0x40, .second = {"x"}},
        {.flags = 0x20},
        {.flags = 0x30, .first = {"a"}},
        {.flags = 0x60, .second = {"y", "z"}},
        {.flags = 0x70, .first = {"a"}, .second = {"b"}},
    };
    for (const SynchedFields& preamble : preambles) {
        SCOPED_TRACE(preamble.flags);
        // A fresh door for each preamble; only that part changes, so the expected states stay
        // valid.
        Door d = door();
        d.built.preamble = preamble.encode();
        auto data = parse_responder(d.built.encode());
        ASSERT_TRUE(data) << data.error().message;
        EXPECT_EQ(data->states, d.states);
        EXPECT_EQ(data->cur_state, 2);
        EXPECT_TRUE(records.debug.empty());
    }
}

struct FailureCase {
    const char* label;
    ByteVec bytes;
};

TEST_F(Responder, FailuresBeforeTheStates) {
    // The cases follow the stored order: 16-bit prefix, self key, preamble, flag words, state
    // count. In the preamble case flag 0x10 announces a list whose count is 1 but whose string is
    // missing. The last two promise states without storing them, which is still an error since no
    // command has begun.
    const FailureCase cases[] = {
        {"empty", {}},
        {"one byte", {0x7C}},
        {"no self key", {0x7C, 0x00}},
        {"cut self key", {0x7C, 0x00, 0x01, 0x00}},
        {"cut preamble", Blob().u16(0x7C).u8(0).u32(0x10).u16(1).bytes()},
        {"bit vector longer than the data", Blob().u16(0x7C).u8(0).u32(0).u32(0xFFFFFFFF).bytes()},
        {"no state count", Blob().u16(0x7C).u8(0).u32(0).u32(0).bytes()},
        {"255 states, no bytes for them", Blob().u16(0x7C).u8(0).u32(0).u32(0).u8(255).bytes()},
        {"state count 1, then nothing", Blob().u16(0x7C).u8(0).u32(0).u32(0).u8(1).bytes()},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto data = parse_responder(c.bytes);
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().message, kEnd);
    }
    // None of these may take the early stop, which would have left a debug line.
    EXPECT_TRUE(records.debug.empty());
}

TEST_F(Responder, PrefixIsNotTested) {
    Door d = door();
    // Replaces the builder's usual prefix with another value; the decode must go on as before and
    // still find all four states.
    d.built.prefix = 0x8000;
    d.built.self = std::nullopt;
    auto data = parse_responder(d.built.encode());
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(data->self_key, std::nullopt);
    EXPECT_EQ(data->states.size(), 4u);
}

// Runs without the fixture, so no sink is installed while the decoder takes the path that logs.
// The stop must still return the one state it had begun.
TEST(ResponderWithoutSink, StopsQuietly) {
    ResponderFields built{.states = {StateFields{.commands = {CmdFields{0x0200, {}, 0}}}}};
    auto data = parse_responder(built.encode());
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(data->states.size(), 1u);
}

}  // namespace
