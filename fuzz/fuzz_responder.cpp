// Any bytes decode to a responder record or the end-of-data error. A record
// holds no more states or commands than single-byte counts allow, and a
// stopped decode carries the stop's defaults. The view's summary agrees with
// the record on success, the final bytes, the state count and the error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "resource/prp/objects/responder.hpp"

namespace {

using tessaly::fuzz::check;

// The fields a command's class does not fill keep their defaults.
void check_unfilled_defaults(const tessaly::prp::ResponderCmd& cmd) {
    namespace prp = tessaly::prp;
    check((prp::changed_fields(cmd) & ~prp::command_fields(cmd.class_type)) == 0, "an unfilled field set");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto record = tessaly::prp::parse_responder(bytes);
    auto summary = tessaly::prp::parse_responder_summary(bytes);
    check(summary.has_value() == record.has_value(), "record and summary disagree on success");
    if (record && summary) {
        check(summary->state_count == record->states.size(), "record and summary count different states");
        check(summary->cur_state == record->cur_state && summary->enabled == record->enabled &&
                  summary->last_byte == record->last_byte,
              "record and summary read different final bytes");
        check(summary->name == (record->self_key ? record->self_key->name : std::string()), "different names");
    } else if (!record && !summary) {
        check(summary.error().message == record.error().message && summary.error().offset == record.error().offset,
              "record and summary fail differently");
    }
    if (!record) {
        check(record.error().message == tessaly::kEndOfData, "unexpected error");
        tessaly::fuzz::check_decode_error(record.error());
        return 0;
    }
    check(size >= 2 + 1 + 4 + 4 + 1, "record from fewer bytes than the fixed fields");
    check(record->states.size() <= 255, "more states than a count byte holds");
    std::size_t commands = 0;
    for (const auto& state : record->states) {
        check(state.commands.size() <= 255, "more commands than a count byte holds");
        commands += state.commands.size();
        for (const auto& cmd : state.commands) check_unfilled_defaults(cmd);
    }
    // Each stored command takes at least its class id, a message start and its trailing byte.
    check(commands * 20 <= size, "more commands than the bytes can hold");
    return 0;
}
