/*
 * Turns the comparison of one differing object pair into an instance of the caller's own change
 * classes. change_classes first checks and unpacks those classes, and page_names makes the two
 * strings that the changes of a page share. new_object_change and new_error_change then build the
 * nested field and byte changes and hand them to new_change, which lines up the outer attributes.
 * All instances are made by made(), which takes over the references in its value array. A failed
 * step therefore travels as a null value, with its exception pending, until made() releases the
 * rest and returns null.
 */
#include "python/object_changes.hpp"

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "python/value_json.hpp"
#include "python/views/values.hpp"

namespace tessaly::py {

namespace {

// The attributes of the caller's dataclasses, in their order.
constexpr std::string_view kChange[] = {"kind",   "age",   "page",   "class_type", "class_name", "name",   "old_page",
                                        "fields", "bytes", "pixels", "shape",      "pictures",   "objects"};
constexpr std::string_view kFieldChange[] = {"field", "old", "new"};
constexpr std::string_view kByteChange[] = {"old_size", "new_size", "first_offset"};
constexpr std::string_view kObjectChanged[] = {"object-changed"};

// object.__new__(cls) with each of `names` set to its value (whose references it takes) as
// object.__setattr__ sets it, which the frozen dataclass's own __setattr__ refuses: in the order its
// constructor sets them, so that the instance keeps them as one made by the constructor does.
PyObject* made(PyObject* cls, std::span<const std::string_view> names, std::span<PyObject* const> values) {
    // The two spans run in parallel, so `values` must not be longer than `names`.
    Ref instance;
    const InternedNames* interned = interned_names(names);
    static PyObject* const no_arguments = PyTuple_New(0);  // kept for the process
    // Calling the tp_new slot directly, rather than the class, is what keeps __init__ from
    // running.
    const auto new_instance =
        reinterpret_cast<newfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(cls), Py_tp_new));
    if (interned && no_arguments && new_instance) {
        instance = Ref::steal(new_instance(reinterpret_cast<PyTypeObject*>(cls), no_arguments, nullptr));
    } else if (interned) {
        raise(PyExc_TypeError, "a change class that cannot be made");
    }
    bool set = instance.get() != nullptr;
    // The loop goes on after a failure so that the remaining references are still taken and
    // released. Once `set` is false the && stops before `interned` or `instance` is used, either
    // of which may be null by then.
    for (std::size_t i = 0; i < values.size(); ++i) {
        Ref value = Ref::steal(values[i]);
        set = set && value && PyObject_GenericSetAttr(instance.get(), interned->names[i].get(), value.get()) == 0;
    }
    return set ? instance.release() : nullptr;
}

PyObject* new_field_changes(const ChangeClasses& classes, const std::vector<prp::ValueDifference>& fields) {
    // An empty `fields` gives an empty tuple, not None.
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(fields.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::array values = {new_str(fields[i].path), new_value_json(fields[i].old_value),
                                   new_value_json(fields[i].new_value)};
        PyObject* field = made(classes.field, kFieldChange, values);
        // PyTuple_SetItem takes the reference to `field` even when it fails, so only the tuple is
        // left to release.
        if (!field || PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), field) != 0) return nullptr;
    }
    return tuple.release();
}

PyObject* new_byte_change(const ChangeClasses& classes, const prp::ObjectKey& old_key, const prp::ObjectKey& new_key,
                          std::size_t first_difference) {
    const std::array values = {new_int(std::uint64_t{old_key.data_len}), new_int(std::uint64_t{new_key.data_len}),
                               new_int(static_cast<std::uint64_t>(first_difference))};
    return made(classes.bytes, kByteChange, values);
}

}  // namespace

// On false, `out` may already be partly filled, so the caller must drop it.
bool change_classes(PyObject* argument, ChangeClasses& out) {
    const char* const message = "argument 'changes': must be a tuple (Change, FieldChange, ByteChange, class types)";
    if (!PyTuple_Check(argument) || PyTuple_Size(argument) != 4) return raise(PyExc_TypeError, message), false;
    out.change = PyTuple_GetItem(argument, 0);
    out.field = PyTuple_GetItem(argument, 1);
    out.bytes = PyTuple_GetItem(argument, 2);
    if (!PyType_Check(out.change) || !PyType_Check(out.field) || !PyType_Check(out.bytes)) {
        return raise(PyExc_TypeError, message), false;
    }
    // Any iterable of class types will do here; if it is not iterable, Python's own exception is
    // passed on.
    Ref left = Ref::steal(PySequence_Tuple(PyTuple_GetItem(argument, 3)));
    if (!left) return false;
    // One flag for each 16-bit value, 0 to 0xFFFF, so a lookup by an object's class type needs no
    // range check.
    out.left.assign(0x10000, false);
    for (Py_ssize_t i = 0, n = PyTuple_Size(left.get()); i < n; ++i) {
        const long class_type = PyLong_AsLong(PyTuple_GetItem(left.get(), i));
        // PyLong_AsLong returns -1 both for a failed conversion and for a real -1. The first keeps
        // its own exception, the second gets the message; 0xFFFF is accepted and 0x10000 refused.
        if (class_type < 0 || class_type > 0xFFFF) {
            if (!PyErr_Occurred()) raise(PyExc_TypeError, message);
            return false;
        }
        out.left[static_cast<std::size_t>(class_type)] = true;
    }
    return true;
}

PageNames page_names(const prp::PrpPage& page) {
    // Neither string is checked here: new_change tests both before it takes references to them.
    return {Ref::steal(new_str(page.header().age_name)), Ref::steal(new_str(page.header().page_name))};
}

namespace {

// The object-changed change of `new_key` with these fields and byte change (whose references it takes).
PyObject* new_change(const ChangeClasses& classes, const PageNames& names, const std::string& name,
                     const prp::ObjectKey& new_key, PyObject* field_changes, PyObject* byte_change) {
    const InternedNames* kind = interned_names(kObjectChanged);
    const bool named = kind && names.age && names.page;
    // The values follow kChange position by position: the fields go in at index 7 and the byte
    // change at 8, with None at 6 and from 9 to 12. A change to one list needs the same change in
    // the other.
    const std::array values = {named ? Py_NewRef(kind->names[0].get()) : nullptr,
                               named ? Py_NewRef(names.age.get()) : nullptr,
                               named ? Py_NewRef(names.page.get()) : nullptr,
                               new_int(std::uint64_t{new_key.class_type}),
                               new_class_name(new_key.class_type),
                               new_str(name),
                               Py_NewRef(Py_None),
                               field_changes,
                               byte_change,
                               Py_NewRef(Py_None),
                               Py_NewRef(Py_None),
                               Py_NewRef(Py_None),
                               Py_NewRef(Py_None)};
    return made(classes.change, kChange, values);
}

}  // namespace

PyObject* new_object_change(const ChangeClasses& classes, const PageNames& names, const std::string& name,
                            const prp::ObjectKey& old_key, const prp::ObjectKey& new_key,
                            const std::vector<prp::ValueDifference>& fields, std::size_t first_difference) {
    // The byte change stands in only where no attribute differs; otherwise the attribute is None.
    PyObject* byte_change =
        fields.empty() ? new_byte_change(classes, old_key, new_key, first_difference) : Py_NewRef(Py_None);
    return new_change(classes, names, name, new_key, new_field_changes(classes, fields), byte_change);
}

PyObject* new_error_change(const ChangeClasses& classes, const PageNames& names, const std::string& name,
                           const prp::ObjectKey& old_key, const prp::ObjectKey& new_key,
                           const prp::ObjectComparison::DecodeErrors& errors, std::size_t first_difference) {
    const std::array values = {new_str("error"), new_optional_str(errors.old_error),
                               new_optional_str(errors.new_error)};
    const Ref field = Ref::steal(made(classes.field, kFieldChange, values));
    // PyTuple_Pack adds its own reference, so `field` still releases the one it holds.
    Ref field_changes = Ref::steal(field ? PyTuple_Pack(1, field.get()) : nullptr);
    // Where the old view fails to decode, the bytes' change too, as for an object without a view.
    PyObject* byte_change =
        errors.old_error ? new_byte_change(classes, old_key, new_key, first_difference) : Py_NewRef(Py_None);
    return new_change(classes, names, name, new_key, field_changes.release(), byte_change);
}

}  // namespace tessaly::py
