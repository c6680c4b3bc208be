// ResponderMod: a responder's name, state count, current state and enabled flag.

#include "resource/prp/objects/responder.hpp"

#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// The four values Python sees, as the summary reads them; the commands are stepped over.
struct ResponderView {
    std::string name;
    std::size_t num_states;
    std::uint8_t cur_state;
    bool enabled;
};

ResponderView to_view(prp::ResponderSummary&& data) {
    return ResponderView{std::move(data.name), data.state_count, data.cur_state, data.enabled};
}

const ResponderView& view_of(PyObject* self) { return record_of<ResponderView>(self); }

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(view_of(self).name); });
}
PyObject* get_num_states(PyObject* self, void*) { return new_int(std::uint64_t{view_of(self).num_states}); }
PyObject* get_cur_state(PyObject* self, void*) { return new_int(std::uint64_t{view_of(self).cur_state}); }
PyObject* get_enabled(PyObject* self, void*) { return new_bool(view_of(self).enabled); }

PyObject* repr(PyObject* self) {
    return guard([&] {
        const ResponderView& v = view_of(self);
        return new_str("ResponderMod('" + v.name + "', " + std::to_string(v.num_states) +
                       " states, enabled=" + (v.enabled ? "true" : "false") + ")");
    });
}

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},           {"num_states", get_num_states, nullptr, nullptr, nullptr},
    {"cur_state", get_cur_state, nullptr, nullptr, nullptr}, {"enabled", get_enabled, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ViewOf<ResponderView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

PyType_Spec responder_mod_spec = {"tessaly.ResponderMod", sizeof(Boxed<ViewOf<ResponderView>>), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_responder_mod(const ViewSource& source) {
    return view_from(source, prp::parse_responder_summary(source.bytes), types().responder_mod, to_view);
}

}  // namespace tessaly::py
