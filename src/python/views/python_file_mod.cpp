// PythonFileMod and PythonParam: a script modifier's file, receivers and
// parameters, each parameter with its display and debug texts.

#include "resource/prp/objects/python_file_mod.hpp"

#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// A parameter as decoded; its two texts (the debug text, the display text) are
// made when asked for, the same on every read.
using ParamView = prp::PythonParam;

// The parameters are the record's own, moved into the view.
struct FileModView {
    std::string name;
    std::string python_file;
    std::vector<std::string> receiver_names;
    std::vector<ParamView> params;
};

FileModView to_view(prp::PythonFileModRecord&& data) {
    FileModView view{name_or_empty(data.self_key), std::move(data.python_file), {}, std::move(data.params)};
    view.receiver_names.reserve(data.receivers.size());
    for (Uoid& receiver : data.receivers) view.receiver_names.push_back(std::move(receiver.name));
    return view;
}

const FileModView& mod_of(PyObject* self) { return record_of<FileModView>(self); }
const ParamView& param_of(PyObject* self) { return unbox<ParamView>(self); }

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(mod_of(self).name); });
}
PyObject* get_python_file(PyObject* self, void*) {
    return guard([&] { return new_str(mod_of(self).python_file); });
}
PyObject* get_receiver_names(PyObject* self, void*) {
    return guard([&] { return new_str_list(mod_of(self).receiver_names); });
}

PyObject* get_params(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const std::vector<ParamView>& params = mod_of(self).params;
        return new_list(params.size(), [&](std::size_t i) {
            return box_sourced(types().python_param, ParamView(params[i]), self, i);
        });
    });
}

PyObject* repr_mod(PyObject* self) {
    return guard([&] {
        const FileModView& v = mod_of(self);
        return new_str("PythonFileMod('" + v.name + "', file='" + v.python_file + "', " +
                       std::to_string(v.params.size()) + " params)");
    });
}

PyObject* get_id(PyObject* self, void*) { return new_int(std::uint64_t{param_of(self).id}); }
PyObject* get_param_type(PyObject* self, void*) {
    return guard([&] { return new_str(prp::debug_text(param_of(self).value)); });
}
PyObject* get_value(PyObject* self, void*) {
    return guard([&] { return new_str(prp::display_text(param_of(self).value)); });
}

PyObject* repr_param(PyObject* self) {
    return guard([&] {
        const ParamView& p = param_of(self);
        return new_str("PythonParam(id=" + std::to_string(p.id) + ", " + prp::debug_text(p.value) + "=" +
                       prp::display_text(p.value) + ")");
    });
}

PyGetSetDef mod_getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"python_file", get_python_file, nullptr, nullptr, nullptr},
    {"receiver_names", get_receiver_names, nullptr, nullptr, nullptr},
    {"params", get_params, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot mod_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ViewOf<FileModView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr_mod)},
    {Py_tp_getset, mod_getters},
    {0, nullptr},
};

PyGetSetDef param_getters[] = {
    {"id", get_id, nullptr, nullptr, nullptr},
    {"param_type", get_param_type, nullptr, nullptr, nullptr},
    {"value", get_value, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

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

PyType_Spec python_param_spec = {"tessaly.PythonParam", sizeof(Sourced<ParamView>), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, param_slots};

PyObject* decode_python_file_mod(const ViewSource& source) {
    return view_from(source, prp::parse_python_file_mod(source.bytes), types().python_file_mod, to_view);
}

}  // namespace tessaly::py
