#include "python/fork_hook.hpp"

#include "util/parallel.hpp"

namespace tessaly::py {

namespace {

// Called with the interpreter lock held, which the kept threads never take
// while idle; threads busy with another Python thread's call are left, as
// waiting for them could wait for that lock.
PyObject* end_threads(PyObject*, PyObject*) {
    return guard([]() -> PyObject* {
        parallel::end_kept_threads();
        Py_RETURN_NONE;
    });
}

PyMethodDef end_threads_def = {"_end_threads", end_threads, METH_NOARGS,
                               "_end_threads()\n--\n\nEnd the kept worker threads before a fork."};

}  // namespace

bool register_fork_hook() {
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os) return false;
    Ref register_at_fork = Ref::steal(PyObject_GetAttrString(os.get(), "register_at_fork"));
    // A platform without fork has no such function, and nothing to do.
    if (!register_at_fork) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        return true;
    }
    Ref hook = Ref::steal(PyCFunction_New(&end_threads_def, nullptr));
    Ref args = Ref::steal(PyTuple_New(0));
    Ref kwargs = Ref::steal(PyDict_New());
    if (!hook || !args || !kwargs || PyDict_SetItemString(kwargs.get(), "before", hook.get()) != 0) return false;
    return Ref::steal(PyObject_Call(register_at_fork.get(), args.get(), kwargs.get())).get() != nullptr;
}

}  // namespace tessaly::py
