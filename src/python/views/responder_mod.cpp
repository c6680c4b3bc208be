// ResponderMod: a responder's name, state count, current state and enabled
// flag; its own key; and its states, each with its commands and their
// fields (ResponderState, ResponderCommand, OneShotCallback).

#include "resource/prp/objects/responder.hpp"

#include "core/class_index.hpp"
#include "python/key.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// The four values Python sees, as the summary reads them; the commands are stepped over.
struct ResponderView {
    // An owned string, moved out of the summary, so the view does not depend on the summary once
    // it is built.
    std::string name;
    // Copied from the summary's own count, so reading it, or printing the repr, does not decode
    // the states.
    std::size_t num_states;
    std::uint8_t cur_state;
    bool enabled;
};

// Takes the summary as an rvalue so that the name's buffer is moved, not copied; the other three
// fields are plain values. It is the conversion that decode_responder_mod hands to view_from.
ResponderView to_view(prp::ResponderSummary&& data) {
    return ResponderView{std::move(data.name), data.state_count, data.cur_state, data.enabled};
}

// These four accessors decide which C++ type lies behind a Python object. Each must agree with the
// type named in the matching spec's size and dealloc slot, and may be used only in the getters of
// that Python type.
const ResponderView& view_of(PyObject* self) { return record_of<ResponderView>(self); }
const prp::ResponderState& state_of(PyObject* self) { return unbox<prp::ResponderState>(self); }
const prp::ResponderCmd& command_of(PyObject* self) { return unbox<prp::ResponderCmd>(self); }
const prp::OneShotCallback& callback_of(PyObject* self) { return unbox<prp::OneShotCallback>(self); }

// --- ResponderMod

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(view_of(self).name); });
}
PyObject* get_num_states(PyObject* self, void*) { return new_int(std::uint64_t{view_of(self).num_states}); }
PyObject* get_cur_state(PyObject* self, void*) { return new_int(std::uint64_t{view_of(self).cur_state}); }
PyObject* get_enabled(PyObject* self, void*) { return new_bool(view_of(self).enabled); }

// The whole record, read again from the bytes the summary has read with the
// same checks: it succeeds, and stops where the summary stopped.
PyObject* get_states(PyObject* self, void*) {
    // Nothing decoded here is kept in the view: each access parses again and returns a new list of
    // new state objects. A caller that loops over the states should hold on to the list instead of
    // asking for the attribute again.
    return guard([&]() -> PyObject* {
        auto record = prp::parse_responder(view_head(self).bytes);
        if (!record) return raise_decode_error(record.error());
        // The states belong to the local record, which lives until the list is complete. They can
        // therefore be moved into their Python objects, where get_commands has to copy.
        std::vector<prp::ResponderState>& states = record->states;
        return new_list(states.size(), [&](std::size_t i) {
            // Moving empties states[i], so each index may be boxed only once. The responder and
            // the position go along with the value as the state's source.
            return box_sourced(types().responder_state, std::move(states[i]), self, i);
        });
    });
}

PyObject* repr(PyObject* self) {
    // A responder named door with 3 states, enabled, prints as ResponderMod('door', 3 states,
    // enabled=true). The flag is written in lower case, unlike Python's own True.
    return guard([&] {
        const ResponderView& v = view_of(self);
        return (ReprText() << "ResponderMod('" << v.name << "', " << v.num_states
                           << " states, enabled=" << (v.enabled ? "true" : "false") << ")")
            .str();
    });
}

// --- ResponderState

PyObject* get_state_byte_1(PyObject* self, void*) { return new_int(std::uint64_t{state_of(self).state_byte_1}); }
PyObject* get_state_byte_2(PyObject* self, void*) { return new_int(std::uint64_t{state_of(self).state_byte_2}); }
PyObject* get_commands(PyObject* self, void*) {
    // The list is new on each access, but the commands come from the state already held, so no
    // bytes are parsed here.
    return guard([&]() -> PyObject* {
        const std::vector<prp::ResponderCmd>& commands = state_of(self).commands;
        return new_list(commands.size(), [&](std::size_t i) {
            // An explicit copy, because the state keeps its commands: a later access and the count
            // in repr_state read the same vector. The state, not the responder, is passed as the
            // source of the command.
            return box_sourced(types().responder_command, prp::ResponderCmd(commands[i]), self, i);
        });
    });
}

PyObject* repr_state(PyObject* self) {
    // The two bytes are written as decimal numbers. A state with bytes 1 and 0 and two commands
    // prints as ResponderState(state_byte_1=1, state_byte_2=0, 2 commands).
    return guard([&] {
        const prp::ResponderState& s = state_of(self);
        return new_str("ResponderState(state_byte_1=" + std::to_string(s.state_byte_1) + ", state_byte_2=" +
                       std::to_string(s.state_byte_2) + ", " + std::to_string(s.commands.size()) + " commands)");
    });
}

// --- ResponderCommand

// A field of the command as Python sees it: its value when the command's
// class fills it, else None.
template <prp::CommandField Field>
bool fills(PyObject* self) {
    // The answer depends on the command's class type alone, not on the value stored. A field that
    // the class fills with 0 therefore reaches Python as 0, and None is left to mean that the
    // class has no such field.
    return (prp::command_fields(command_of(self).class_type) & Field) != 0;
}

// Field and Member are given separately and nothing ties them together. A row that paired a member
// with another field's bit would still compile, and would then test the wrong bit.
template <prp::CommandField Field, auto Member>
PyObject* get_filled_int(PyObject* self, void*) {
    if (!fills<Field>(self)) Py_RETURN_NONE;
    // The braces allow only a conversion that cannot lose a value, so a signed or floating-point
    // member used here would not compile.
    return new_int(std::uint64_t{command_of(self).*Member});
}

PyObject* get_class_type(PyObject* self, void*) { return new_int(std::uint64_t{command_of(self).class_type}); }
PyObject* get_class_name(PyObject* self, void*) {
    return guard([&] { return new_str(ClassIndex::class_name(command_of(self).class_type)); });
}
PyObject* get_receivers(PyObject* self, void*) {
    // No class test here, so a command without receivers gives an empty list, not None. The
    // elements are plain keys with no null among them, so a position in the list need not be the
    // stored position.
    return guard([&] { return new_key_list(command_of(self).receivers); });
}
PyObject* get_notify_receivers(PyObject* self, void*) {
    // None says the class has no such list; a class that fills the field but names no receivers
    // gives an empty list.
    if (!fills<prp::kNotifyReceiversField>(self)) Py_RETURN_NONE;
    return guard([&] { return new_key_list(command_of(self).notify_receivers); });
}
PyObject* get_callbacks(PyObject* self, void*) {
    if (!fills<prp::kCallbacksField>(self)) Py_RETURN_NONE;
    // Copies for the same reason as get_commands: the command goes on owning its callbacks. Each
    // copy records the command and its index as its source.
    return guard([&]() -> PyObject* {
        const std::vector<prp::OneShotCallback>& callbacks = command_of(self).callbacks;
        return new_list(callbacks.size(), [&](std::size_t i) {
            return box_sourced(types().one_shot_callback, prp::OneShotCallback(callbacks[i]), self, i);
        });
    });
}
PyObject* get_anim_name(PyObject* self, void*) {
    // None can arise in two ways: the class does not fill the field, or it does and the optional
    // itself is empty, which new_optional_str turns into None.
    if (!fills<prp::kAnimNameField>(self)) Py_RETURN_NONE;
    return guard([&] { return new_optional_str(command_of(self).anim_name); });
}
PyObject* get_timer_float(PyObject* self, void*) {
    if (!fills<prp::kTimerFloatField>(self)) Py_RETURN_NONE;
    return new_float(command_of(self).timer_float);
}
// Read without a class test, like class_type, so it is an int for each command whatever its
// message.
PyObject* get_trailing_byte(PyObject* self, void*) { return new_int(std::uint64_t{command_of(self).trailing_byte}); }

PyObject* repr_command(PyObject* self) {
    // Only the message's own receivers are counted; the separate notify_receivers list does not
    // show in this text.
    return guard([&] {
        const prp::ResponderCmd& c = command_of(self);
        return new_str("ResponderCommand(" + std::string(ClassIndex::class_name(c.class_type)) + ", " +
                       std::to_string(c.receivers.size()) + " receivers)");
    });
}

// --- OneShotCallback

PyObject* get_marker(PyObject* self, void*) {
    // Python's names differ from the record's here: marker is callback_text, key is callback_key
    // and user is callback_value.
    return guard([&] { return new_str(callback_of(self).callback_text); });
}
PyObject* get_callback_key(PyObject* self, void*) {
    return guard([&] { return new_optional_key(callback_of(self).callback_key); });
}
PyObject* get_user(PyObject* self, void*) { return new_int(std::uint64_t{callback_of(self).callback_value}); }

PyObject* repr_callback(PyObject* self) {
    return guard([&] {
        const prp::OneShotCallback& c = callback_of(self);
        // The quotes are added only around a real name, so a null reference prints as None and a
        // key that happens to be named None prints as 'None'. With marker step, no key and value 3
        // the text is OneShotCallback(marker='step', key=None, user=3).
        const std::string key = c.callback_key ? "'" + c.callback_key->name + "'" : "None";
        return new_str("OneShotCallback(marker='" + c.callback_text + "', key=" + key +
                       ", user=" + std::to_string(c.callback_value) + ")");
    });
}

// The third column, the setter, is null in each row, so assigning to one of these attributes
// raises AttributeError. The all-null row ends the table and must stay last.
PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"num_states", get_num_states, nullptr, nullptr, nullptr},
    {"cur_state", get_cur_state, nullptr, nullptr, nullptr},
    {"enabled", get_enabled, nullptr, nullptr, nullptr},
    {"key", get_self_key, nullptr, "The responder's own key, or None when it is null.", nullptr},
    {"states", get_states, nullptr, "The states with their commands; after an early stop, those read before it.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The dealloc slot must name the type that the spec below sizes the object for,
// ViewOf<ResponderView>, or the wrong destructor would run over the object's memory.
PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_exact<ViewOf<ResponderView>>)},
    {Py_tp_methods, view_pickling},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {0, nullptr},
};

PyGetSetDef state_getters[] = {
    {"state_byte_1", get_state_byte_1, nullptr, "The first stored byte of the state.", nullptr},
    {"state_byte_2", get_state_byte_2, nullptr, "The second stored byte of the state.", nullptr},
    {"commands", get_commands, nullptr, "The state's commands, in stored order.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Items made by box_sourced need the Sourced forms throughout: dealloc_sourced and item_pickling
// here, and sizeof(Sourced<...>) in the spec, all for the same record type. The command and
// callback tables follow the same rule.
PyType_Slot state_slots[] = {
    {Py_tp_doc, const_cast<char*>("One state of a responder: its two stored bytes and its commands.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_sourced<prp::ResponderState>)},
    {Py_tp_methods, item_pickling<prp::ResponderState>},
    {Py_tp_repr, reinterpret_cast<void*>(repr_state)},
    {Py_tp_getset, state_getters},
    {0, nullptr},
};

using Cmd = prp::ResponderCmd;

// A new optional field needs a row that pairs its mask bit with its member; the bit decides
// between a value and None, as command_fields reports it for the class.
PyGetSetDef command_getters[] = {
    {"class_type", get_class_type, nullptr, "Class type ID of the command's message.", nullptr},
    {"class_name", get_class_name, nullptr, "Human-readable class type name of the command's message.", nullptr},
    {"receivers", get_receivers, nullptr, "The message's receivers; null references are left out.", nullptr},
    {"notify_receivers", get_notify_receivers, nullptr, "A notify message's receivers, else None.", nullptr},
    {"callbacks", get_callbacks, nullptr, "A one-shot message's callbacks, else None.", nullptr},
    {"anim_name", get_anim_name, nullptr, "The animation an animation or AG command names, else None.", nullptr},
    {"anim_bits", get_filled_int<prp::kAnimBitsField, &Cmd::anim_bits>, nullptr,
     "First word of an animation command's command bits, else None.", nullptr},
    {"sound_bits", get_filled_int<prp::kSoundBitsField, &Cmd::sound_bits>, nullptr,
     "First word of a sound message's command bits, else None.", nullptr},
    {"sound_value", get_filled_int<prp::kSoundValueField, &Cmd::sound_value>, nullptr,
     "A sound message's stored value, else None.", nullptr},
    {"timer_value", get_filled_int<prp::kTimerValueField, &Cmd::timer_value>, nullptr,
     "A timer callback's stored value, else None.", nullptr},
    {"timer_float", get_timer_float, nullptr, "A timer callback's time, else None.", nullptr},
    {"enable_bits", get_filled_int<prp::kEnableBitsField, &Cmd::enable_bits>, nullptr,
     "First word of an enable message's command bits, else None.", nullptr},
    {"trailing_byte", get_trailing_byte, nullptr, "The byte stored after the message.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot command_slots[] = {
    {Py_tp_doc, const_cast<char*>("One command of a responder state: a stored message and the fields its class "
                                  "fills; the others are None.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_sourced<prp::ResponderCmd>)},
    {Py_tp_methods, item_pickling<prp::ResponderCmd>},
    {Py_tp_repr, reinterpret_cast<void*>(repr_command)},
    {Py_tp_getset, command_getters},
    {0, nullptr},
};

PyGetSetDef callback_getters[] = {
    {"marker", get_marker, nullptr, "The marker text.", nullptr},
    {"key", get_callback_key, nullptr, "The callback's receiver, or None for a null reference.", nullptr},
    {"user", get_user, nullptr, "The stored user value.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot callback_slots[] = {
    {Py_tp_doc, const_cast<char*>("One callback of a one-shot command: a marker, a key and a user value.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_sourced<prp::OneShotCallback>)},
    {Py_tp_methods, item_pickling<prp::OneShotCallback>},
    {Py_tp_repr, reinterpret_cast<void*>(repr_callback)},
    {Py_tp_getset, callback_getters},
    {0, nullptr},
};

}  // namespace

// Without the base-type flag Python code cannot subclass the view, so its type is exactly this
// one. The immutable flag also stops attributes from being set on the type itself.
PyType_Spec responder_mod_spec = {"tessaly.ResponderMod", sizeof(Boxed<ViewOf<ResponderView>>), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

// Sized for Sourced, not Boxed as above, since a state also carries where it came from.
PyType_Spec responder_state_spec = {"tessaly.ResponderState", sizeof(Sourced<prp::ResponderState>), 0,
                                    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, state_slots};
PyType_Spec responder_command_spec = {"tessaly.ResponderCommand", sizeof(Sourced<prp::ResponderCmd>), 0,
                                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, command_slots};
PyType_Spec one_shot_callback_spec = {"tessaly.OneShotCallback", sizeof(Sourced<prp::OneShotCallback>), 0,
                                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, callback_slots};

// Only the summary is parsed when the view is made, so an error it finds shows up here and not at
// the first attribute. The states are not built until get_states is called.
PyObject* decode_responder_mod(const ViewSource& source) {
    return view_from(source, prp::parse_responder_summary(source.bytes), types().responder_mod, to_view);
}

}  // namespace tessaly::py
