// Any bytes decode to a Python file modifier record or an error, and the
// summary reader agrees with it on success, on what it keeps and on the error; every
// parameter has both texts, and a float's display text reads back as the
// stored float.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

#include "fuzz_support.hpp"
#include "resource/prp/objects/python_file_mod.hpp"
#include "util/float_text.hpp"

namespace {

using tessaly::fuzz::check;

// The number must use up the whole text: "1.5x" stops at the x and fails. Comparing bits also
// tells -0 from 0, which == would not.
bool reads_back(const std::string& text, float value) {
    float parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    return ec == std::errc{} && end == text.data() + text.size() &&
           std::bit_cast<std::uint32_t>(parsed) == std::bit_cast<std::uint32_t>(value);
}

void check_float(float value) {
    // A text does not carry the payload bits of a NaN, so a bitwise round trip cannot be asked of
    // it; infinities are left out as well.
    if (std::isnan(value) || std::isinf(value)) return;
    const std::string shown = tessaly::text::shortest(value);
    // Even very large or very small values must be written out in plain digits here; the debug
    // form below is free to use an exponent.
    check(shown.find('e') == std::string::npos, "exponent in the display form");
    check(reads_back(shown, value), "display form does not read back");
    check(reads_back(tessaly::text::debug(value), value), "debug form does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto record = tessaly::prp::parse_python_file_mod(bytes);
    auto summary = tessaly::prp::parse_python_file_mod_summary(bytes);
    // From here on the record's success stands for both readers, so the branch below can take both
    // errors and the code after it can read both results.
    check(summary.has_value() == record.has_value(), "record and summary readers disagree on success");
    if (!record) {
        tessaly::fuzz::check_decode_error(record.error());
        check(summary.error().message == record.error().message && summary.error().offset == record.error().offset,
              "record and summary readers fail differently");
        return 0;
    }
    check(summary->name == tessaly::name_or_empty(record->self_key), "summary: different names");
    check(summary->python_file == record->python_file, "summary: different files");
    check(summary->param_count == record->params.size(), "summary: different parameter counts");
    // The quiet mode is held only to success and the same number of parameters; their values are
    // not compared.
    auto quiet = tessaly::prp::parse_python_file_mod(bytes, tessaly::prp::UnknownParams::Quiet);
    check(quiet && quiet->params.size() == record->params.size(), "the quiet record differs");
    // Each parameter takes at least 8 stored bytes, so 3 parameters cannot come from 23 bytes: 3 *
    // 8 = 24.
    check(record->params.size() * 8 <= size, "more parameters than the bytes can hold");
    check(record->receivers.size() <= size, "more receivers than the bytes can hold");
    for (const auto& param : record->params) {
        // The debug text must have content, whereas the display text only has to be produced and
        // may be empty.
        check(!tessaly::prp::debug_text(param.value).empty(), "empty debug text");
        (void)tessaly::prp::display_text(param.value);
        // Parameters of other kinds give a null pointer here and skip the round trip.
        if (const float* value = std::get_if<float>(&param.value)) check_float(*value);
    }
    return 0;
}
