/*
 * Checks the decoding of a script component that carries a file name, receiver keys and typed
 * parameters, both as a full record and as a short summary. Field structs are encoded to bytes,
 * parsed, and compared with expected values. One table of parameters feeds both the encoded script
 * and the expected texts, so its order ties the builder to the assertions. The fixture routes log
 * output into a list, which lets tests check warnings as well as results. Truncated and oversized
 * input must end in an ordinary error, and the summary is held to the same outcome as the record.
 */
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "logic_builder.hpp"
#include "resource/prp/objects/python_file_mod.hpp"
#include "util/log.hpp"

namespace {

namespace log = tessaly::log;
using tessaly::Uoid;
using tessaly::prp::NoParamValue;
using tessaly::prp::parse_python_file_mod;
using tessaly::prp::parse_python_file_mod_summary;
using tessaly::prp::PythonFileModRecord;
using tessaly::prp::PythonParamValue;
using tessaly::prp::UnknownParams;
using tessaly::testing::Blob;
using tessaly::testing::ByteVec;
using tessaly::testing::KeyRef;
using tessaly::testing::OptRef;
using tessaly::testing::param_key;
using tessaly::testing::param_string;
using tessaly::testing::param_word;
using tessaly::testing::ParamFields;
using tessaly::testing::PythonFileModFields;
using tessaly::testing::SynchedFields;

// Compared as an exact string, so rewording the reader's end-of-data error breaks the truncation
// and oversized-count tests.
constexpr const char* kEnd = "failed to fill whole buffer";

// Only three fields are set; the location stays at the builder's default, which the expected debug
// text in key_case shows as S:0x10021.
KeyRef ref(const std::string& name, std::uint16_t class_type, std::uint32_t object_id) {
    return KeyRef{.name = name, .class_type = class_type, .object_id = object_id};
}

// One parameter as stored and the two texts it is shown by.
struct ParamCase {
    ParamFields stored;
    std::string display;
    std::string debug;
};

// Derives id, name and object id from the code so that no two keys look alike: code 5 gives id 5,
// name "Key5" and object id 205. The debug text is put together by hand here, independently of
// debug_text.
ParamCase key_case(std::int32_t code) {
    const std::string name = "Key" + std::to_string(code);
    const auto object_id = static_cast<std::uint32_t>(code) + 200;
    return {{static_cast<std::uint32_t>(code), code, param_key(ref(name, 0x0001, object_id))},
            name,
            "Key(Some(Uoid(S:0x10021 F:0x0 T:0x0001 I:" + std::to_string(object_id) + " N:\"" + name + "\" C:[0,0])))"};
}

// Every type code the format knows, and three it does not.
std::vector<ParamCase> every_type_code() {
    // Positions matter: ValuesByVariant picks entries 0, 1, 2, 4 and 5 by index, so new entries
    // belong after these. The word 0xFFFFFFFF must come back as the signed value -1. Ids 100 to
    // 102 differ from their type codes, so a mix-up of the two fields would show.
    std::vector<ParamCase> out = {
        {{1, 1, param_word(0xFFFFFFFF)}, "-1", "Int(-1)"},
        {{2, 2, param_word(std::bit_cast<std::uint32_t>(1.0f))}, "1", "Float(1.0)"},
        {{3, 3, param_word(2)}, "true", "Bool(true)"},
        {{4, 4, param_string("Door \"A\"")}, "Door \"A\"", "String(\"Door \\\"A\\\"\")"},
        {{13, 13, param_string("xDoorHelper", 0x7F)}, "xDoorHelper", "String(\"xDoorHelper\")"},
        {{24, 24, {}}, "None", "None"},
        {{100, 0, {}}, "None", "None"},
        {{101, -1, {}}, "None", "None"},
        {{102, 25, {}}, "None", "None"},
    };
    // Codes 5 to 23 hold keys, except 13, which is a string and already listed above. That adds 18
    // entries to the first 9.
    for (std::int32_t code = 5; code <= 23; ++code) {
        if (code != 13) out.push_back(key_case(code));
    }
    // The null key must stay last because ValuesByVariant reads it through params.back(). It
    // reuses type code 14 under a new id, 30, and brings the table to 28 entries.
    out.push_back({{30, 14, param_key(std::nullopt)}, "None", "Key(None)"});
    return out;
}

// The door's script: its file, three receivers of which one is null, and one
// parameter of every type code.
PythonFileModFields door_script() {
    PythonFileModFields built;
    built.self = ref("Door_Python", 0x00A2, 1);
    // Flags 0x50 combine bits 0x10 and 0x40, so both string lists are stored and have to be passed
    // over before the flag words.
    built.preamble = SynchedFields{.flags = 0x50, .first = {"a"}, .second = {"b"}}.encode();
    built.flag_words = {0x1, 0x0};
    built.python_file = "xDoor";
    // The null receiver sits in the middle, so dropping it instead of keeping an empty slot would
    // move Door_Region to the wrong index.
    built.receivers = {ref("Door_Responder", 0x007C, 2), std::nullopt, ref("Door_Region", 0x00A4, 3)};
    for (const ParamCase& c : every_type_code()) built.params.push_back(c.stored);
    return built;
}

// Keeps each log call as one line of text, "level target message", so that a whole run can be
// compared with a list of strings. The views are copied into a string because they need not
// outlive the call.
class LogRecords final : public log::Sink {
public:
    // Accepts every level and target, so an unexpected message of another kind also lands in
    // records and fails the exact comparisons.
    bool enabled(log::Level, std::string_view) override { return true; }
    void write(log::Level level, std::string_view target, std::string_view message) override {
        records.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(target) + " " +
                          std::string(message));
    }
    std::vector<std::string> records;
};

// The log sink is global state and points at a member of the fixture. TearDown must therefore
// unset it before the fixture is destroyed, or later logging would write through a dangling
// pointer.
class PythonFileMod : public ::testing::Test {
protected:
    void SetUp() override { log::set_sink(&sink); }
    void TearDown() override { log::set_sink(nullptr); }
    LogRecords sink;
};

TEST_F(PythonFileMod, DecodesTheDoorScript) {
    auto data = parse_python_file_mod(door_script().encode());
    // Stops the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(data) << data.error().message;
    ASSERT_TRUE(data->self_key);
    EXPECT_EQ(data->self_key->name, "Door_Python");
    EXPECT_EQ(data->python_file, "xDoor");
    ASSERT_EQ(data->receivers.size(), 3u);
    ASSERT_TRUE(data->receivers[0]);
    EXPECT_EQ(data->receivers[0]->name, "Door_Responder");
    EXPECT_FALSE(data->receivers[1]);
    ASSERT_TRUE(data->receivers[2]);
    EXPECT_EQ(data->receivers[2]->name, "Door_Region");
    EXPECT_EQ(data->receivers[2]->class_type, 0x00A4);
    const std::vector<ParamCase> cases = every_type_code();
    ASSERT_EQ(data->params.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].debug);
        EXPECT_EQ(data->params[i].id, cases[i].stored.id);
        // The code is stored signed but reported unsigned, so the stored -1 is expected as
        // 0xFFFFFFFF.
        EXPECT_EQ(data->params[i].type_code, static_cast<std::uint32_t>(cases[i].stored.type_code));
        EXPECT_EQ(display_text(data->params[i].value), cases[i].display);
        EXPECT_EQ(debug_text(data->params[i].value), cases[i].debug);
    }
    const std::string target = " tessaly::resource::prp ";
    // Exactly three warnings, in stored order, with the code printed signed. Type 24 also yields
    // None but is a known code, so it must not appear here.
    EXPECT_EQ(sink.records, (std::vector<std::string>{"2" + target + "Unknown plPythonParameter type 0",
                                                      "2" + target + "Unknown plPythonParameter type -1",
                                                      "2" + target + "Unknown plPythonParameter type 25"}));
}

// The summary warns as the record does; the record read again quietly warns of nothing.
TEST_F(PythonFileMod, SummaryWarnsAndTheQuietRecordDoesNot) {
    const ByteVec bytes = door_script().encode();
    auto summary = parse_python_file_mod_summary(bytes);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->name, "Door_Python");
    EXPECT_EQ(summary->python_file, "xDoor");
    EXPECT_EQ(summary->param_count, every_type_code().size());
    // Copied before the sink is cleared, as it is the yardstick for the record's warnings below.
    const std::vector<std::string> warned = sink.records;
    EXPECT_EQ(warned.size(), 3u);
    sink.records.clear();
    auto loud = parse_python_file_mod(bytes);
    ASSERT_TRUE(loud) << loud.error().message;
    EXPECT_EQ(sink.records, warned);
    sink.records.clear();
    auto quiet = parse_python_file_mod(bytes, UnknownParams::Quiet);
    ASSERT_TRUE(quiet) << quiet.error().message;
    EXPECT_TRUE(sink.records.empty());
    ASSERT_EQ(quiet->params.size(), loud->params.size());
    // Quiet mode may change only the logging: the values, including None for the unknown codes,
    // have to match those of the loud parse.
    for (std::size_t i = 0; i < loud->params.size(); ++i) EXPECT_EQ(quiet->params[i].value, loud->params[i].value);
}

// The summary succeeds, and fails with the same error, exactly when the record does.
TEST_F(PythonFileMod, SummaryFailsWhereTheRecordFails) {
    PythonFileModFields built = door_script();
    // Without a self key the summary has no name to give, which the check for an empty name after
    // the loop relies on.
    built.self = std::nullopt;
    // Ends the data with a string value, so the last cuts fall inside its text. The count 6 is the
    // five letters of "hello" plus the final byte.
    built.params.push_back(ParamFields{30, 4, Blob().u32(6).raw("hello").u8(0).bytes()});
    const ByteVec full = built.encode();
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        auto record = parse_python_file_mod(std::span(full).first(n));
        auto summary = parse_python_file_mod_summary(std::span(full).first(n));
        ASSERT_FALSE(record);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().message, record.error().message);
        // The offset is compared too: both parsers have to give up at the same position, not just
        // with the same message.
        EXPECT_EQ(summary.error().offset, record.error().offset);
    }
    auto summary = parse_python_file_mod_summary(full);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->name, "");
    // The 28 entries of the table plus the string added above make 29.
    EXPECT_EQ(summary->param_count, every_type_code().size() + 1);
}

// Compares the variant alternatives themselves, which text cannot always tell apart: a null key
// and a missing value both display as "None". Naming the type with in_place_type fixes the
// alternative, so no implicit conversion can choose another one.
TEST_F(PythonFileMod, ValuesByVariant) {
    auto data = parse_python_file_mod(door_script().encode());
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(data->params[0].value, PythonParamValue(std::in_place_type<std::int32_t>, -1));
    EXPECT_EQ(data->params[1].value, PythonParamValue(std::in_place_type<float>, 1.0f));
    EXPECT_EQ(data->params[2].value, PythonParamValue(std::in_place_type<bool>, true));
    EXPECT_EQ(data->params[4].value, PythonParamValue(std::in_place_type<std::string>, "xDoorHelper"));
    // Entry 5 is type code 24, a known code without a value. It must hold NoParamValue, while the
    // last entry holds an empty key.
    EXPECT_EQ(data->params[5].value, PythonParamValue(std::in_place_type<NoParamValue>));
    EXPECT_EQ(data->params.back().value, PythonParamValue(std::in_place_type<std::optional<Uoid>>, std::nullopt));
}

struct StringCase {
    const char* label;
    ByteVec stored;  // the count and the bytes after the type code
    std::string text;
};

// A stored count covers the text and one last byte that is never looked at.
TEST_F(PythonFileMod, StringValues) {
    // Count 1 consumes 0x41 yet yields no text, because that byte is the last one. The embedded
    // zero needs an explicit length of 3, or the literal would end after "a". In the UTF-8 case
    // 0xC3 opens a two-byte sequence that the text does not finish, so it becomes the replacement
    // character EF BF BD.
    const StringCase cases[] = {
        {"count 0", Blob().u32(0).bytes(), ""},
        {"count 1", Blob().u32(1).u8(0x41).bytes(), ""},
        {"hello and any last byte", Blob().u32(6).raw("hello").u8(0xFF).bytes(), "hello"},
        {"embedded zero", Blob().u32(4).raw(std::string_view("a\0b", 3)).u8(0).bytes(), std::string("a\0b", 3)},
        {"invalid UTF-8", Blob().u32(3).u8(0x41).u8(0xC3).u8(0).bytes(), "A\xEF\xBF\xBD"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The integer parameter behind the string is a position check: if the string took one byte
        // too many or too few, the value 5 would not come out.
        PythonFileModFields built{.params = {ParamFields{7, 4, c.stored}, ParamFields{8, 1, param_word(5)}}};
        auto data = parse_python_file_mod(built.encode());
        ASSERT_TRUE(data) << data.error().message;
        ASSERT_EQ(data->params.size(), 2u);
        EXPECT_EQ(data->params[0].value, PythonParamValue(std::in_place_type<std::string>, c.text));
        EXPECT_EQ(display_text(data->params[1].value), "5");
    }
}

// An unknown type code reads nothing for its value: the next id follows it.
TEST_F(PythonFileMod, UnknownTypeCodeReadsNothing) {
    // The smallest 32-bit value covers the sign handling at its limit: it is reported unsigned in
    // the record but logged as -2147483648.
    for (std::int32_t code : {0, -1, 25, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(code);
        // The sink lives for the whole test, so without this the second code would also see the
        // first one's warning.
        sink.records.clear();
        PythonFileModFields built{.params = {ParamFields{1, code, {}}, ParamFields{2, 3, param_word(0)}}};
        auto data = parse_python_file_mod(built.encode());
        ASSERT_TRUE(data) << data.error().message;
        ASSERT_EQ(data->params.size(), 2u);
        EXPECT_EQ(data->params[0].type_code, static_cast<std::uint32_t>(code));
        EXPECT_EQ(debug_text(data->params[0].value), "None");
        EXPECT_EQ(data->params[1].id, 2u);
        EXPECT_EQ(debug_text(data->params[1].value), "Bool(false)");
        EXPECT_EQ(sink.records, std::vector<std::string>{"2 tessaly::resource::prp Unknown plPythonParameter type " +
                                                         std::to_string(code)});
    }
}

// A null self key is a valid state and decodes to an empty optional. The three bytes behind the
// last parameter are left over and must not cause an error.
TEST_F(PythonFileMod, NullSelfKeyAndTrailingBytes) {
    PythonFileModFields built = door_script();
    built.self = std::nullopt;
    built.tail = {1, 2, 3};
    auto data = parse_python_file_mod(built.encode());
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(data->self_key, std::nullopt);
    EXPECT_EQ(data->params.size(), every_type_code().size());
}

// Every stored byte of the door script is needed: each shorter prefix fails.
TEST_F(PythonFileMod, EveryTruncationFails) {
    const ByteVec bytes = door_script().encode();
    // The loop stops one short of the full size, since the complete data parses.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto data = parse_python_file_mod(std::span(bytes).first(n));
        ASSERT_FALSE(data) << n;
        EXPECT_EQ(data.error().message, kEnd) << n;
    }
}

// Places the count 0xFFFFFFFF in turn on the flag words, the receivers, the parameters and a
// string's length. The data ends soon after each, and the expected result is the plain end-of-data
// error, so a count must not be trusted for an allocation before its items are read.
TEST_F(PythonFileMod, OversizedCountsEndInEndOfData) {
    // The shortest valid start: prefix, null self key, and preamble flags of zero, which bring no
    // lists.
    const auto head = [] { return Blob().u16(0xA2).u8(0).u32(0); };
    const ByteVec cases[] = {
        head().u32(0xFFFFFFFF).u32(0).bytes(),
        head().u32(0).u16(0xF000).u32(0xFFFFFFFF).u8(0).bytes(),
        head().u32(0).u16(0xF000).u32(0).u32(0xFFFFFFFF).u32(1).u32(24).bytes(),
        head().u32(0).u16(0xF000).u32(0).u32(1).u32(1).u32(4).u32(0xFFFFFFFF).raw("abc").bytes(),
    };
    for (const ByteVec& bytes : cases) {
        auto data = parse_python_file_mod(bytes);
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().message, kEnd);
        auto summary = parse_python_file_mod_summary(bytes);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().message, kEnd);
    }
}

TEST_F(PythonFileMod, SkipsThePreambleAsStored) {
    const SynchedFields preambles[] = {
        {.flags = 0x10, .first = {"a", "bc"}},
        {.flags = 0x40, .second = {"x"}},
        {.flags = 0x20},
        {.flags = 0x30, .first = {"a"}},
        {.flags = 0x60, .second = {"y", "z"}},
        {.flags = 0x70, .first = {"a"}, .second = {"b"}},
    };
    // The preamble's length depends on its flags. One wrong step over it would shift everything
    // behind it, so the file name and both counts serve as the check.
    for (const SynchedFields& preamble : preambles) {
        SCOPED_TRACE(preamble.flags);
        PythonFileModFields built = door_script();
        built.preamble = preamble.encode();
        auto data = parse_python_file_mod(built.encode());
        ASSERT_TRUE(data) << data.error().message;
        EXPECT_EQ(data->python_file, "xDoor");
        EXPECT_EQ(data->receivers.size(), 3u);
        EXPECT_EQ(data->params.size(), every_type_code().size());
    }
}

struct TextCase {
    PythonParamValue value;
    const char* display;
    const char* debug;
};

TEST(PythonFileModText, ValueTextsByVariant) {
    // The location is left unset, so the debug text below shows S:0x0 where keys from the builder
    // show S:0x10021.
    Uoid key;
    key.class_type = 0xA2;
    key.object_id = 7;
    key.name = "abc";
    // The smallest integer is written as -2147483647 - 1 because 2147483648 does not fit an int
    // before the minus applies. Display and debug differ on purpose for 1.5e-7, plain decimal
    // against exponent, and for the tab, raw against escaped.
    const TextCase cases[] = {
        {PythonParamValue(std::in_place_type<std::int32_t>, -2147483647 - 1), "-2147483648", "Int(-2147483648)"},
        {PythonParamValue(std::in_place_type<float>, 0.5f), "0.5", "Float(0.5)"},
        {PythonParamValue(std::in_place_type<float>, 1.5e-7f), "0.00000015", "Float(1.5e-7)"},
        {PythonParamValue(std::in_place_type<bool>, false), "false", "Bool(false)"},
        {PythonParamValue(std::in_place_type<std::string>, "tab\there"), "tab\there", "String(\"tab\\there\")"},
        {PythonParamValue(std::in_place_type<std::optional<Uoid>>, key), "abc",
         "Key(Some(Uoid(S:0x0 F:0x0 T:0x00a2 I:7 N:\"abc\" C:[0,0])))"},
        {PythonParamValue(std::in_place_type<std::optional<Uoid>>, std::nullopt), "None", "Key(None)"},
        {PythonParamValue(std::in_place_type<NoParamValue>), "None", "None"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(display_text(c.value), c.display);
        EXPECT_EQ(debug_text(c.value), c.debug);
    }
}

}  // namespace
