// PrpFile._attribute_differences(old, new): the attributes of two views of
// one type that differ, as (path, old value, new value) tuples in declaration
// order, the values as the views give them (an array as its list). Nested
// records (a responder's states and commands, a parameter) are walked
// attribute by attribute (`states[0].commands[2].receivers[0]`), lists by
// position (an item one side lacks is None), keys by class and name (never by
// id or location), floats by value (a NaN equals a NaN). A private method of
// the command's: `tessaly diff` builds the JSON form of these values alone.
// The same walk in Python cost most of a changed object's time.

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "python/key.hpp"
#include "python/module_types.hpp"

namespace tessaly::py {

namespace {

// A type's attributes as it declares them (its getset descriptors, in the
// order of its dict), each as its name object and its text.
struct Attribute {
    Ref name;
    std::string text;
};
using Attributes = std::vector<Attribute>;

bool is_getset_descriptor(PyObject* value) {
    Ref name = Ref::steal(PyType_GetName(Py_TYPE(value)));
    return name && PyUnicode_CompareWithASCIIString(name.get(), "getset_descriptor") == 0;
}

// Read once per type and kept: the record types are the module's, which live
// as long as the process, and so does this table (each entry holds its type;
// the table is never destroyed, as it would outlive the interpreter).
const Attributes* declared(PyTypeObject* type) {
    struct Entry {
        Ref type;
        Attributes attributes;
    };
    static auto& table = *new std::unordered_map<PyTypeObject*, Entry>;
    if (auto found = table.find(type); found != table.end()) return &found->second.attributes;
    Ref dict = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__dict__"));
    Ref items = dict ? Ref::steal(PyMapping_Items(dict.get())) : Ref();
    if (!items) return nullptr;
    Attributes attributes;
    for (Py_ssize_t i = 0, n = PyList_Size(items.get()); i < n; ++i) {
        PyObject* item = PyList_GetItem(items.get(), i);
        PyObject* name = PyTuple_GetItem(item, 0);
        if (!is_getset_descriptor(PyTuple_GetItem(item, 1))) continue;
        const char* text = PyUnicode_AsUTF8AndSize(name, nullptr);
        if (!text) return nullptr;
        attributes.push_back({Ref::borrow(name), text});
    }
    Entry entry{Ref::borrow(reinterpret_cast<PyObject*>(type)), std::move(attributes)};
    return &table.emplace(type, std::move(entry)).first->second.attributes;
}

bool is_plain(PyObject* value) {
    return value == Py_None || PyLong_Check(value) || PyUnicode_Check(value) || PyBytes_Check(value);
}
bool is_sequence(PyObject* value) { return PyList_Check(value) || PyTuple_Check(value); }
bool is_key(PyObject* value) { return PyObject_TypeCheck(value, types().key) != 0; }

// 1 when two keys are of one class and name, 0 when not, -1 on an error.
int same_key(PyObject* old, PyObject* fresh) {
    const KeyValue& a = unbox<KeyValue>(old);
    const KeyValue& b = unbox<KeyValue>(fresh);
    if (a.class_type != b.class_type) return 0;
    if (a.name == b.name) return 1;
    Ref old_name = Ref::steal(new_str(a.name));  // names as Python compares them
    Ref new_name = Ref::steal(new_str(b.name));
    if (!old_name || !new_name) return -1;
    return PyObject_RichCompareBool(old_name.get(), new_name.get(), Py_EQ);
}

class Walk {
public:
    explicit Walk(PyObject* out) : out_(out) {}

    // Adds the differences of two values under `path_`; false with the exception set on an error.
    bool values(PyObject* old, PyObject* fresh) {
        if (old == fresh) return true;
        const int equal = PyObject_RichCompareBool(old, fresh, Py_EQ);
        if (equal != 0) return equal > 0;  // equal values are the same under these rules too
        Ref old_list, new_list;  // an array as its list
        if (PyObject_TypeCheck(old, &PyMemoryView_Type)) {
            old_list = Ref::steal(PyObject_CallMethod(old, "tolist", nullptr));
            if (!(old = old_list.get())) return false;
        }
        if (PyObject_TypeCheck(fresh, &PyMemoryView_Type)) {
            new_list = Ref::steal(PyObject_CallMethod(fresh, "tolist", nullptr));
            if (!(fresh = new_list.get())) return false;
        }
        if (is_key(old) || is_key(fresh)) {
            const int same = is_key(old) && is_key(fresh) ? same_key(old, fresh) : 0;
            return same < 0 ? false : same > 0 || differ(old, fresh);
        }
        if (PyFloat_Check(old) && PyFloat_Check(fresh)) {
            const double a = PyFloat_AsDouble(old), b = PyFloat_AsDouble(fresh);
            return a == b || (std::isnan(a) && std::isnan(b)) || differ(old, fresh);
        }
        const bool sequences = is_sequence(old) && is_sequence(fresh);
        if (!sequences && (is_plain(old) || is_plain(fresh) || Py_TYPE(old) != Py_TYPE(fresh))) {
            return differ(old, fresh);
        }
        // Nested values of the module's views end a few levels down; other objects handed in may not.
        if (Py_EnterRecursiveCall(" in PrpFile._attribute_differences()") != 0) return false;
        const bool walked = sequences ? items(old, fresh) : attributes(old, fresh);
        Py_LeaveRecursiveCall();
        return walked;
    }

    // The attributes of two records of one type (a view's, or a nested record's under its path).
    bool attributes(PyObject* old, PyObject* fresh) {
        const Attributes* declared_here = declared(Py_TYPE(old));
        if (!declared_here) return false;
        const std::size_t at = path_.size();
        for (const Attribute& attribute : *declared_here) {
            Ref a = Ref::steal(PyObject_GetAttr(old, attribute.name.get()));
            Ref b = a ? Ref::steal(PyObject_GetAttr(fresh, attribute.name.get())) : Ref();
            if (!b) return false;
            path_.append(at == 0 ? "" : ".").append(attribute.text);
            const bool walked = values(a.get(), b.get());
            path_.resize(at);
            if (!walked) return false;
        }
        return true;
    }

private:
    bool items(PyObject* old, PyObject* fresh) {
        const Py_ssize_t old_size = PySequence_Size(old), new_size = PySequence_Size(fresh);
        if (old_size < 0 || new_size < 0) return false;
        const std::size_t at = path_.size();
        for (Py_ssize_t i = 0; i < std::max(old_size, new_size); ++i) {
            Ref a = i < old_size ? Ref::steal(PySequence_GetItem(old, i)) : Ref::borrow(Py_None);
            Ref b = i < new_size ? Ref::steal(PySequence_GetItem(fresh, i)) : Ref::borrow(Py_None);
            if (!a || !b) return false;
            path_.append("[").append(std::to_string(i)).append("]");
            const bool walked = values(a.get(), b.get());
            path_.resize(at);
            if (!walked) return false;
        }
        return true;
    }

    bool differ(PyObject* old, PyObject* fresh) {
        Ref path = Ref::steal(new_str(path_));
        Ref row = path ? Ref::steal(PyTuple_Pack(3, path.get(), old, fresh)) : Ref();
        return row && PyList_Append(out_, row.get()) == 0;
    }

    PyObject* out_;
    std::string path_;
};

}  // namespace

PyObject* prp_file_attribute_differences(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"old", "new"};
        PyObject* values[2] = {};
        if (!parse_args("PrpFile._attribute_differences()", names, args, nargs, kwnames, values)) return nullptr;
        if (Py_TYPE(values[0]) != Py_TYPE(values[1])) {
            return raise(PyExc_TypeError, "PrpFile._attribute_differences() compares two views of one type");
        }
        Ref out = Ref::steal(PyList_New(0));
        if (!out) return nullptr;
        Walk walk(out.get());
        return walk.attributes(values[0], values[1]) ? out.release() : nullptr;
    });
}

}  // namespace tessaly::py
