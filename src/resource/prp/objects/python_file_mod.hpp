#pragma once
// plPythonFileMod: a script file name, receiver keys and typed parameters
// for the script, with the two texts each parameter value is shown by.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/uoid.hpp"
#include "io/reader.hpp"

namespace tessaly::prp {

struct NoParamValue {
    friend bool operator==(NoParamValue, NoParamValue) = default;
};

// Alternatives in the order Int, Float, Bool, String, Key, None; a Key
// without a value stands for a stored null reference.
using PythonParamValue = std::variant<std::int32_t, float, bool, std::string, std::optional<Uoid>, NoParamValue>;

struct PythonParam {
    std::uint32_t id = 0;
    std::uint32_t type_code = 0;
    PythonParamValue value;
};

struct PythonFileModRecord {
    std::optional<Uoid> self_key;
    std::string python_file;
    std::vector<std::optional<Uoid>> receivers;  // in stored order, null references as nullopt
    std::vector<PythonParam> params;
};

// What a view of a Python file modifier shows before its receivers or
// parameters are asked for, read from the same bytes as PythonFileModRecord
// with the same checks and warnings: it succeeds, and fails with the same
// error, exactly when parse_python_file_mod does. The receivers and the
// parameters are stepped over.
struct PythonFileModSummary {
    std::string name;  // empty for a null self key
    std::string python_file;
    std::uint32_t param_count = 0;
};

// Whether a parameter of an unknown type is logged as a warning.
enum class UnknownParams { Warn, Quiet };

// Take an object's whole bytes, class prefix included. A view reads the
// record again with UnknownParams::Quiet, having warned when it read the summary.
Result<PythonFileModRecord> parse_python_file_mod(io::Bytes object, UnknownParams unknown = UnknownParams::Warn);
Result<PythonFileModSummary> parse_python_file_mod_summary(io::Bytes object,
                                                           UnknownParams unknown = UnknownParams::Warn);

// Whether a parameter of `type_code` stores a key reference as its value.
bool is_key_param(std::int32_t type_code);
// Steps over the value of a parameter of `type_code` with the bytes, checks and (unless quiet) warnings of
// reading it.
Status skip_param_value(io::Reader& in, std::int32_t type_code, UnknownParams unknown);

// The value as a script author reads it: 3, 0.5, true, the text, a key's name.
std::string display_text(const PythonParamValue& value);
// The value with its kind: Int(3), Float(0.5), String("..."), Key(Some(Uoid(...))).
std::string debug_text(const PythonParamValue& value);

}  // namespace tessaly::prp
