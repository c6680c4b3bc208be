/*
 * Decoded view values become plain Python data: std::visit picks a conversion for the kind of
 * value, and lists and records recurse through new_value_json until only simple values are left.
 * Keys and records become dicts, filled by new_dict_of from a cached blank dict. Two tables, for
 * attribute names and for class names, last as long as the process and have no mutex, so callers
 * must hold the interpreter lock. Functions that return a PyObject* give a new reference, or null
 * on failure.
 */
#include "python/value_json.hpp"

#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/class_index.hpp"
#include "python/key.hpp"

namespace tessaly::py {

// The address of the name array is the cache key, not its text, so `attributes` must lie in
// storage that is neither freed nor changed. The returned pointer stays valid as the table grows,
// because unordered_map does not move its elements.
const InternedNames* interned_names(std::span<const std::string_view> attributes) {
    // The map is never destroyed, so no Python reference is dropped at process exit, when the
    // interpreter may be gone.
    static auto& table = *new std::unordered_map<const std::string_view*, InternedNames>;
    if (auto found = table.find(attributes.data()); found != table.end()) return &found->second;
    InternedNames made{{}, Ref::steal(PyDict_New())};
    if (!made.blank) return nullptr;
    for (std::string_view attribute : attributes) {
        PyObject* name = PyUnicode_FromStringAndSize(attribute.data(), static_cast<Py_ssize_t>(attribute.size()));
        if (!name) return nullptr;
        // Interning may replace `name` with an equal string that already exists, so ownership is
        // taken only afterwards.
        PyUnicode_InternInPlace(&name);
        made.names.push_back(Ref::steal(name));
        if (PyDict_SetItem(made.blank.get(), name, Py_None) != 0) return nullptr;
    }
    // Stored only when complete: a failure above leaves no entry, and the next call starts afresh.
    return &table.emplace(attributes.data(), std::move(made)).first->second;
}

PyObject* new_class_name(std::uint16_t class_type) {
    static auto& table = *new std::unordered_map<std::uint16_t, Ref>;
    if (auto found = table.find(class_type); found != table.end()) return Py_NewRef(found->second.get());
    Ref name = Ref::steal(new_str(ClassIndex::class_name(class_type)));
    if (!name) return nullptr;
    // The table keeps its own reference and the caller gets another, so a caller's release cannot
    // empty the cache.
    return Py_NewRef(table.emplace(class_type, std::move(name)).first->second.get());
}

namespace {

// A dict of the names to `values`, whose references it takes (each may be null: the dict is then null).
PyObject* new_dict_of(const InternedNames& names, std::span<PyObject* const> values) {
    // A copy of the blank dict is made at its size, each value then put in place of its None.
    Ref dict = Ref::steal(PyDict_Copy(names.blank.get()));
    // `values` may not be longer than the names; if it is shorter, the names left over keep None.
    bool made = dict.get() != nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Ownership is taken before `made` is tested, so the loop releases every value even after
        // a failure. With {a, null, c}, a is stored, null clears `made`, c is just released, and
        // the result is null.
        Ref value = Ref::steal(values[i]);
        made = made && value && PyDict_SetItem(dict.get(), names.names[i].get(), value.get()) == 0;
    }
    return made ? dict.release() : nullptr;
}

// A Key's attributes, as key.cpp declares them.
constexpr std::string_view kKeyAttributes[] = {"name",      "class_type",        "class_name",
                                               "object_id", "location_sequence", "location_flags",
                                               "load_mask", "clone_id",          "clone_player_id"};

PyObject* key_json(const Uoid& uoid) {
    const InternedNames* names = interned_names(kKeyAttributes);
    if (!names) return nullptr;
    const KeyValue k = key_value(uoid);
    // None needs a counted reference too, since new_dict_of releases each value it is given.
    PyObject* load_mask = k.load_mask ? new_int(std::uint64_t{*k.load_mask}) : Py_NewRef(Py_None);
    // Values pair with kKeyAttributes by position alone, so a changed order would put values under
    // the wrong names without any error.
    const std::array values = {new_str(k.name),
                               new_int(std::uint64_t{k.class_type}),
                               new_class_name(k.class_type),
                               new_int(std::uint64_t{k.object_id}),
                               new_int(std::uint64_t{k.location_sequence}),
                               new_int(std::uint64_t{k.location_flags}),
                               load_mask,
                               new_int(std::uint64_t{k.clone_id}),
                               new_int(std::uint64_t{k.clone_player_id})};
    return new_dict_of(*names, values);
}

PyObject* record_json(const prp::ValueRecord& record) {
    const InternedNames* names = interned_names(record.shape->attributes);
    if (!names) return nullptr;
    std::vector<PyObject*> values;
    // The vector holds raw references, so room is made first and no push_back has to reallocate.
    values.reserve(record.attributes.size());
    for (const prp::ViewValue& attribute : record.attributes) values.push_back(new_value_json(attribute));
    return new_dict_of(*names, values);
}

// A float as json_value gives it: itself when finite, else its repr.
PyObject* real_json(double v) {
    if (std::isfinite(v)) return PyFloat_FromDouble(v);
    // NaN is tested first because it fails v > 0 and would otherwise come out as "-inf".
    return new_str(std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf");
}

// A new kind of value needs its own overload: a float, for instance, would silently convert to the
// double one.
struct Json {
    PyObject* operator()(std::monostate) const { Py_RETURN_NONE; }
    PyObject* operator()(bool v) const { return new_bool(v); }
    PyObject* operator()(std::int64_t v) const { return new_int(v); }
    PyObject* operator()(double v) const { return real_json(v); }
    PyObject* operator()(const std::string& v) const { return new_str(v); }
    PyObject* operator()(const std::vector<std::uint8_t>& v) const {
        // Bytes are given as their length alone: 12 bytes become the number 12.
        return new_int(static_cast<std::uint64_t>(v.size()));
    }
    PyObject* operator()(const Uoid& v) const { return key_json(v); }
    PyObject* operator()(const prp::ValueList& v) const {
        return new_list(v.items.size(), [&](std::size_t i) { return new_value_json(v.items[i]); });
    }
    PyObject* operator()(const prp::ValueRecord& v) const { return record_json(v); }
};

}  // namespace

PyObject* new_value_json(const prp::ViewValue& value) { return std::visit(Json{}, value.value); }

}  // namespace tessaly::py
