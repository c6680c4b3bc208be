// PythonFileMod and PythonParam: a script modifier's file, receivers and
// parameters, each parameter with its display and debug texts, its kind and
// its value as a Python value.

#include "resource/prp/objects/python_file_mod.hpp"

#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "python/key.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// A parameter as decoded; its two texts (the debug text, the display text) are
// made when asked for, the same on every read.
using ParamView = prp::PythonParam;

// as_python_file_mod checks the bytes with the summary reader, which steps
// over the receivers and parameters (and warns of unknown parameter types);
// the whole record is decoded from them, quietly, when the receivers or the
// parameters are first asked for, and kept.
struct FileModView {
    prp::PythonFileModSummary summary;
    // Null until decoded_record first succeeds, which is how that function knows whether to
    // decode.
    std::unique_ptr<prp::PythonFileModRecord> record;
};

// Returned as non-const because decoded_record stores its result through it.
FileModView& mod_of(PyObject* self) { return unbox<ViewOf<FileModView>>(self).record; }
// A PythonParam holds its ParamView directly, with no ViewOf around it, so view_head must not be
// used on one.
const ParamView& param_of(PyObject* self) { return unbox<ParamView>(self); }

// The record, decoded on the first call; nullptr with the exception set when
// the checked bytes do not decode again.
const prp::PythonFileModRecord* decoded_record(PyObject* self) {
    FileModView& view = mod_of(self);
    if (!view.record) {
        // The summary reader has already gone over these same bytes when the view was made and
        // given its warnings; without Quiet, an unknown parameter type would be reported a second
        // time.
        auto record = prp::parse_python_file_mod(view_head(self).bytes, prp::UnknownParams::Quiet);
        if (!record) return raise_redecode_failure(record.error()), nullptr;
        // Stored only after a successful decode, so a failure leaves the pointer null and the next
        // call tries again and raises again.
        view.record = std::make_unique<prp::PythonFileModRecord>(std::move(*record));
    }
    return view.record.get();
}

// The name and the file come from the summary, so reading them never decodes the full record and
// cannot fail with a decode error.
PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(mod_of(self).summary.name); });
}
PyObject* get_python_file(PyObject* self, void*) {
    return guard([&] { return new_str(mod_of(self).summary.python_file); });
}
PyObject* get_receiver_names(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const prp::PythonFileModRecord* record = decoded_record(self);
        if (!record) return nullptr;
        // The views point into the kept record, which outlives the building of the list. Null
        // receivers are left out, so an index here may not match the same index in get_receivers.
        std::vector<std::string_view> names;
        names.reserve(record->receivers.size());
        for (const std::optional<Uoid>& receiver : record->receivers) {
            if (receiver) names.push_back(receiver->name);
        }
        return new_list(names.size(), [&](std::size_t i) { return new_str(names[i]); });
    });
}
PyObject* get_receivers(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const prp::PythonFileModRecord* record = decoded_record(self);
        return record ? new_optional_key_list(record->receivers) : nullptr;
    });
}

PyObject* get_params(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const prp::PythonFileModRecord* record = decoded_record(self);
        if (!record) return nullptr;
        const std::vector<ParamView>& params = record->params;
        // Every read makes a new list of new PythonParam objects, each holding its own copy of the
        // parameter; the explicit ParamView copy leaves the kept record untouched. The view and
        // the index i are handed over as the item's source, so i must stay the position in the
        // stored order.
        return new_list(params.size(), [&](std::size_t i) {
            return box_sourced(types().python_param, ParamView(params[i]), self, i);
        });
    });
}

PyObject* repr_mod(PyObject* self) {
    return guard([&] {
        // The count is taken from the summary, so printing the object does not decode its
        // parameters.
        const prp::PythonFileModSummary& v = mod_of(self).summary;
        return (ReprText() << "PythonFileMod('" << v.name << "', file='" << v.python_file << "', " << v.param_count
                           << " params)")
            .str();
    });
}

PyObject* get_id(PyObject* self, void*) { return new_int(std::uint64_t{param_of(self).id}); }
PyObject* get_param_type(PyObject* self, void*) {
    // This is the debug text of the value, which is separate from the fixed name get_kind gives.
    return guard([&] { return new_str(prp::debug_text(param_of(self).value)); });
}
PyObject* get_value(PyObject* self, void*) {
    return guard([&] { return new_str(prp::display_text(param_of(self).value)); });
}

// The kind's name, in the order of PythonParamValue's alternatives.
constexpr const char* kKindNames[] = {"Int", "Float", "Bool", "String", "Key", "None"};
// Catches an alternative added or removed without its name here, but not two that swap places: the
// order has to be checked by hand.
static_assert(std::size(kKindNames) == std::variant_size_v<prp::PythonParamValue>);

PyObject* get_kind(PyObject* self, void*) {
    // The variant's index picks the name directly, so a value at index 4 reads as "Key".
    return guard([&] { return new_str(kKindNames[param_of(self).value.index()]); });
}

// Visitor that turns the held alternative into a Python object. std::visit needs an overload for
// each alternative, all with the same return type, so a new alternative needs one here as well as
// a name in kKindNames.
struct TypedValue {
    PyObject* operator()(std::int32_t v) const { return new_int(std::int64_t{v}); }
    PyObject* operator()(float v) const { return new_float(v); }
    // Needs its own overload: without it a bool would promote to the integer one, and True would
    // reach Python as 1.
    PyObject* operator()(bool v) const { return new_bool(v); }
    PyObject* operator()(const std::string& v) const { return new_str(v); }
    // A null key gives None, just as NoParamValue does; get_kind tells the two apart, with "Key"
    // for the first and "None" for the second.
    PyObject* operator()(const std::optional<Uoid>& v) const { return new_optional_key(v); }
    PyObject* operator()(prp::NoParamValue) const { Py_RETURN_NONE; }
};

PyObject* get_typed_value(PyObject* self, void*) {
    return guard([&] { return std::visit(TypedValue{}, param_of(self).value); });
}

PyObject* repr_param(PyObject* self) {
    return guard([&] {
        const ParamView& p = param_of(self);
        // Joins the same two texts that param_type and value return, so id 3 with texts T and V
        // prints as PythonParam(id=3, T=V).
        return new_str("PythonParam(id=" + std::to_string(p.id) + ", " + prp::debug_text(p.value) + "=" +
                       prp::display_text(p.value) + ")");
    });
}

// The all-null last entry ends the table; CPython reads on until it meets one, so new getters go
// above it.
PyGetSetDef mod_getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"python_file", get_python_file, nullptr, nullptr, nullptr},
    {"receiver_names", get_receiver_names, nullptr, nullptr, nullptr},
    {"params", get_params, nullptr, nullptr, nullptr},
    {"key", get_self_key, nullptr, "The object's own key, or None for a null one.", nullptr},
    {"receivers", get_receivers, nullptr, "Receivers in stored order, None for a null reference.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot mod_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_exact<ViewOf<FileModView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr_mod)},
    {Py_tp_getset, mod_getters},
    {0, nullptr},
};

PyGetSetDef param_getters[] = {
    {"id", get_id, nullptr, nullptr, nullptr},
    {"param_type", get_param_type, nullptr, nullptr, nullptr},
    {"value", get_value, nullptr, nullptr, nullptr},
    {"kind", get_kind, nullptr, "Value kind: \"Int\", \"Float\", \"Bool\", \"String\", \"Key\" or \"None\".", nullptr},
    {"typed_value", get_typed_value, nullptr,
     "The value as a Python value; None for a null key and for the \"None\" kind.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Parameters are boxed as Sourced<ParamView>, not as views, hence a dealloc and a pickling table
// other than those in mod_slots.
PyType_Slot param_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_sourced<ParamView>)},
    {Py_tp_methods, item_pickling<ParamView>},
    {Py_tp_repr, reinterpret_cast<void*>(repr_param)},
    {Py_tp_getset, param_getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec python_file_mod_spec = {"tessaly.PythonFileMod", sizeof(Boxed<ViewOf<FileModView>>), 0,
                                    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, mod_slots};

// The size must be that of Sourced<ParamView>, the layout the dealloc slot above is written for.
PyType_Spec python_param_spec = {"tessaly.PythonParam", sizeof(Sourced<ParamView>), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, param_slots};

PyObject* decode_python_file_mod(const ViewSource& source) {
    // Only the summary is parsed here, so bytes it rejects fail when the view is made and not at a
    // later attribute read. The record starts as nullptr, which leaves the receivers and
    // parameters for decoded_record to build on demand.
    return view_from(source, prp::parse_python_file_mod_summary(source.bytes), types().python_file_mod,
                     [](prp::PythonFileModSummary&& summary) {
                         return FileModView{std::move(summary), nullptr};
                     });
}

}  // namespace tessaly::py
