// PageHeaderInfo: a value copy of a page header.

#include "python/errors.hpp"
#include "python/module_types.hpp"
#include "python/pickling.hpp"

namespace tessaly::py {

namespace {

// The header without its class version list, which Python does not see, and
// the header's bytes, which it pickles as.
struct HeaderInfo {
    // The names are the struct's own strings, and the numbers and bytes below are copies too, so a
    // PageHeaderInfo stays valid after the page it came from is gone.
    std::string age_name;
    std::string page_name;
    // new_info fills these fields by position, so their order here must match the order of the
    // values there. Two swapped fields of the same type would still compile and give Python the
    // wrong numbers.
    std::uint32_t version, sequence_number, checksum, data_start, index_start;
    std::uint16_t flags, major_version;
    std::vector<std::uint8_t> bytes;
};

// Both ways to a PageHeaderInfo end here: new_page_header_info for a loaded page and
// restore_header for unpickling. `bytes` must be the bytes that `h` was read from, since reduce
// hands them out and nothing here compares them with the fields.
PyObject* new_info(const prp::PageHeader& h, io::Bytes bytes) {
    return box(types().page_header_info, HeaderInfo{h.age_name, h.page_name, h.version, h.sequence_number, h.checksum,
                                                    h.data_start, h.index_start, h.flags, h.major_version,
                                                    std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

const HeaderInfo& info(PyObject* self) { return unbox<HeaderInfo>(self); }

// The member pointer is a template argument, so each field gets its own function with the plain
// signature a getter table needs. The braces below allow widening only: a signed field would not
// compile.
template <auto Field>
PyObject* get_number(PyObject* self, void*) {
    return new_int(std::uint64_t{info(self).*Field});
}

template <auto Field>
PyObject* get_text(PyObject* self, void*) {
    return guard([&] { return new_str(info(self).*Field); });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const HeaderInfo& h = info(self);
        return new_str("PageHeader(age='" + h.age_name + "', page='" + h.page_name + "', v" +
                       std::to_string(h.version) + ")");
    });
}

// (_restore_header, (data,)): the header's bytes, read again as loading reads them.
PyObject* reduce(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const std::vector<std::uint8_t>& bytes = info(self).bytes;
        // The bytes object gets its own copy, so the pickled data does not depend on this object's
        // vector.
        Ref data = Ref::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<Py_ssize_t>(bytes.size())));
        return reduce_to("_restore_header", {data.get()});
    });
}

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getters[] = {
    {"version", get_number<&HeaderInfo::version>, nullptr, nullptr, nullptr},
    {"sequence_number", get_number<&HeaderInfo::sequence_number>, nullptr, nullptr, nullptr},
    {"flags", get_number<&HeaderInfo::flags>, nullptr, nullptr, nullptr},
    {"age_name", get_text<&HeaderInfo::age_name>, nullptr, nullptr, nullptr},
    {"page_name", get_text<&HeaderInfo::page_name>, nullptr, nullptr, nullptr},
    {"major_version", get_number<&HeaderInfo::major_version>, nullptr, nullptr, nullptr},
    {"checksum", get_number<&HeaderInfo::checksum>, nullptr, nullptr, nullptr},
    {"data_start", get_number<&HeaderInfo::data_start>, nullptr, nullptr, nullptr},
    {"index_start", get_number<&HeaderInfo::index_start>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<HeaderInfo>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {Py_tp_methods, methods},
    {0, nullptr},
};

}  // namespace

PyType_Spec page_header_info_spec = {"tessaly.PageHeaderInfo", sizeof(Boxed<HeaderInfo>), 0,
                                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* new_page_header_info(const prp::PrpPage& page) {
    // The slice runs from the start of the page to the end of its header, which is what
    // restore_header expects back: the whole header and nothing after it.
    return new_info(page.header(), page.data().first(page.header_end()));
}

// A header read from exactly the given bytes, with the errors of loading a
// page from bytes; bytes past the header are refused.
PyObject* restore_header(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"data"};
        PyObject* values[1];
        if (!parse_args("_restore_header()", names, args, nargs, kwnames, values)) return nullptr;
        auto data = bytes_arg(values[0], "data");
        if (!data) return nullptr;
        const io::Bytes bytes = *data;
        io::Reader in(bytes);
        auto header = prp::PageHeader::read(in);
        if (!header) {
            return raise_page_error(Error::wrap("Failed to parse PRP header from bytes", std::move(header).error()));
        }
        // The reader stands where the header ended. With 70 bytes given and a header of 64, the
        // position is 64, not 70, and the call fails; otherwise the new object would carry, and
        // pickle, bytes that are no part of its header.
        if (in.position() != bytes.size()) return raise(PyExc_ValueError, "bytes after the page header");
        return new_info(*header, bytes);
    });
}

}  // namespace tessaly::py
