// The shared part of pickling: reductions, the argument checks of the
// reconstructors, the value classes' reconstructor, the SDL classes' two, and
// the table of them all.

#include "python/pickling.hpp"

#include <string>
#include <utility>
#include <vector>

#include "python/exact_text.hpp"
#include "python/module_types.hpp"
#include "sdl/descriptor/sdl_manager.hpp"
#include "sdl/descriptor/sdl_reader.hpp"
#include "sdl/descriptor/sdl_writer.hpp"

namespace tessaly::py {

// Turns objects into a restorer and its arguments for pickle, and rebuilds them from those
// arguments. The reduce functions gather what an object can be made from again, its owner and
// position or its SDL text, and pass it to reduce_to. That looks the restorer up on the module by
// name, so the name must stand in the restorers table below. The restore functions check what they
// are given, then read the owner's list or parse the text again. A null argument to reduce_to
// means that making it failed, so callers may pass a fresh result unchecked.
PyObject* reduce_to(const char* restorer, std::initializer_list<PyObject*> args) {
    for (PyObject* arg : args) {
        if (!arg) return nullptr;  // making it failed; its error is set
    }
    Ref function = Ref::steal(PyObject_GetAttrString(types().module, restorer));
    if (!function) return nullptr;
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
    if (!tuple) return nullptr;
    Py_ssize_t i = 0;
    for (PyObject* arg : args) {
        // PyTuple_SetItem takes over a reference even when it fails, while the arguments are
        // borrowed, so each gets a new reference first. Without it the caller's own reference
        // would be released twice.
        if (PyTuple_SetItem(tuple.get(), i++, Py_NewRef(arg)) != 0) return nullptr;
    }
    return PyTuple_Pack(2, function.get(), tuple.get());
}

PyObject* reduce_item(PyObject* owner, std::size_t index) {
    // A null origin gets its own error here, because reduce_to would take the null for a failure
    // whose exception is already set. The position needs no check, as a failed new_int does set
    // one.
    if (!owner) return raise(PyExc_TypeError, "cannot pickle an object without its owner");
    Ref position = Ref::steal(new_int(std::uint64_t{index}));
    return reduce_to("_restore_item", {owner, position.get()});
}

// The result is the same borrowed pointer, not a new reference. The exact type is compared, so an
// instance of a subclass is refused too.
PyObject* instance_arg(PyObject* value, PyTypeObject* type, const char* name, const char* type_name) {
    if (Py_IS_TYPE(value, type)) return value;
    return raise(PyExc_TypeError, std::string("argument '") + name + "': '" + py::type_name(value) +
                                      "' object cannot be converted to '" + type_name + "'");
}

// Only an exact int passes, so True is refused although bool derives from int. Negative numbers do
// not count from the end as in a Python list. With size 3, the indexes 0 to 2 pass, while 3, -1
// and 2**70 raise ValueError; with size 0 no index passes.
std::optional<std::size_t> index_arg(PyObject* value, const char* name, std::size_t size) {
    if (!PyLong_CheckExact(value)) {
        raise(PyExc_TypeError,
              std::string("argument '") + name + "': '" + type_name(value) + "' object cannot be converted to 'int'");
        return std::nullopt;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    // A result of -1 alone is no failure: it also stands for a real -1 and for a number too large
    // for long long, which sets overflow but no exception. Both go on to the range check.
    if (v == -1 && PyErr_Occurred()) return std::nullopt;
    if (overflow != 0 || v < 0 || static_cast<unsigned long long>(v) >= size) {
        raise(PyExc_ValueError, "index out of range");
        return std::nullopt;
    }
    return static_cast<std::size_t>(v);
}

namespace {

// The owners of the value classes and the attribute that lists their values.
struct ItemOwner {
    // A member pointer, because the table is constexpr while the type objects are only looked up
    // in types() at the call.
    PyTypeObject* ModuleTypes::*type;
    const char* attribute;
};

// The attribute's list must keep the order by which the values got their index, or a pickled value
// comes back as a different one. A new owner class needs a row here and its name in the message of
// restore_item.
constexpr ItemOwner kItemOwners[] = {
    {&ModuleTypes::python_file_mod, "params"},   {&ModuleTypes::age_file, "pages"},
    {&ModuleTypes::sdl_descriptor, "variables"}, {&ModuleTypes::responder_mod, "states"},
    {&ModuleTypes::responder_state, "commands"}, {&ModuleTypes::responder_command, "callbacks"},
};

}  // namespace

// The value at `index` of the owner's list, made as reading the list makes it.
PyObject* restore_item(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"owner", "index"};
        PyObject* values[2];
        if (!parse_args("_restore_item()", names, args, nargs, kwnames, values)) return nullptr;
        const ItemOwner* owner = nullptr;
        for (const ItemOwner& candidate : kItemOwners) {
            if (Py_IS_TYPE(values[0], types().*candidate.type)) owner = &candidate;
        }
        if (!owner) {
            // No object has a null type, so instance_arg always fails here and serves only to
            // build the usual TypeError.
            return instance_arg(values[0], nullptr, "owner",
                                "PythonFileMod, AgeFile, SdlDescriptor, ResponderMod, ResponderState or "
                                "ResponderCommand");
        }
        Ref list = Ref::steal(PyObject_GetAttrString(values[0], owner->attribute));
        if (!list) return nullptr;
        const Py_ssize_t size = PyList_Size(list.get());
        if (size < 0) return nullptr;
        auto index = index_arg(values[1], "index", static_cast<std::size_t>(size));
        if (!index) return nullptr;
        // PyList_GetItem lends a reference that belongs to the list, and the list may go away when
        // this function returns, so the value needs a reference of its own.
        return Py_XNewRef(PyList_GetItem(list.get(), static_cast<Py_ssize_t>(*index)));
    });
}

// --- SdlFile and SdlDescriptor ---

PyObject* reduce_sdl_file(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const std::vector<std::shared_ptr<const std::string>> sources = sdl_file_sources(self);
        Ref texts = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(sources.size())));
        if (!texts) return nullptr;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            PyObject* text = exact_str(*sources[i]);
            // PyTuple_SetItem takes over text whether it succeeds or not, so nothing is released
            // here.
            if (!text || PyTuple_SetItem(texts.get(), static_cast<Py_ssize_t>(i), text) != 0) return nullptr;
        }
        return reduce_to("_restore_sdl", {texts.get()});
    });
}

// A registry loaded with the texts, in order, as loading their files would.
PyObject* restore_sdl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"texts"};
        PyObject* values[1];
        if (!parse_args("_restore_sdl()", names, args, nargs, kwnames, values)) return nullptr;
        if (!PyTuple_Check(values[0])) {
            return raise(PyExc_TypeError,
                         "argument 'texts': '" + type_name(values[0]) + "' object cannot be converted to 'tuple'");
        }
        const Py_ssize_t count = PyTuple_Size(values[0]);
        // All texts are converted before the manager exists, so a bad item raises with no registry
        // half loaded. An empty tuple is valid and adds nothing.
        std::vector<std::string> texts;
        for (Py_ssize_t i = 0; i < count; ++i) {
            auto text = text_arg(PyTuple_GetItem(values[0], i), "texts");
            if (!text) return nullptr;
            texts.push_back(std::move(*text));
        }
        sdl::SdlManager manager;
        for (std::string& text : texts) manager.add(std::move(text));
        return new_sdl_file(std::move(manager));
    });
}

PyObject* reduce_sdl_descriptor(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const sdl::StateDescriptor& descriptor = unbox<sdl::StateDescriptor>(self);
        const std::string text = sdl::descriptor_text(descriptor);
        // Parsing the text back at once makes a descriptor that the text form cannot carry fail
        // while it is being pickled, when the original is still at hand, instead of coming back
        // changed.
        const std::vector<sdl::StateDescriptor> again = sdl::parse_descriptors(text);
        if (again.size() != 1 || again.front() != descriptor) {
            return raise(PyExc_ValueError, "cannot pickle a descriptor that its text does not give back");
        }
        Ref content = Ref::steal(exact_str(text));
        return reduce_to("_restore_descriptor", {content.get()});
    });
}

// The one descriptor of an ".sdl" text.
PyObject* restore_descriptor(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"content"};
        PyObject* values[1];
        if (!parse_args("_restore_descriptor()", names, args, nargs, kwnames, values)) return nullptr;
        auto content = text_arg(values[0], "content");
        if (!content) return nullptr;
        std::vector<sdl::StateDescriptor> found = sdl::parse_descriptors(*content);
        // No block and several blocks are both refused, which also makes front() valid below.
        if (found.size() != 1) return raise(PyExc_ValueError, "expected the text of one state descriptor");
        return box(types().sdl_descriptor, std::move(found.front()));
    });
}

// Pickle stores a function by module and name and calls it with positional arguments, so renaming
// an entry or reordering its parameters breaks pickles already written. The row of nulls ends the
// table.
PyMethodDef restorers[] = {
    {"_restore_page", as_method(restore_page), METH_FASTCALL | METH_KEYWORDS,
     "_restore_page(data, path=None)\n--\n\nA page loaded from its bytes, under its path (unpickling a PrpFile)."},
    {"_restore_object", as_method(restore_object), METH_FASTCALL | METH_KEYWORDS,
     "_restore_object(page, index)\n--\n\nThe object at a place of a page's key index (unpickling a PrpObject)."},
    {"_restore_header", as_method(restore_header), METH_FASTCALL | METH_KEYWORDS,
     "_restore_header(data)\n--\n\nA page header read from its bytes (unpickling a PageHeaderInfo)."},
    {"_restore_view", as_method(restore_view), METH_FASTCALL | METH_KEYWORDS,
     "_restore_view(object, method)\n--\n\nA typed view of an object (unpickling a view)."},
    {"_restore_item", as_method(restore_item), METH_FASTCALL | METH_KEYWORDS,
     "_restore_item(owner, index)\n--\n\nAn item of an object's list (unpickling a PythonParam, PageEntry, "
     "SdlVariable, ResponderState, ResponderCommand or OneShotCallback)."},
    {"_restore_age", as_method(restore_age), METH_FASTCALL | METH_KEYWORDS,
     "_restore_age(age_name, content)\n--\n\nA parsed .age text (unpickling an AgeFile)."},
    {"_restore_sdl", as_method(restore_sdl), METH_FASTCALL | METH_KEYWORDS,
     "_restore_sdl(texts)\n--\n\nA registry loaded with .sdl texts in order (unpickling an SdlFile)."},
    {"_restore_descriptor", as_method(restore_descriptor), METH_FASTCALL | METH_KEYWORDS,
     "_restore_descriptor(content)\n--\n\nThe one descriptor of an .sdl text (unpickling an SdlDescriptor)."},
    {"_restore_key", as_method(restore_key), METH_FASTCALL | METH_KEYWORDS,
     "_restore_key(data)\n--\n\nA key read from its stored form (unpickling a Key)."},
    {"_restore_page_set", as_method(restore_page_set), METH_FASTCALL | METH_KEYWORDS,
     "_restore_page_set(pages, failures, age, ages=None, install=None)\n--\n\nA page set of these pages, failures, "
     "age, ages and Install (unpickling a PageSet)."},
    {"_restore_reference", as_method(restore_reference), METH_FASTCALL | METH_KEYWORDS,
     "_restore_reference(source, field, key, target, external, decoded=True, elsewhere=False)\n--\n\nA reference "
     "holding these "
     "values (unpickling a Reference)."},
    {"_restore_install", as_method(restore_install), METH_FASTCALL | METH_KEYWORDS,
     "_restore_install(path)\n--\n\nThe install at this path, read again (unpickling an Install)."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace tessaly::py
