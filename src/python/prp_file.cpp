// PrpFile: one loaded page, with its listing, filtering, counting and writing.

#include <functional>
#include <optional>
#include <unordered_map>

#include "core/class_index.hpp"
#include "python/errors.hpp"
#include "python/key.hpp"
#include "python/module_types.hpp"
#include "python/notebook.hpp"
#include "python/pickling.hpp"
#include "resource/prp/page_writer.hpp"
#include "util/byte_buffer.hpp"

namespace tessaly::py {

namespace {

// Gives Python a parsed page as PrpFile. Loading from a path or from bytes parses without the
// interpreter lock and puts the result behind a shared pointer to const, so the methods only read
// it. The listings walk the page's key index and make one object per accepted key, each from the
// PrpFile it belongs to. Writing encodes the page anew, whereas pickling carries the bytes the
// page holds, which restore_page parses again. Because the handle is shared, the buffer exporter
// used for pickling can keep the page alive apart from its PrpFile.
PageHandle& page_of(PyObject* self) { return unbox<PageHandle>(self); }

// The page becomes const here, so whatever still has to change it, such as set_path, must come
// before this call. The lock must be held, since box makes a Python object.
PyObject* new_prp_file(prp::PrpPage page) {
    return box(types().prp_file, std::make_shared<const prp::PrpPage>(std::move(page)));
}

PyObject* load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("PrpFile.load()", names, args, nargs, kwnames, values)) return nullptr;
        auto path = path_arg(values[0], "path");
        if (!path) return nullptr;
        // The lambda touches the C++ path and no Python object, so other threads can run during
        // the reading and parsing. The error becomes an exception only afterwards, with the lock
        // held again.
        auto page = without_gil([&] { return prp::PrpPage::from_file(*path); });
        if (!page) return raise_page_error(page.error());
        return new_prp_file(std::move(*page));
    });
}

// The bytes of `data`, copied: a bytes object, or for the reconstructor any
// buffer (pickle protocol 5's out-of-band ones), which may be mutable, so the
// copy is made with the lock held.
std::optional<ByteBuffer> data_copy(PyObject* data, bool buffers) {
    // A bytes object skips this branch even when buffers is true, because the path below can copy
    // it without the lock.
    if (buffers && !PyBytes_Check(data) && PyObject_CheckBuffer(data)) {
        Py_buffer view;
        // PyBUF_SIMPLE asks for one contiguous run of bytes, so buf and len describe all of the
        // data. An exporter that cannot give this fails with its exception set.
        if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) != 0) return std::nullopt;
        ByteBuffer copy =
            ByteBuffer::copy_of({static_cast<const std::uint8_t*>(view.buf), static_cast<std::size_t>(view.len)});
        // The copy stands on its own, so the exporter can be released at once. Until then an
        // exporter such as a bytearray refuses to be resized.
        PyBuffer_Release(&view);
        return copy;
    }
    auto bytes = bytes_arg(data, "data");
    if (!bytes) return std::nullopt;
    // The bytes object is immutable and held by the call: it can be copied without the lock.
    return without_gil([&] { return ByteBuffer::copy_of(*bytes); });
}

PyObject* from_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"data"};
        PyObject* values[1];
        if (!parse_args("PrpFile.from_bytes()", names, args, nargs, kwnames, values)) return nullptr;
        auto data = bytes_arg(values[0], "data");
        if (!data) return nullptr;
        // The bytes object is immutable and held by the call: it can be read without the lock.
        auto page = without_gil([&] { return prp::PrpPage::from_bytes(ByteBuffer::copy_of(*data)); });
        if (!page) return raise_page_error(page.error());
        return new_prp_file(std::move(*page));
    });
}

// Builds the list of objects whose key passes `keep`.
template <class Keep>
PyObject* object_list(PyObject* self, Keep keep) {
    const PageHandle& page = page_of(self);
    const auto& keys = page->keys();
    // The number of matches is not known beforehand, so the list starts empty and grows in index
    // order. If nothing matches, it is returned empty, not as an error.
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return nullptr;
    for (const prp::ObjectKey& key : keys) {
        if (!keep(key)) continue;
        // The key has passed the test by now, so skipped keys cost no Python object. PyList_Append
        // takes its own reference and the Ref drops the first one; on failure the partial list is
        // released as well.
        Ref object = Ref::steal(new_prp_object(self, key));
        if (!object || PyList_Append(list.get(), object.get()) != 0) return nullptr;
    }
    return list.release();
}

PyObject* objects(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const PageHandle& page = page_of(self);
        const auto& keys = page->keys();
        // Each key gives an object, so the list can be made at its full size, unlike in
        // object_list. Item i belongs to key i of the index.
        return new_list(keys.size(), [&](std::size_t i) { return new_prp_object(self, keys[i]); });
    });
}

PyObject* objects_of_type(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"class_type"};
        PyObject* values[1];
        if (!parse_args("PrpFile.objects_of_type()", names, args, nargs, kwnames, values)) return nullptr;
        auto class_type = u16_arg(values[0], "class_type");
        if (!class_type) return nullptr;
        return object_list(self, [&](const prp::ObjectKey& key) { return key.class_type == *class_type; });
    });
}

PyObject* objects_by_name(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"class_name"};
        PyObject* values[1];
        if (!parse_args("PrpFile.objects_by_name()", names, args, nargs, kwnames, values)) return nullptr;
        auto class_name = text_arg(values[0], "class_name");
        if (!class_name) return nullptr;
        return object_list(self, [&](const prp::ObjectKey& key) {
            // The comparison is exact, including case, and the name is looked up from each key's
            // type ID.
            return ClassIndex::class_name(key.class_type) == *class_name;
        });
    });
}

PyObject* find(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"name", "class_type"};
        PyObject* values[2];
        // The 1 is the number of required arguments. When class_type is left out, its value is
        // null, which class_filter accepts as no filter.
        if (!parse_args("PrpFile.find()", names, 1, args, nargs, kwnames, values)) return nullptr;
        auto name = text_arg(values[0], "name");
        if (!name) return nullptr;
        auto of_class = class_filter(values[1]);
        if (!of_class) return nullptr;
        const prp::PrpPage& page = *page_of(self);
        return object_list(self, [&](const prp::ObjectKey& key) {
            // The class is tested first, so names are compared only for keys of a wanted class.
            return (*of_class)(key.class_type) && page.key_name(key) == *name;
        });
    });
}

// The key of this page that `key` names: same location, class and object id, and the same name.
const prp::ObjectKey* resolved(const prp::PrpPage& page, const KeyValue& key) {
    // Searching by group reads only the key ranges of the right class. The loop goes on after a
    // group without a match, so a class spread over several groups is still searched in full.
    for (const prp::TypeGroup& group : page.type_groups()) {
        if (group.class_type != key.class_type) continue;
        // The range is half open: first_key 10 with key_count 3 covers the keys 10, 11 and 12, and
        // a count of 0 covers none.
        for (std::size_t i = group.first_key; i < group.first_key + group.key_count; ++i) {
            const prp::ObjectKey& candidate = page.keys()[i];
            // The key's own class is compared as well, so the answer does not rest on the group's
            // class alone. The name comes last and is looked at only when the numbers agree.
            if (candidate.object_id == key.object_id && candidate.class_type == key.class_type &&
                candidate.location_sequence == key.location_sequence && page.key_name(candidate) == key.name) {
                // This points into the page's key index, so it may be used only while the page is
                // alive. In resolve, self holds the page for the whole call.
                return &candidate;
            }
        }
    }
    return nullptr;
}

PyObject* resolve(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"key"};
        PyObject* values[1];
        if (!parse_args("PrpFile.resolve()", names, args, nargs, kwnames, values)) return nullptr;
        // None in gives None out, so the value of an empty reference can be passed straight in.
        if (values[0] == Py_None) Py_RETURN_NONE;
        const KeyValue* key = key_arg(values[0], "key");
        if (!key) return nullptr;
        const PageHandle& page = page_of(self);
        const prp::ObjectKey* found = resolved(*page, *key);
        if (!found) Py_RETURN_NONE;
        return new_prp_object(self, *found);
    });
}

PyObject* count_by_type(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        // Counting happens in C++ first, so the dict gets one insertion per name and not one
        // update per key. Type IDs that share a class name are added together. The order of the
        // dict is that of the hash map, not of the key index.
        std::unordered_map<std::string_view, std::size_t> counts;
        for (const prp::ObjectKey& key : page_of(self)->keys()) ++counts[ClassIndex::class_name(key.class_type)];
        Ref dict = Ref::steal(PyDict_New());
        if (!dict) return nullptr;
        for (auto [name, count] : counts) {
            Ref key = Ref::steal(new_str(name));
            Ref value = Ref::steal(new_int(std::uint64_t{count}));
            // PyDict_SetItem takes its own references, unlike PyTuple_SetItem, so both Refs still
            // release theirs.
            if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) != 0) return nullptr;
        }
        return dict.release();
    });
}

PyObject* to_bytes(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const PageHandle& page = page_of(self);
        // Only the const page is read here, and self keeps it alive, so the lock is not needed.
        auto encoded = without_gil([&] { return prp::encode(*page); });
        if (!encoded) return raise_page_error(encoded.error());
        // Copy the pieces straight into the new bytes object.
        Ref out = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(encoded->size())));
        if (!out) return nullptr;
        char* dst = PyBytes_AsString(out.get());
        if (!dst) return nullptr;
        // The new bytes object is no one else's yet: it is filled without the lock.
        without_gil([&] {
            prefault({reinterpret_cast<std::uint8_t*>(dst), encoded->size()});
            // The pieces must stay in this order. With 100, 5000 and 300 bytes they start at 0,
            // 100 and 5100 and fill 5400. The size used for the allocation has to equal their sum,
            // since the copying itself checks no bound.
            for (io::Bytes piece : {io::Bytes(encoded->head), encoded->region, io::Bytes(encoded->index)}) {
                // An empty piece may have a null pointer, which memcpy must not be given even for
                // a length of zero.
                if (!piece.empty()) std::memcpy(dst, piece.data(), piece.size());
                dst += piece.size();
            }
        });
        return out.release();
    });
}

PyObject* save(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("PrpFile.save()", names, args, nargs, kwnames, values)) return nullptr;
        auto path = path_arg(values[0], "path");
        if (!path) return nullptr;
        const PageHandle& page = page_of(self);
        // The page and a C++ path are all that is used, so other threads can run while the file is
        // written.
        auto saved = without_gil([&] { return prp::save(*page, *path); });
        if (!saved) return raise_page_error(saved.error());
        Py_RETURN_NONE;
    });
}

PyObject* get_header(PyObject* self, void*) {
    return guard([&] { return new_page_header_info(*page_of(self)); });
}

PyObject* get_age_name(PyObject* self, void*) {
    return guard([&] { return new_str(page_of(self)->header().age_name); });
}

PyObject* get_page_name(PyObject* self, void*) {
    return guard([&] { return new_str(page_of(self)->header().page_name); });
}

PyObject* get_path(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const std::optional<std::string>& path = page_of(self)->path();
        if (!path) Py_RETURN_NONE;
        // Decoding uses the filesystem encoding and its error handler, so on POSIX a path whose
        // bytes are not valid text still gives a str, which os.fsencode turns back into the same
        // bytes.
        return PyUnicode_DecodeFSDefaultAndSize(path->data(), static_cast<Py_ssize_t>(path->size()));
    });
}

// This also decides truth, as the type sets no bool slot: a page without objects counts as false,
// so Python code that tests for a missing page should compare with None.
Py_ssize_t length(PyObject* self) { return static_cast<Py_ssize_t>(page_of(self)->keys().size()); }

PyObject* iterate(PyObject* self) {
    return guard([&] { return new_object_iterator(self); });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const prp::PrpPage& page = *page_of(self);
        // An age Garden with a page Hall of 42 keys gives PrpFile('Garden', 'Hall', 42 objects).
        return new_str("PrpFile('" + page.header().age_name + "', '" + page.header().page_name + "', " +
                       std::to_string(page.keys().size()) + " objects)");
    });
}

// The page's bytes, read-only through the buffer protocol: protocol 5 of
// pickle writes them straight from the page, or hands them out of band.
struct PageBytes {
    // A share in the page, not a copy of it, so the bytes stay valid even when the PrpFile goes
    // away before the buffer does.
    PageHandle page;
};

int get_page_bytes(PyObject* self, Py_buffer* view, int flags) {
    // The view points straight into the page. PyBuffer_FillInfo stores a reference to self in it,
    // so the exporter, and with it the page, lives until the view is released.
    const io::Bytes data = unbox<PageBytes>(self).page->data();
    // The bytes are never written through: PyBuffer_FillInfo refuses a writable request.
    return PyBuffer_FillInfo(view, self, const_cast<std::uint8_t*>(data.data()), static_cast<Py_ssize_t>(data.size()),
                             1, flags);
}

// There is no release slot because a view holds nothing beyond its reference to the exporter,
// which PyBuffer_Release drops.
PyType_Slot page_bytes_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<PageBytes>)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(get_page_bytes)},
    {0, nullptr},
};

// (_restore_page, (data, path)): the page travels as the bytes it was loaded
// from, a pickle.PickleBuffer over them from protocol 5 on, a copy before.
PyObject* reduce_ex(PyObject* self, PyObject* protocol) {
    return guard([&]() -> PyObject* {
        const long version = PyLong_AsLong(protocol);
        if (version == -1 && PyErr_Occurred()) return nullptr;
        // A page without a path gives the None object here; a null means that decoding failed.
        Ref path = Ref::steal(get_path(self, nullptr));
        if (!path) return nullptr;
        // The copy module asks for protocol 4, so copy.copy and copy.deepcopy take the copying
        // branch below and end in a newly parsed page.
        if (version >= 5) {
            Ref exporter = Ref::steal(box(types().page_bytes, PageBytes{page_of(self)}));
            if (!exporter) return nullptr;
            Ref pickle = Ref::steal(PyImport_ImportModule("pickle"));
            // After a failed import the empty Ref keeps PyObject_GetAttrString from being called
            // on null, and the check below covers both failures.
            Ref buffer_type = pickle ? Ref::steal(PyObject_GetAttrString(pickle.get(), "PickleBuffer")) : Ref();
            if (!buffer_type) return nullptr;
            // The PickleBuffer keeps the exporter alive through its view, so the local reference
            // may go. A null result is left to reduce_to, which returns nullptr with the exception
            // still set.
            Ref buffer = Ref::steal(PyObject_CallFunctionObjArgs(buffer_type.get(), exporter.get(), nullptr));
            return reduce_to("_restore_page", {buffer.get(), path.get()});
        }
        const io::Bytes data = page_of(self)->data();
        Ref bytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(data.size())));
        if (!bytes) return nullptr;
        char* dst = PyBytes_AsString(bytes.get());
        if (!dst) return nullptr;
        // The new bytes object is no one else's yet: it is filled without the lock.
        without_gil([&] {
            prefault({reinterpret_cast<std::uint8_t*>(dst), data.size()});
            if (!data.empty()) std::memcpy(dst, data.data(), data.size());
        });
        return reduce_to("_restore_page", {bytes.get(), path.get()});
    });
}

// The METH_STATIC entries receive no instance, so load and from_bytes are called on the class.
// __reduce_ex__ is METH_O and gets the protocol number directly, without parse_args.
PyMethodDef methods[] = {
    {"load", as_method(load), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "load(path)\n--\n\nLoad a PRP file from disk."},
    {"from_bytes", as_method(from_bytes), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_bytes(data)\n--\n\nLoad a PRP file from bytes."},
    {"objects", objects, METH_NOARGS, "objects($self)\n--\n\nGet all objects as a list."},
    {"objects_of_type", as_method(objects_of_type), METH_FASTCALL | METH_KEYWORDS,
     "objects_of_type($self, class_type)\n--\n\nGet objects by class type ID."},
    {"objects_by_name", as_method(objects_by_name), METH_FASTCALL | METH_KEYWORDS,
     "objects_by_name($self, class_name)\n--\n\nGet objects by class type name (e.g., \"plSceneObject\", "
     "\"plDrawableSpans\")."},
    {"find", as_method(find), METH_FASTCALL | METH_KEYWORDS,
     "find($self, name, class_type=None)\n--\n\nGet the objects with this exact name, optionally of one class (type ID "
     "or name), in index order."},
    {"resolve", as_method(resolve), METH_FASTCALL | METH_KEYWORDS,
     "resolve($self, key)\n--\n\nGet the object of this page that a Key refers to, or None when it refers to "
     "another page or to no object."},
    {"count_by_type", count_by_type, METH_NOARGS, "count_by_type($self)\n--\n\nCount objects by class type."},
    {"to_bytes", to_bytes, METH_NOARGS, "to_bytes($self)\n--\n\nSerialize to bytes."},
    {"save", as_method(save), METH_FASTCALL | METH_KEYWORDS,
     "save($self, path)\n--\n\nSave the PRP file to disk (byte-identical round-trip)."},
    {"__reduce_ex__", reduce_ex, METH_O, nullptr},
    {"_differences", as_method(prp_file_differences), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, nullptr},
    {"_views_differ", as_method(prp_file_views_differ), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, nullptr},
    {"_attribute_differences", as_method(prp_file_attribute_differences), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     nullptr},
    kReprHtmlMethod,
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these attributes read-only: assigning to one raises AttributeError.
PyGetSetDef getters[] = {
    {"header", get_header, nullptr, "Get the page header info.", nullptr},
    {"age_name", get_age_name, nullptr, "Age name from the page header.", nullptr},
    {"page_name", get_page_name, nullptr, "Page name from the page header.", nullptr},
    {"path", get_path, nullptr, "Path the page was loaded from (None when loaded from bytes).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The dealloc slot, new_prp_file and prp_file_spec must agree on PageHandle as the boxed type.
// Deallocation drops one share of the page, which a PageBytes may still hold.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("A loaded .prp (Plasma Resource Page) file.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<PageHandle>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_iter, reinterpret_cast<void*>(iterate)},
    {Py_sq_length, reinterpret_cast<void*>(length)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

// An empty optional means that an exception is set, not that no class matches. A null or None
// gives a test that accepts every class, a str is compared with the class name, and any other
// value has to convert to a 16-bit type ID.
std::optional<std::function<bool(std::uint16_t)>> class_filter(PyObject* value) {
    if (!value || value == Py_None) return [](std::uint16_t) { return true; };
    if (PyUnicode_Check(value)) {
        auto name = text_arg(value, "class_type");
        if (!name) return std::nullopt;
        // The name is copied into the lambda, because the returned function outlives the local it
        // comes from.
        return [name = *name](std::uint16_t type) { return ClassIndex::class_name(type) == name; };
    }
    auto type = u16_arg(value, "class_type");
    if (!type) return std::nullopt;
    return [type = *type](std::uint16_t t) { return t == type; };
}

// A page read from its bytes, under the path it was loaded from (or None).
PyObject* restore_page(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"data", "path"};
        PyObject* values[2];
        if (!parse_args("_restore_page()", names, 1, args, nargs, kwnames, values)) return nullptr;
        std::optional<std::string> path;
        // A path left out is null and one given as None is Py_None; either way the page ends up
        // without a path. This comes before the data, so a wrong path fails before the page is
        // copied.
        if (values[1] && values[1] != Py_None) {
            path = path_arg(values[1], "path");
            if (!path) return nullptr;
        }
        auto data = data_copy(values[0], true);
        if (!data) return nullptr;
        // The buffer is moved into the parser, so data must not be used after this line.
        auto page = without_gil([&] { return prp::PrpPage::from_bytes(std::move(*data)); });
        if (!page) return raise_page_error(page.error());
        // Bytes carry no path, so it is put back here, while the page can still be changed.
        if (path) page->set_path(std::move(*path));
        return new_prp_file(std::move(*page));
    });
}

// Without Py_TPFLAGS_BASETYPE Python code cannot derive from the type, and the immutable flag
// keeps it from setting attributes on it. The size must be that of the box reduce_ex creates.
PyType_Spec page_bytes_spec = {"tessaly.PageBytes", sizeof(Boxed<PageBytes>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, page_bytes_slots};

PyType_Spec prp_file_spec = {"tessaly.PrpFile", sizeof(Boxed<PageHandle>), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

}  // namespace tessaly::py
