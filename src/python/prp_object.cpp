// PrpObject: one object of a page, its key and its raw bytes.

#include <cstdio>

#include "core/class_index.hpp"
#include "python/key.hpp"
#include "python/module_types.hpp"
#include "python/pickling.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

// Each Python object here boxes an ObjectRef: a pointer to a page, a pointer to one entry in that
// page's key index, and a reference that keeps the Python page object alive. Getters follow those
// pointers at each access and cache nothing. new_prp_object fills the box; reduce_object turns it
// back into the page and a position in the index, from which restore_object makes an equal one
// through new_prp_object. All of this relies on the key index staying in place while an object
// points into it.
const prp::ObjectKey& key_of(PyObject* self) { return *unbox<ObjectRef>(self).key; }

// The page supplies the name for a key. The result is an owned string, whose making can throw, so
// callers stay inside guard.
std::string name_of(PyObject* self) {
    const ObjectRef& ref = unbox<ObjectRef>(self);
    return ref.page->key_name(*ref.key);
}

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(name_of(self)); });
}
PyObject* get_class_type(PyObject* self, void*) { return new_int(std::uint64_t{key_of(self).class_type}); }
PyObject* get_class_name(PyObject* self, void*) {
    return guard([&] { return new_str(ClassIndex::class_name(key_of(self).class_type)); });
}
PyObject* get_object_id(PyObject* self, void*) { return new_int(std::uint64_t{key_of(self).object_id}); }
PyObject* get_location_sequence(PyObject* self, void*) {
    return new_int(std::uint64_t{key_of(self).location_sequence});
}
PyObject* get_data_len(PyObject* self, void*) { return new_int(std::uint64_t{key_of(self).data_len}); }

PyObject* get_data(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const ObjectRef& ref = unbox<ObjectRef>(self);
        auto bytes = ref.page->object_bytes(*ref.key);
        // A page with no bytes for this key gives None here, where typed_view raises OSError for
        // the same miss. Data that is present but empty still gives a bytes object.
        if (!bytes) Py_RETURN_NONE;
        return new_bytes(*bytes);
    });
}

PyObject* get_key(PyObject* self, void*) {
    return guard([&] {
        const ObjectRef& ref = unbox<ObjectRef>(self);
        return new_key(key_value(*ref.page, *ref.key));
    });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const prp::ObjectKey& key = key_of(self);
        char hex[8];
        // The class type is padded to four digits, so 1 shows as 0x0001. With the terminator that
        // takes five of the eight bytes.
        std::snprintf(hex, sizeof hex, "%04X", unsigned{key.class_type});
        return new_str("PrpObject('" + name_of(self) + "', class=0x" + hex + "/" +
                       std::string(ClassIndex::class_name(key.class_type)) + ")");
    });
}

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, "Object name.", nullptr},
    {"class_type", get_class_type, nullptr, "Class type ID.", nullptr},
    {"class_name", get_class_name, nullptr, "Human-readable class type name.", nullptr},
    {"object_id", get_object_id, nullptr, "Object ID.", nullptr},
    {"location_sequence", get_location_sequence, nullptr, "Location sequence number.", nullptr},
    {"data", get_data, nullptr, "Raw object data as bytes.", nullptr},
    {"data_len", get_data_len, nullptr, "Data length in bytes.", nullptr},
    {"key", get_key, nullptr, "The object's own key, from the page's index.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// dealloc_exact is the counterpart of box_exact in new_prp_object, so a change to how objects are
// allocated must cover both.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("A single object in a PRP file.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_exact<ObjectRef>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, view_methods()},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

// (_restore_object, (page, index)): pickle's memo keeps one copy of a page
// for all its objects.
PyObject* reduce_object(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const ObjectRef& ref = unbox<ObjectRef>(self);
        // The distance from the start of the index is the position: a key at &keys()[3] gives 3.
        // This holds only for a pointer into that same array, not for a copy of a key.
        const auto index = static_cast<std::uint64_t>(ref.key - ref.page->keys().data());
        Ref position = Ref::steal(new_int(index));
        return reduce_to("_restore_object", {ref.file.get(), position.get()});
    });
}

// The object at `index` of the page's key index, as listing makes it.
PyObject* restore_object(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"page", "index"};
        PyObject* values[2];
        if (!parse_args("_restore_object()", names, args, nargs, kwnames, values)) return nullptr;
        PyObject* file = instance_arg(values[0], types().prp_file, "page", "PrpFile");
        if (!file) return nullptr;
        // new_prp_object keeps the address of the chosen entry, so this must refer to the page's
        // own index and not to a local copy.
        const auto& keys = unbox<PageHandle>(file)->keys();
        auto index = index_arg(values[1], "index", keys.size());
        if (!index) return nullptr;
        return new_prp_object(file, keys[*index]);
    });
}

// Without Py_TPFLAGS_BASETYPE Python code cannot subclass this type, so the size given here is
// that of every instance.
PyType_Spec prp_object_spec = {"tessaly.PrpObject", sizeof(Boxed<ObjectRef>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

// Listing makes one of these per key.
PyObject* new_prp_object(PyObject* file, const prp::ObjectKey& key) {
    return box_exact(types().prp_object, ObjectRef{unbox<PageHandle>(file).get(), &key, Ref::borrow(file)});
}

}  // namespace tessaly::py
