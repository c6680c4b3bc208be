// ObjectIterator: walks a page's keys in order; not registered on the module.

#include "python/module_types.hpp"

namespace tessaly::py {

namespace {

struct IteratorState {
    Ref file;  // the PrpFile, whose objects hold it in turn
    std::size_t position = 0;
};

PyObject* next(PyObject* self) {
    return guard([&]() -> PyObject* {
        IteratorState& it = unbox<IteratorState>(self);
        const auto& keys = unbox<PageHandle>(it.file.get())->keys();
        if (it.position >= keys.size()) return nullptr;  // StopIteration, without an exception set
        return new_prp_object(it.file.get(), keys[it.position++]);
    });
}

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<IteratorState>)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(next)},
    {0, nullptr},
};

}  // namespace

PyType_Spec object_iterator_spec = {"tessaly.ObjectIterator", sizeof(Boxed<IteratorState>), 0,
                                    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* new_object_iterator(PyObject* file) {
    return box(types().object_iterator, IteratorState{Ref::borrow(file), 0});
}

}  // namespace tessaly::py
