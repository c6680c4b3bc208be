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

namespace {

// A record type's attribute names as interned strings, made once per type and kept for the
// process (never destroyed: the table would outlive the interpreter).
const std::vector<Ref>* names_of(std::span<const std::string_view> attributes) {
    static auto& table = *new std::unordered_map<const std::string_view*, std::vector<Ref>>;
    if (auto found = table.find(attributes.data()); found != table.end()) return &found->second;
    std::vector<Ref> names;
    for (std::string_view attribute : attributes) {
        Ref name = Ref::steal(PyUnicode_FromStringAndSize(attribute.data(), static_cast<Py_ssize_t>(attribute.size())));
        if (!name) return nullptr;
        PyObject* interned = name.release();
        PyUnicode_InternInPlace(&interned);
        names.push_back(Ref::steal(interned));
    }
    return &table.emplace(attributes.data(), std::move(names)).first->second;
}

// A dict of `names` to the values `values` (new references, each may be null on an error).
PyObject* new_dict(const std::vector<Ref>& names, std::span<PyObject* const> values) {
    std::vector<Ref> owned;
    owned.reserve(values.size());
    for (PyObject* value : values) owned.push_back(Ref::steal(value));
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return nullptr;
    for (std::size_t i = 0; i < owned.size(); ++i) {
        if (!owned[i] || PyDict_SetItem(dict.get(), names[i].get(), owned[i].get()) != 0) return nullptr;
    }
    return dict.release();
}

// A class's name (a new reference), made once per class and kept as the attribute names are.
PyObject* class_name_of(std::uint16_t class_type) {
    static auto& table = *new std::unordered_map<std::uint16_t, Ref>;
    if (auto found = table.find(class_type); found != table.end()) return Py_NewRef(found->second.get());
    Ref name = Ref::steal(new_str(ClassIndex::class_name(class_type)));
    if (!name) return nullptr;
    return Py_NewRef(table.emplace(class_type, std::move(name)).first->second.get());
}

// A Key's attributes, as key.cpp declares them.
constexpr std::string_view kKeyAttributes[] = {"name",      "class_type",        "class_name",
                                               "object_id", "location_sequence", "location_flags",
                                               "load_mask", "clone_id",          "clone_player_id"};

PyObject* key_json(const Uoid& uoid) {
    const std::vector<Ref>* names = names_of(kKeyAttributes);
    if (!names) return nullptr;
    const KeyValue k = key_value(uoid);
    PyObject* load_mask = k.load_mask ? new_int(std::uint64_t{*k.load_mask}) : Py_NewRef(Py_None);
    const std::array values = {new_str(k.name),
                               new_int(std::uint64_t{k.class_type}),
                               class_name_of(k.class_type),
                               new_int(std::uint64_t{k.object_id}),
                               new_int(std::uint64_t{k.location_sequence}),
                               new_int(std::uint64_t{k.location_flags}),
                               load_mask,
                               new_int(std::uint64_t{k.clone_id}),
                               new_int(std::uint64_t{k.clone_player_id})};
    return new_dict(*names, values);
}

PyObject* record_json(const prp::ValueRecord& record) {
    const std::vector<Ref>* names = names_of(record.shape->attributes);
    if (!names) return nullptr;
    std::vector<PyObject*> values;
    values.reserve(record.attributes.size());
    for (const prp::ViewValue& attribute : record.attributes) values.push_back(new_value_json(attribute));
    return new_dict(*names, values);
}

// A float as json_value gives it: itself when finite, else its repr.
PyObject* real_json(double v) {
    if (std::isfinite(v)) return PyFloat_FromDouble(v);
    return new_str(std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf");
}

struct Json {
    PyObject* operator()(std::monostate) const { Py_RETURN_NONE; }
    PyObject* operator()(bool v) const { return new_bool(v); }
    PyObject* operator()(std::int64_t v) const { return new_int(v); }
    PyObject* operator()(double v) const { return real_json(v); }
    PyObject* operator()(const std::string& v) const { return new_str(v); }
    PyObject* operator()(const std::vector<std::uint8_t>& v) const {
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
