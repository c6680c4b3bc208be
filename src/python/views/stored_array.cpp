// The exporter behind a view's array memoryviews: a small object that points
// at the items and keeps their owner alive; it is not on the module, and
// Python code meets it only as a memoryview's obj.

#include "python/views/stored_array.hpp"

#include "python/module_types.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

constexpr Py_ssize_t kItemBytes = 4;
static_assert(sizeof(float) == kItemBytes && sizeof(std::uint32_t) == kItemBytes);

struct StoredArray {
    Ref owner;
    const void* items;
    Py_ssize_t shape[2];
    Py_ssize_t strides[2];
    char format[2];
};

// Where an empty array points: a buffer's items are never null.
constexpr std::uint32_t kNoItems = 0;

int get_buffer(PyObject* self, Py_buffer* view, int flags) {
    view->obj = nullptr;
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, "Object is not writable.");
        return -1;
    }
    StoredArray& array = unbox<StoredArray>(self);
    // The items are in C order: Fortran order only for a single row.
    if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && array.shape[0] > 1) {
        PyErr_SetString(PyExc_BufferError, "Array is not Fortran contiguous.");
        return -1;
    }
    const bool shaped = (flags & PyBUF_ND) == PyBUF_ND;
    view->buf = const_cast<void*>(array.items);
    view->len = array.shape[0] * array.shape[1] * kItemBytes;
    view->readonly = 1;
    // A consumer that asks for no shape takes the items as plain bytes.
    view->itemsize = shaped ? kItemBytes : 1;
    view->format = shaped && (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? array.format : nullptr;
    view->ndim = shaped ? 2 : 1;
    view->shape = shaped ? array.shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? array.strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    view->obj = Py_NewRef(self);
    return 0;
}

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<StoredArray>)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(get_buffer)},
    {0, nullptr},
};

PyObject* new_memoryview(PyObject* owner, const void* items, char format, std::size_t rows, std::size_t columns) {
    const auto n_rows = static_cast<Py_ssize_t>(rows);
    const auto n_columns = static_cast<Py_ssize_t>(columns);
    StoredArray array{Ref::borrow(owner),
                      rows == 0 ? &kNoItems : items,
                      {n_rows, n_columns},
                      {n_columns * kItemBytes, kItemBytes},
                      {format, '\0'}};
    Ref exporter = Ref::steal(box(types().stored_array, std::move(array)));
    if (!exporter) return nullptr;
    return PyMemoryView_FromObject(exporter.get());
}

}  // namespace

PyType_Spec stored_array_spec = {"tessaly.StoredArray", sizeof(Boxed<StoredArray>), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* new_stored_memoryview(PyObject* owner, const float* items, std::size_t rows, std::size_t columns) {
    return new_memoryview(owner, items, 'f', rows, columns);
}

PyObject* new_stored_memoryview(PyObject* owner, const std::uint32_t* items, std::size_t rows, std::size_t columns) {
    return new_memoryview(owner, items, 'I', rows, columns);
}

}  // namespace tessaly::py
