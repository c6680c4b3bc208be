// SdlFile owns a registry that its load methods grow; SdlDescriptor and
// SdlVariable are copies made by find, unaffected by later loads.
//
// One SdlFile may be used from many threads at once. Its registry has a mutex,
// taken only with the interpreter lock released (a thread waiting for it never
// holds the lock that the holder may need to log). A load reads and parses its
// files into a registry of its own, with neither lock held, and joins the
// shared one in one step at the end: loads into one SdlFile overlap but for
// that step, and a find sees each load whole or not at all.

#include <mutex>
#include <new>
#include <vector>

#include "python/module_types.hpp"

#include "python/errors.hpp"
#include "python/exact_text.hpp"
#include "python/pickling.hpp"
#include "sdl/descriptor/sdl_manager.hpp"
#include "util/text.hpp"

namespace tessaly::py {

namespace {

// Python calls reach a C++ manager that shares one box with its mutex. Arguments are converted
// before, and results turned into Python objects after, the helpers that take the mutex, because
// both steps need the interpreter lock. Loads go through load_into, find and descriptors through
// with_registry_without_gil, and the short queries through with_registry. Lookups copy their
// result out under the mutex and then box it. A descriptor makes its variable objects on request,
// each given its descriptor and index as its source.
struct SharedRegistry {
    std::mutex mutex;
    sdl::SdlManager manager;
};

// A new SdlFile of `type` holding `manager`.
PyObject* new_registry(PyTypeObject* type, sdl::SdlManager manager) {
    // The memory comes back zeroed but with no C++ object in it; on failure Python's MemoryError
    // is already set.
    PyObject* self = PyType_GenericAlloc(type, 0);
    if (!self) return nullptr;
    // A std::mutex can be neither copied nor moved, so the struct is built in place, with {} for a
    // new unlocked mutex and only the manager moved in.
    new (&reinterpret_cast<Boxed<SharedRegistry>*>(self)->value) SharedRegistry{{}, std::move(manager)};
    return self;
}

// Runs work(manager) with the registry's mutex held. A free mutex is taken at
// once; a busy one is waited for with the interpreter lock released. `work`
// touches no Python object.
template <class F>
auto with_registry(PyObject* self, F&& work) -> decltype(work(std::declval<sdl::SdlManager&>())) {
    // The return type is exactly that of `work`, so `work` must return a value: a reference into
    // the manager would be used after the mutex is free.
    SharedRegistry& registry = unbox<SharedRegistry>(self);
    // try_lock does not block, so a thread still holding the interpreter lock never waits here for
    // a mutex holder that may need that lock. Success also saves releasing and retaking the
    // interpreter lock.
    if (registry.mutex.try_lock()) {
        // adopt_lock tells the guard that the mutex is already held, leaving it only the unlock.
        // Locking again on the same thread would be undefined behaviour.
        const std::lock_guard held(registry.mutex, std::adopt_lock);
        return work(registry.manager);
    }
    return without_gil([&] {
        const std::lock_guard held(registry.mutex);
        return work(registry.manager);
    });
}

// As with_registry, with the interpreter lock released throughout: for work
// that reads or parses descriptors.
template <class F>
auto with_registry_without_gil(PyObject* self, F&& work) -> decltype(work(std::declval<sdl::SdlManager&>())) {
    SharedRegistry& registry = unbox<SharedRegistry>(self);
    return without_gil([&] {
        // The guard lives inside the lambda, so the mutex is free again before without_gil takes
        // the interpreter lock back. Moving it outside would make a thread wait for the
        // interpreter lock with the mutex held.
        const std::lock_guard held(registry.mutex);
        return work(registry.manager);
    });
}

// Runs load(fresh) on a registry of the call's own with the interpreter lock
// released, then moves what it loaded, also after a failure, into self's.
template <class F>
Result<std::uint64_t> load_into(PyObject* self, F&& load) {
    SharedRegistry& registry = unbox<SharedRegistry>(self);
    return without_gil([&] {
        // No other thread can see this manager, so filling it needs no mutex.
        sdl::SdlManager loaded;
        Result<std::uint64_t> count = load(loaded);
        // Taken only once loading is over. An error result still reaches the append: if `load`
        // leaves two descriptors and then reports an error, both join the registry and the caller
        // still gets the error. An exception from `load` skips the append.
        const std::lock_guard held(registry.mutex);
        registry.manager.append(std::move(loaded));
        return count;
    });
}
// Both return references into the Python object itself, valid only while `self` is alive.
const sdl::StateDescriptor& descriptor_of(PyObject* self) { return unbox<sdl::StateDescriptor>(self); }
const sdl::VarDescriptor& variable_of(PyObject* self) { return unbox<sdl::VarDescriptor>(self); }

// --- SdlVariable ---

PyObject* get_variable_name(PyObject* self, void*) {
    return guard([&] { return exact_str(variable_of(self).name); });
}

PyObject* get_var_type(PyObject* self, void*) {
    return guard([&] { return new_str(sdl::type_name(variable_of(self).var_type)); });
}

PyObject* get_count(PyObject* self, void*) { return new_int(variable_of(self).count); }

PyObject* get_default_value(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const auto& value = variable_of(self).default_value;
        // A missing default gives None, while a default that is an empty text gives an empty
        // string.
        if (!value) Py_RETURN_NONE;
        return exact_str(*value);
    });
}

PyObject* variable_repr(PyObject* self) {
    return guard([&] {
        const sdl::VarDescriptor& v = variable_of(self);
        // The Some(...) wrapper keeps a default whose text is None apart from no default at all,
        // which shows as default=None.
        const std::string shown = v.default_value ? "Some(" + text::quoted(*v.default_value) + ")" : "None";
        return exact_str("SdlVariable('" + v.name + "', type=" + std::string(sdl::type_name(v.var_type)) +
                         ", count=" + std::to_string(v.count) + ", default=" + shown + ")");
    });
}

PyGetSetDef variable_getters[] = {
    {"name", get_variable_name, nullptr, nullptr, nullptr},
    {"var_type", get_var_type, nullptr, nullptr, nullptr},
    {"count", get_count, nullptr, nullptr, nullptr},
    {"default_value", get_default_value, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// dealloc_sourced, box_sourced in get_variables and the Sourced size in sdl_variable_spec describe
// one layout and must change together.
PyType_Slot variable_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_sourced<sdl::VarDescriptor>)},
    {Py_tp_methods, item_pickling<sdl::VarDescriptor>},
    {Py_tp_repr, reinterpret_cast<void*>(variable_repr)},
    {Py_tp_getset, variable_getters},
    {0, nullptr},
};

// --- SdlDescriptor ---

PyObject* get_descriptor_name(PyObject* self, void*) {
    return guard([&] { return exact_str(descriptor_of(self).name); });
}

PyObject* get_version(PyObject* self, void*) { return new_int(std::uint64_t{descriptor_of(self).version}); }

PyObject* get_variables(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        // Each read builds a new list of copied variables, so changing the list in Python leaves
        // the descriptor as it was, and two reads give different objects.
        const auto& variables = descriptor_of(self).variables;
        return new_list(variables.size(), [&](std::size_t i) {
            // The descriptor and the index go along with the copy, so `i` must stay the variable's
            // position in this descriptor.
            return box_sourced(types().sdl_variable, sdl::VarDescriptor(variables[i]), self, i);
        });
    });
}

PyObject* descriptor_repr(PyObject* self) {
    return guard([&] {
        const sdl::StateDescriptor& d = descriptor_of(self);
        // A descriptor Door of version 3 with two variables shows as SdlDescriptor('Door', v3, 2
        // vars).
        return exact_str("SdlDescriptor('" + d.name + "', v" + std::to_string(d.version) + ", " +
                         std::to_string(d.variables.size()) + " vars)");
    });
}

PyGetSetDef descriptor_getters[] = {
    {"name", get_descriptor_name, nullptr, nullptr, nullptr},
    {"version", get_version, nullptr, nullptr, nullptr},
    {"variables", get_variables, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef descriptor_methods[] = {
    {"__reduce__", reduce_sdl_descriptor, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot descriptor_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<sdl::StateDescriptor>)},
    {Py_tp_repr, reinterpret_cast<void*>(descriptor_repr)},
    {Py_tp_getset, descriptor_getters},
    {Py_tp_methods, descriptor_methods},
    {0, nullptr},
};

// --- SdlFile ---

// SdlFile() takes nothing; any argument is refused with the usual messages.
PyObject* sdl_file_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        const char* display = "SdlFile.__new__()";
        const Py_ssize_t nargs = PyTuple_Size(args);
        if (nargs > 0) {
            // Refused on the count alone; the arguments themselves are not read.
            parse_args(display, {}, nullptr, nargs, nullptr, {});
            return nullptr;
        }
        if (kwargs && PyDict_Size(kwargs) > 0) {
            Py_ssize_t pos = 0;
            PyObject *key, *value;
            // Only the first keyword is fetched, which is enough for a refusal: SdlFile(a=1, b=2)
            // passes on just `a`. The key and value are borrowed from `kwargs`.
            PyDict_Next(kwargs, &pos, &key, &value);
            Ref names = Ref::steal(PyTuple_Pack(1, key));
            if (!names) return nullptr;
            // This imitates the fastcall layout, where keyword values follow the positional ones:
            // with no positional arguments, the value for names[0] is at &value.
            parse_args(display, {}, &value, 0, names.get(), {});
            return nullptr;
        }
        return new_registry(type, sdl::SdlManager{});
    });
}

PyObject* load_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("SdlFile.load_file()", names, args, nargs, kwnames, values)) return nullptr;
        auto path = path_arg(values[0], "path");
        if (!path) return nullptr;
        // The lambda runs without the interpreter lock, so it uses the converted path and must not
        // touch `values`.
        auto count = load_into(self, [&](sdl::SdlManager& loaded) { return loaded.load_file(*path); });
        // load_into has returned by now, so the interpreter lock is held again and an exception
        // can be set.
        if (!count) return raise_os_error(count.error());
        return new_int(*count);
    });
}

PyObject* load_directory(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("SdlFile.load_directory()", names, args, nargs, kwnames, values)) return nullptr;
        auto path = path_arg(values[0], "path");
        if (!path) return nullptr;
        auto count = load_into(self, [&](sdl::SdlManager& loaded) { return loaded.load_directory(*path); });
        if (!count) return raise_os_error(count.error());
        return new_int(*count);
    });
}

PyObject* find(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"name", "version"};
        PyObject* values[2];
        if (!parse_args("SdlFile.find()", names, args, nargs, kwnames, values)) return nullptr;
        auto name = text_arg(values[0], "name");
        if (!name) return nullptr;
        auto version = u32_arg(values[1], "version");
        if (!version) return nullptr;
        // The arguments are converted before this call because the lookup runs without the
        // interpreter lock. The result is a copy, so it can be boxed after the mutex is free.
        std::optional<sdl::StateDescriptor> found =
            with_registry_without_gil(self, [&](const sdl::SdlManager& m) { return m.find(*name, *version); });
        if (!found) Py_RETURN_NONE;
        return box(types().sdl_descriptor, std::move(*found));
    });
}

PyObject* descriptors(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        // The whole set is copied in one hold of the mutex, so the list shows a single state of
        // the registry even if a load finishes while it is built.
        std::vector<sdl::StateDescriptor> all =
            with_registry_without_gil(self, [](const sdl::SdlManager& m) { return m.descriptors(); });
        // Each element is moved out of the vector, so the maker may run only once for an index.
        return new_list(all.size(), [&](std::size_t i) { return box(types().sdl_descriptor, std::move(all[i])); });
    });
}

PyObject* versions(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"name"};
        PyObject* values[1];
        if (!parse_args("SdlFile.versions()", names, args, nargs, kwnames, values)) return nullptr;
        auto name = text_arg(values[0], "name");
        if (!name) return nullptr;
        // The numbers are copied out first because making Python ints needs the interpreter lock,
        // which `work` may run without. If there are none the result is an empty list, where find
        // gives None.
        const std::vector<std::uint32_t> found =
            with_registry(self, [&](const sdl::SdlManager& m) { return m.versions(*name); });
        return new_list(found.size(), [&](std::size_t i) { return new_int(std::uint64_t{found[i]}); });
    });
}

// Even len() and repr() can let other Python threads run, since a busy mutex makes with_registry
// release the interpreter lock.
std::uint64_t size_of(PyObject* self) {
    return with_registry(self, [](const sdl::SdlManager& m) { return m.size(); });
}

Py_ssize_t sdl_file_length(PyObject* self) {
    return guard([&] { return static_cast<Py_ssize_t>(size_of(self)); });
}

PyObject* sdl_file_repr(PyObject* self) {
    return guard([&] { return new_str("SdlFile(" + std::to_string(size_of(self)) + " descriptors)"); });
}

// The flags must match the C signatures: as_method adapts the functions that take an argument
// array and keyword names, while METH_NOARGS functions fit as they are. Python reads the text
// before each `--` as the method's signature.
PyMethodDef sdl_file_methods[] = {
    {"load_file", as_method(load_file), METH_FASTCALL | METH_KEYWORDS,
     "load_file($self, path)\n--\n\nLoad a single .sdl file."},
    {"load_directory", as_method(load_directory), METH_FASTCALL | METH_KEYWORDS,
     "load_directory($self, path)\n--\n\nLoad all .sdl files from a directory."},
    {"find", as_method(find), METH_FASTCALL | METH_KEYWORDS,
     "find($self, name, version)\n--\n\nFind a descriptor by name. Returns None if not found."},
    {"descriptors", descriptors, METH_NOARGS,
     "descriptors($self)\n--\n\nEvery loaded descriptor, in load order, duplicates included."},
    {"versions", as_method(versions), METH_FASTCALL | METH_KEYWORDS,
     "versions($self, name)\n--\n\nThe versions loaded for a name, ascending, each once."},
    {"__reduce__", reduce_sdl_file, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// With a length slot and no truth slot, an SdlFile without descriptors counts as false in a Python
// condition. Deallocation cannot meet a held mutex, as a running method's caller still holds a
// reference.
PyType_Slot sdl_file_slots[] = {
    {Py_tp_doc, const_cast<char*>("SdlFile()\n--\n\nSDL state descriptor manager.")},
    {Py_tp_new, reinterpret_cast<void*>(sdl_file_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<SharedRegistry>)},
    {Py_tp_repr, reinterpret_cast<void*>(sdl_file_repr)},
    {Py_sq_length, reinterpret_cast<void*>(sdl_file_length)},
    {Py_tp_methods, sdl_file_methods},
    {0, nullptr},
};

}  // namespace

// Takes over `manager` and puts it under a new mutex, so the caller's own copy, if it moved it in,
// is spent.
PyObject* new_sdl_file(sdl::SdlManager manager) { return new_registry(types().sdl_file, std::move(manager)); }

// The vector is copied under the mutex, and its pointers share ownership of constant strings, so
// the texts stay readable after later loads. There is no guard here: exceptions reach the caller,
// which must hold the interpreter lock.
std::vector<std::shared_ptr<const std::string>> sdl_file_sources(PyObject* self) {
    return with_registry(self, [](const sdl::SdlManager& m) { return m.sources(); });
}

PyType_Spec sdl_variable_spec = {"tessaly.SdlVariable", sizeof(Sourced<sdl::VarDescriptor>), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, variable_slots};

PyType_Spec sdl_descriptor_spec = {"tessaly.SdlDescriptor", sizeof(Boxed<sdl::StateDescriptor>), 0,
                                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, descriptor_slots};

// new_registry allocates by this size, so a smaller one would let its placement new write past the
// end of the object.
PyType_Spec sdl_file_spec = {"tessaly.SdlFile", sizeof(Boxed<SharedRegistry>), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, sdl_file_slots};

}  // namespace tessaly::py
