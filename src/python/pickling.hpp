#pragma once
// Pickling and copying. Every class reduces to one of the module's private
// reconstructors (module functions named _restore_*, outside __all__), which
// rebuild an object from what loading takes, through the same parsers:
//   PrpFile         _restore_page(data, path)       the bytes the page was loaded from, and its path or None
//   PrpObject       _restore_object(page, index)    its PrpFile and its place in the key index
//   PageHeaderInfo  _restore_header(data)           the page's header bytes
//   each view       _restore_view(object, method)   its PrpObject and the as_* method that made it, or
//                                                   for a view that keeps none of the page the object's
//                                                   bytes (a Mipmap: those before the image, and the image)
//   PythonParam, PageEntry, SdlVariable, ResponderState, ResponderCommand, OneShotCallback
//                   _restore_item(owner, index)     the object whose list holds it, and where
//   AgeFile         _restore_age(age_name, content) an ".age" text that parses into it
//   SdlFile         _restore_sdl(texts)             the ".sdl" texts it loaded, in load order
//   SdlDescriptor   _restore_descriptor(content)    an ".sdl" text of its one block
//   Key             _restore_key(data)              its stored form, as the key index stores keys
//   PageSet         _restore_page_set(pages, failures, age, ages, install)
//                                                   its PrpFiles (each page's bytes stored once by
//                                                   pickle's memo), its failures, its AgeFile or None,
//                                                   its AgeFiles and its Install or None
//   PageError and the exceptions of loading: their type, message and dict (offset, errno, notes)
//   Reference       _restore_reference(source, field, key, target, external, elsewhere)
//                                                   what it holds
//   Install         _restore_install(path)          its folder, read again
// Objects that come from another keep an owned reference to it (a PrpObject
// its PrpFile, a value its owner; a view keeps what views/view_registry.hpp
// says), so that pickle's memo stores a page once however many of its
// objects travel with it.

#include <cstddef>
#include <initializer_list>

#include "python/binding.hpp"

namespace tessaly::py {

// Where an instance came from: the object it was made from and its place there.
struct Source {
    Ref origin;
    std::size_t index = 0;
};

// The layout of the classes whose instances keep their Source: Boxed<T>
// followed by the Source, so that unbox<T> reads them as any other.
template <class T>
struct Sourced {
    Boxed<T> boxed;
    Source source;
};

template <class T>
Source& source_of(PyObject* self) {
    static_assert(sizeof(Sourced<T>) == sizeof(Boxed<T>) + sizeof(Source), "the Source must follow the value");
    return reinterpret_cast<Sourced<T>*>(self)->source;
}

// A new instance of `type` holding `value`, made from `origin` at `index`.
template <class T>
PyObject* box_sourced(PyTypeObject* type, T&& value, PyObject* origin, std::size_t index) {
    PyObject* self = box(type, std::forward<T>(value));
    if (self) new (&source_of<std::decay_t<T>>(self)) Source{Ref::borrow(origin), index};
    return self;
}

// The Source is set right after creation, or its memory is still zeroed: a
// null reference either way, so destroying it is always right.
template <class T>
void dealloc_sourced(PyObject* self) {
    source_of<T>(self).~Source();
    dealloc<T>(self);
}

// (restorer, args): the module function `restorer` and a tuple of `args`,
// borrowed references. nullptr with the exception set.
PyObject* reduce_to(const char* restorer, std::initializer_list<PyObject*> args);

// The value classes' __reduce__: (_restore_item, (owner, index)).
PyObject* reduce_item(PyObject* owner, std::size_t index);
template <class T>
PyObject* reduce_sourced_item(PyObject* self, PyObject*) {
    return guard([&] {
        const Source& source = source_of<T>(self);
        return reduce_item(source.origin.get(), source.index);
    });
}

// The method table of the value classes: __reduce__ alone.
template <class T>
inline PyMethodDef item_pickling[] = {
    {"__reduce__", reduce_sourced_item<T>, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The reconstructors, defined beside the classes they rebuild, and their
// table, which the module adds to itself.
PyObject* restore_page(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_object(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_header(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_view(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_item(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_age(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_sdl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_descriptor(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_key(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_page_set(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_reference(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* restore_install(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern PyMethodDef restorers[];

// PrpObject's __reduce__, in the view registry's method table.
PyObject* reduce_object(PyObject* self, PyObject*);

// The SDL classes' __reduce__ methods.
PyObject* reduce_sdl_file(PyObject* self, PyObject*);
PyObject* reduce_sdl_descriptor(PyObject* self, PyObject*);

// `value` if it is an instance of `type`, else nullptr with the TypeError of
// an argument that cannot be converted ("argument 'page': 'int' object cannot
// be converted to 'PrpFile'").
PyObject* instance_arg(PyObject* value, PyTypeObject* type, const char* name, const char* type_name);

// An index below `size`, or nullopt with the exception set: the usual
// integer conversion errors, then ValueError "index N out of range".
std::optional<std::size_t> index_arg(PyObject* value, const char* name, std::size_t size);

}  // namespace tessaly::py
