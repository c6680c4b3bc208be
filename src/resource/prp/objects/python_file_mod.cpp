/*
 * Decodes a script's file name, its receiver keys and its typed parameters, either as a full
 * record or as a summary that steps over the lists. Parameters carry no length, so the type code
 * alone tells where the next one starts: kind_of sorts the code into a kind, and read_value and
 * skip_value must consume the same bytes for each kind. Both parsers walk the object in the same
 * order, so a change to one has to be made in the other. The visitors at the end turn a decoded
 * value into display or debug text.
 */
#include "resource/prp/objects/python_file_mod.hpp"

#include <algorithm>
#include <bit>

#include "core/class_prefix.hpp"
#include "core/synched_object.hpp"
#include "io/safe_string.hpp"
#include "util/compiler.hpp"
#include "util/float_text.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tessaly::prp {

namespace {

constexpr const char* kLogTarget = "tessaly::resource::prp";

// Lower bounds for reservations: a null key reference is one byte; a
// parameter has at least its id and type code.
constexpr std::uint64_t kMinKeyBytes = 1;
constexpr std::uint64_t kMinParamBytes = 8;
constexpr std::uint64_t kWordBytes = 4;

// Limits the reservation by the bytes left, because the count comes from the object: a count of
// four billion with 80 bytes left and 8 per entry reserves room for 10. The count still drives the
// caller's loop, which ends at the first failed read.
template <class T>
std::vector<T> reserved(std::uint32_t count, const io::Reader& in, std::uint64_t min_bytes) {
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.remaining() / min_bytes)));
    return out;
}

// A counted text whose last stored byte is a terminator, not looked at.
Result<std::string> read_param_string(io::Reader& in) {
    TRY(count, in.read_u32());
    // Without this return, size() - 1 below would wrap for an empty text.
    if (count == 0) return std::string();
    // The count includes the terminator, so a stored count of 4 covers three bytes of text.
    TRY(stored, in.take(count));
    return text::utf8_lossy(stored.first(stored.size() - 1));
}

// Kinds describe how a value is stored, not what it means to a script, which is why many type
// codes share one.
enum class StoredKind { Int, Float, Bool, String, Key, None, Unknown };

TESSALY_INLINE StoredKind kind_of(std::int32_t type_code) {
    if (type_code == 1) return StoredKind::Int;
    if (type_code == 2) return StoredKind::Float;
    if (type_code == 3) return StoredKind::Bool;
    if (type_code == 4 || type_code == 13) return StoredKind::String;
    // The key range has a gap at 13, which is a string: 12 and 14 are keys. Zero, negative codes
    // and codes above 24 end up as Unknown.
    if ((type_code >= 5 && type_code <= 12) || (type_code >= 14 && type_code <= 23)) return StoredKind::Key;
    if (type_code == 24) return StoredKind::None;
    return StoredKind::Unknown;
}

void warn_unknown(std::int32_t type_code) {
    log::warn(kLogTarget, [type_code] { return "Unknown plPythonParameter type " + std::to_string(type_code); });
}

// skip_param_value, inline in the summary's loop over the parameters.
TESSALY_INLINE Status skip_value(io::Reader& in, std::int32_t type_code, UnknownParams unknown) {
    // Has to mirror read_value byte for byte: one word for Int, Float and Bool, a count and that
    // many bytes for String, a key reference for Key, and nothing for None or Unknown. A
    // difference would put every later parameter at the wrong offset.
    switch (kind_of(type_code)) {
        case StoredKind::Int:
        case StoredKind::Float:
        case StoredKind::Bool: return in.skip(kWordBytes);
        case StoredKind::String: {
            TRY(count, in.read_u32());
            return in.skip(count);
        }
        case StoredKind::Key: return skip_key_reference(in);
        case StoredKind::Unknown:
            if (unknown == UnknownParams::Warn) warn_unknown(type_code);
            break;
        case StoredKind::None: break;
    }
    return {};
}

// Reads the value of `type_code` straight into `value`, which holds NoParamValue before.
Status read_value(io::Reader& in, std::int32_t type_code, PythonParamValue& value, UnknownParams unknown) {
    // None and Unknown leave the value as NoParamValue, so only the type code kept in the
    // parameter tells them apart.
    switch (kind_of(type_code)) {
        case StoredKind::Int: {
            TRY(v, in.read_i32());
            value.emplace<std::int32_t>(v);
            return {};
        }
        case StoredKind::Float: {
            TRY(v, in.read_f32());
            value.emplace<float>(v);
            return {};
        }
        case StoredKind::Bool: {
            TRY(v, in.read_u32());
            // Stored as a full word, and any nonzero one counts as true, so 2 reads as true.
            value.emplace<bool>(v != 0);
            return {};
        }
        case StoredKind::String: {
            TRY(v, read_param_string(in));
            value.emplace<std::string>(std::move(v));
            return {};
        }
        case StoredKind::Key: {
            // emplace makes an empty key and returns a reference to it, which is then filled in
            // place. If the read fails, the half-filled parameter goes away with the record, since
            // the parser returns the error instead.
            return read_key_uoid_into(in, value.emplace<std::optional<Uoid>>());
        }
        case StoredKind::Unknown:
            // Nothing is consumed: the next parameter starts right after the type code.
            if (unknown == UnknownParams::Warn) warn_unknown(type_code);
            break;
        case StoredKind::None: break;
    }
    return {};
}

// Reads a parameter in place, into the one the record keeps.
Status read_param(io::Reader& in, PythonParam& param, UnknownParams unknown) {
    TRY(id, in.read_u32());
    TRY(type_code, in.read_u32());
    param.id = id;
    param.type_code = type_code;
    // The record keeps the code unsigned while kind_of takes it signed: 0xFFFFFFFF is seen as -1,
    // is Unknown, and is logged as -1.
    return read_value(in, std::bit_cast<std::int32_t>(type_code), param.value, unknown);
}

// What both forms read after the preamble: the flag words, stepped over, and the file name.
Status read_python_file(io::Reader& in, std::string& python_file) {
    TRY(flag_words, in.read_u32());
    // kWordBytes is 64 bits wide, which keeps the product from wrapping: 0x40000000 flag words
    // would come to 0 bytes in 32-bit arithmetic.
    TRY_VOID(in.skip(kWordBytes * flag_words));
    return io::read_safe_string_into(in, python_file);
}

}  // namespace

// Uses the same classification as the readers, so the answer can't drift from what they take from
// the object.
bool is_key_param(std::int32_t type_code) { return kind_of(type_code) == StoredKind::Key; }

// Expects the cursor just past the type code and leaves it at the next parameter's id.
Status skip_param_value(io::Reader& in, std::int32_t type_code, UnknownParams unknown) {
    return skip_value(in, type_code, unknown);
}

Result<PythonFileModSummary> parse_python_file_mod_summary(io::Bytes object, UnknownParams unknown) {
    io::Reader in(object);
    PythonFileModSummary out;
    TRY_VOID(skip_class_prefix(in));
    TRY_VOID(read_key_name_into(in, out.name));
    TRY_VOID(skip_synched_object(in));
    TRY_VOID(read_python_file(in, out.python_file));
    TRY(receiver_count, in.read_u32());
    TRY_VOID(skip_key_references(in, receiver_count));
    TRY(param_count, in.read_u32());
    // The count is already known, but walking the parameters is what finds a malformed one and
    // logs unknown types, as the full parse would.
    for (std::uint32_t i = 0; i < param_count; ++i) {
        TRY_VOID(in.skip(kWordBytes));  // id
        TRY(type_code, in.read_u32());
        TRY_VOID(skip_value(in, std::bit_cast<std::int32_t>(type_code), unknown));
    }
    // Set only once every parameter has been stepped over, so a count the object can't back up is
    // not returned.
    out.param_count = param_count;
    return out;
}

Result<PythonFileModRecord> parse_python_file_mod(io::Bytes object, UnknownParams unknown) {
    io::Reader in(object);
    PythonFileModRecord data;
    TRY(self_key, read_synched_start(in, ClassPrefix::Skip));
    data.self_key = std::move(self_key);
    TRY_VOID(read_python_file(in, data.python_file));

    TRY(receiver_count, in.read_u32());
    data.receivers = reserved<std::optional<Uoid>>(receiver_count, in, kMinKeyBytes);
    for (std::uint32_t i = 0; i < receiver_count; ++i) {
        TRY(receiver, read_key_uoid(in));
        data.receivers.push_back(std::move(receiver));
    }

    TRY(param_count, in.read_u32());
    data.params = reserved<PythonParam>(param_count, in, kMinParamBytes);
    for (std::uint32_t i = 0; i < param_count; ++i) {
        // Appending may move the vector's elements, so this reference is good for the current pass
        // only.
        PythonParam& param = data.params.emplace_back();
        // A new variant holds its first alternative, the integer 0. Without this, a parameter of
        // kind None or Unknown would show as 0.
        param.value.emplace<NoParamValue>();
        TRY_VOID(read_param(in, param, unknown));
    }
    return data;
}

namespace {

// std::visit needs a call operator for every alternative, so a new alternative must be added here
// and in DebugText. A null key and a missing value both show as None; the debug text keeps them
// distinct.
struct DisplayText {
    std::string operator()(std::int32_t v) const { return std::to_string(v); }
    std::string operator()(float v) const { return text::shortest(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const std::optional<Uoid>& v) const { return v ? v->name : "None"; }
    std::string operator()(NoParamValue) const { return "None"; }
};

struct DebugText {
    std::string operator()(std::int32_t v) const { return "Int(" + std::to_string(v) + ")"; }
    std::string operator()(float v) const { return "Float(" + text::debug(v) + ")"; }
    std::string operator()(bool v) const { return v ? "Bool(true)" : "Bool(false)"; }
    std::string operator()(const std::string& v) const { return "String(" + text::quoted(v) + ")"; }
    // The qualified name selects the text for keys, not this namespace's debug_text for parameter
    // values, which calls this visitor.
    std::string operator()(const std::optional<Uoid>& v) const { return "Key(" + tessaly::debug_text(v) + ")"; }
    std::string operator()(NoParamValue) const { return "None"; }
};

}  // namespace

std::string display_text(const PythonParamValue& value) { return std::visit(DisplayText{}, value); }

std::string debug_text(const PythonParamValue& value) { return std::visit(DebugText{}, value); }

}  // namespace tessaly::prp
