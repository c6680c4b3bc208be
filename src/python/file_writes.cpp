// _write_files: a batch of new files, each written to its temporary name and renamed over its path,
// all with the interpreter lock released. The command writes small files this way from one thread
// while its main thread names and hashes the next ones: written one call at a time, each write
// waited for the lock the main thread held.

#include "python/file_writes.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/file.hpp"

namespace tessaly::py {

namespace {

struct Pending {
    std::string path;
    std::string temporary;
    std::span<const std::uint8_t> data;  // borrowed from the bytes object the batch list holds
};

std::optional<std::string> text_of(PyObject* value) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (!text) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(size));
}

// The batch's items, (path, temporary, data), checked and read; nullopt with TypeError set otherwise.
std::optional<std::vector<Pending>> pending_of(PyObject* batch) {
    if (!PyList_Check(batch)) {
        PyErr_SetString(PyExc_TypeError, "_write_files() argument must be a list");
        return std::nullopt;
    }
    const Py_ssize_t count = PyList_Size(batch);
    std::vector<Pending> pending;
    pending.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PyList_GetItem(batch, i);
        if (!item || !PyTuple_Check(item) || PyTuple_Size(item) != 3 || !PyBytes_Check(PyTuple_GetItem(item, 2))) {
            PyErr_SetString(PyExc_TypeError, "_write_files() items must be (path, temporary, data) tuples");
            return std::nullopt;
        }
        auto path = text_of(PyTuple_GetItem(item, 0));
        if (!path) return std::nullopt;
        auto temporary = text_of(PyTuple_GetItem(item, 1));
        if (!temporary) return std::nullopt;
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(PyTuple_GetItem(item, 2), &data, &size) != 0) return std::nullopt;
        pending.push_back({std::move(*path),
                           std::move(*temporary),
                           {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)}});
    }
    return pending;
}

struct Failed {
    std::size_t index;
    file::ReplaceFailure failure;
};

// (index, errno, strerror, step): step 0 the temporary file's creation, 1 its writing or closing,
// 2 the rename.
PyObject* new_failure(const Failed& failed) {
    const int code = failed.failure.code;
    return Py_BuildValue("(niUi)", static_cast<Py_ssize_t>(failed.index), code, std::strerror(code),
                         static_cast<int>(failed.failure.step));
}

PyObject* write_files(PyObject*, PyObject* batch) {
    return guard([&]() -> PyObject* {
        // A copy of the list, so that the bytes it holds outlive the writes whatever the caller does.
        Ref held = Ref::steal(PyList_Check(batch) ? PyList_GetSlice(batch, 0, PyList_Size(batch)) : Py_NewRef(batch));
        if (!held) return nullptr;
        auto pending = pending_of(held.get());
        if (!pending) return nullptr;
        const std::vector<Failed> failures = without_gil([&] {
            std::vector<Failed> found;
            for (std::size_t i = 0; i < pending->size(); ++i) {
                const Pending& file = (*pending)[i];
                if (auto failed = file::replace_file(file.path, file.temporary, file.data))
                    found.push_back({i, *failed});
            }
            return found;
        });
        Ref list = Ref::steal(PyList_New(0));
        if (!list) return nullptr;
        for (const Failed& failed : failures) {
            Ref item = Ref::steal(new_failure(failed));
            if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
        }
        return list.release();
    });
}

}  // namespace

PyMethodDef file_write_functions[] = {
    {"_write_files", write_files, METH_O,
     "_write_files(batch, /)\n--\n\nWrites each (path, temporary, data) of `batch` to its temporary name and "
     "renames it over its path, the interpreter lock released for the whole batch; a failed file's "
     "temporary is removed. Returns the failures as (index, errno, strerror, step) tuples, step 0 for "
     "the temporary's creation, 1 its writing, 2 the rename."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace tessaly::py
