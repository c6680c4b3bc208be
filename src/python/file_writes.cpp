// _file_writer: the command's new small files, written on a few threads of the module's own while
// the interpreter goes on (`file::FileWriter`): the command's thread adds each folder's files as
// it makes them, and waits once for a whole set. A Python writer thread calling into the module
// gained little: around each call it waited for the interpreter lock that the command's thread held.

#include "python/file_writes.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "util/file_writer.hpp"

namespace tessaly::py {

namespace {

using Writer = std::unique_ptr<file::FileWriter>;

std::optional<std::string_view> text_of(PyObject* value) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (!text) return std::nullopt;
    return std::string_view(text, static_cast<std::size_t>(size));
}

// The writer of `self`; nullptr with RuntimeError set in a child process made by fork.
file::FileWriter* writer_of(PyObject* self) {
    file::FileWriter* writer = unbox<Writer>(self).get();
    if (writer->inherited()) {
        PyErr_SetString(PyExc_RuntimeError, "a file writer cannot be used in a child process");
        return nullptr;
    }
    return writer;
}

// The files of `files`, (name, temporary, data) tuples, borrowing from them; nullopt with an error set.
std::optional<std::vector<file::NewFile>> files_of(PyObject* files) {
    constexpr const char* kItems = "_FileWriter.add() files must be a list of (name, temporary, data) tuples";
    if (!PyList_Check(files)) {
        PyErr_SetString(PyExc_TypeError, kItems);
        return std::nullopt;
    }
    const Py_ssize_t count = PyList_Size(files);
    std::vector<file::NewFile> out;
    out.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PyList_GetItem(files, i);
        if (!item || !PyTuple_Check(item) || PyTuple_Size(item) != 3 || !PyBytes_Check(PyTuple_GetItem(item, 2))) {
            PyErr_SetString(PyExc_TypeError, kItems);
            return std::nullopt;
        }
        auto name = text_of(PyTuple_GetItem(item, 0));
        if (!name) return std::nullopt;
        auto temporary = text_of(PyTuple_GetItem(item, 1));
        if (!temporary) return std::nullopt;
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(PyTuple_GetItem(item, 2), &data, &size) != 0) return std::nullopt;
        out.push_back({*name,
                       *temporary,
                       {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)}});
    }
    return out;
}

PyObject* add(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return guard([&]() -> PyObject* {
        if (nargs != 2) {
            PyErr_SetString(PyExc_TypeError, "_FileWriter.add() takes exactly 2 arguments (folder, files)");
            return nullptr;
        }
        file::FileWriter* writer = writer_of(self);
        if (!writer) return nullptr;
        if (!PyUnicode_Check(args[0])) {
            PyErr_SetString(PyExc_TypeError, "_FileWriter.add() folder must be a str");
            return nullptr;
        }
        auto folder = text_of(args[0]);
        if (!folder) return nullptr;
        // A copy of the list, whose tuples hold the texts and bytes that add borrows while it
        // copies them (and waits for room) with the interpreter lock released.
        Ref held =
            Ref::steal(PyList_Check(args[1]) ? PyList_GetSlice(args[1], 0, PyList_Size(args[1])) : Py_NewRef(args[1]));
        if (!held) return nullptr;
        auto files = files_of(held.get());
        if (!files) return nullptr;
        without_gil([&] { writer->add(*folder, *files); });
        Py_RETURN_NONE;
    });
}

// (index, errno, strerror, step): step 0 the temporary file's creation, 1 its writing or closing,
// 2 the rename.
PyObject* new_failure(const file::FailedFile& failed) {
    const int code = failed.failure.code;
    return Py_BuildValue("(niUi)", static_cast<Py_ssize_t>(failed.index), code, std::strerror(code),
                         static_cast<int>(failed.failure.step));
}

PyObject* wait(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        file::FileWriter* writer = writer_of(self);
        if (!writer) return nullptr;
        const std::vector<file::FailedFile> failures = without_gil([&] { return writer->wait(); });
        Ref list = Ref::steal(PyList_New(0));
        if (!list) return nullptr;
        for (const file::FailedFile& failed : failures) {
            Ref item = Ref::steal(new_failure(failed));
            if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
        }
        return list.release();
    });
}

// Made by _file_writer, on the module; the type itself is not, as nothing else makes or copies one.
PyTypeObject* writer_type = nullptr;

PyObject* new_writer(PyObject*, PyObject* arg) {
    return guard([&]() -> PyObject* {
        const Py_ssize_t writers = PyLong_AsSsize_t(arg);
        if (writers == -1 && PyErr_Occurred()) return nullptr;
        if (writers < 1) {
            PyErr_SetString(PyExc_ValueError, "_file_writer() writers must be at least 1");
            return nullptr;
        }
        return box(writer_type, std::make_unique<file::FileWriter>(static_cast<std::size_t>(writers)));
    });
}

// The files still queued are written first, with the interpreter lock released. A copy in a child
// process made by fork is left as it is: its threads are not there to end.
void writer_dealloc(PyObject* self) {
    Writer& writer = unbox<Writer>(self);
    if (writer->inherited()) {
        static_cast<void>(writer.release());
    } else {
        without_gil([&] { writer.reset(); });
    }
    dealloc<Writer>(self);
}

PyMethodDef writer_methods[] = {
    {"add", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(add)), METH_FASTCALL,
     "add($self, folder, files, /)\n--\n\nQueues the (name, temporary, data) files of `folder`, copied, and "
     "returns once there is room for them (64 MiB queued at most; the interpreter lock released "
     "meanwhile): each is written to its temporary name in the folder, then renamed over its name."},
    {"wait", wait, METH_NOARGS,
     "wait($self, /)\n--\n\nReturns once every file added is written, the interpreter lock released "
     "meanwhile: the failures among the files added since the last wait, as (index, errno, strerror, "
     "step) tuples, the index counting those files in the order added, step 0 for the temporary's "
     "creation, 1 its writing, 2 the rename. A failed file's temporary is removed."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot writer_slots[] = {
    {Py_tp_doc, const_cast<char*>("New files written on threads of the module's own, each folder's files by one "
                                  "thread.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(writer_dealloc)},
    {Py_tp_methods, writer_methods},
    {0, nullptr},
};

PyType_Spec writer_spec = {"tessaly._FileWriter", sizeof(Boxed<Writer>), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, writer_slots};

PyMethodDef writer_functions[] = {
    {"_file_writer", new_writer, METH_O,
     "_file_writer(writers, /)\n--\n\nA writer of new files on up to `writers` threads of the module's own, "
     "each folder's files by one thread."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool add_file_writer(PyObject* module) {
    if (!writer_type) writer_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&writer_spec));
    return writer_type && PyModule_AddFunctions(module, writer_functions) == 0;
}

}  // namespace tessaly::py
