// Mipmap: a texture's header and a private copy of its image bytes.

#include "resource/prp/objects/mipmap.hpp"

#include "export/dds.hpp"
#include "python/views/values.hpp"
#include "python/views/view_registry.hpp"

namespace tessaly::py {

namespace {

const prp::MipmapRecord& mipmap_of(PyObject* self) { return record_of<prp::MipmapRecord>(self); }

template <auto Field>
PyObject* get_number(PyObject* self, void*) {
    return new_int(std::uint64_t{mipmap_of(self).*Field});
}

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return new_str(mipmap_of(self).name); });
}

// A new bytes object on every read: the view's copy stays its own.
PyObject* get_pixel_data(PyObject* self, void*) {
    return guard([&] { return new_bytes(mipmap_of(self).pixel_data); });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const prp::MipmapRecord& m = mipmap_of(self);
        return (ReprText() << "Mipmap('" << m.name << "', " << m.width << "x" << m.height << ", " << m.num_levels
                           << " levels, " << m.total_size << " bytes)")
            .str();
    });
}

// (_restore_view, (data, "as_mipmap")): the object's bytes before the image,
// kept for this, and the image; they read again as the same record.
PyObject* reduce_mipmap(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const io::Bytes head = view_head(self).bytes;
        const std::vector<std::uint8_t>& image = mipmap_of(self).pixel_data;
        Ref data = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(head.size() + image.size())));
        if (!data) return nullptr;
        char* out = PyBytes_AsString(data.get());
        if (!out) return nullptr;
        if (!head.empty()) std::memcpy(out, head.data(), head.size());
        if (!image.empty()) std::memcpy(out + head.size(), image.data(), image.size());
        Ref method = Ref::steal(new_str("as_mipmap"));
        return reduce_to("_restore_view", {data.get(), method.get()});
    });
}

// The texture as a DDS file; ValueError with the reason for what cannot be written as one.
PyObject* to_dds(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const prp::MipmapRecord& mipmap = mipmap_of(self);
        auto file = without_gil_if_large(mipmap.pixel_data.size(), [&] { return dds::to_dds(mipmap); });
        if (!file) return raise(PyExc_ValueError, file.error());
        return new_bytes(*file);
    });
}

PyMethodDef methods[] = {
    {"to_dds", to_dds, METH_NOARGS,
     "to_dds($self)\n--\n\nThe texture as the bytes of a DDS file with every stored level (DXT1, DXT5 or 32-bit "
     "ARGB). Raises ValueError when the format or the stored sizes do not allow one."},
    {"__reduce__", reduce_mipmap, METH_NOARGS, nullptr},
    kReprHtmlMethod,
    kReprPngMethod,
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"width", get_number<&prp::MipmapRecord::width>, nullptr, nullptr, nullptr},
    {"height", get_number<&prp::MipmapRecord::height>, nullptr, nullptr, nullptr},
    {"num_levels", get_number<&prp::MipmapRecord::num_levels>, nullptr, nullptr, nullptr},
    {"compression_type", get_number<&prp::MipmapRecord::compression_type>, nullptr, nullptr, nullptr},
    {"dxt_type", get_number<&prp::MipmapRecord::dxt_type>, nullptr, nullptr, nullptr},
    {"total_size", get_number<&prp::MipmapRecord::total_size>, nullptr, nullptr, nullptr},
    {"pixel_data", get_pixel_data, nullptr, nullptr, nullptr},
    {"key", get_self_key, nullptr, "The object's own key, or None for a null one.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_exact<ViewOf<prp::MipmapRecord>>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, getters},
    {Py_tp_methods, methods},
    {0, nullptr},
};

}  // namespace

PyType_Spec mipmap_spec = {"tessaly.Mipmap", sizeof(Boxed<ViewOf<prp::MipmapRecord>>), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyObject* decode_mipmap(const ViewSource& source) {
    // The object's bytes live in its page, which the calling PrpObject keeps alive.
    auto parsed = without_gil_if_large(source.bytes.size(), [&] { return prp::parse_mipmap(source.bytes); });
    PyObject* view = view_from(source, std::move(parsed), types().mipmap, std::identity{});
    // The view keeps no bytes of the page but those before the image, which hold its self key and
    // which it pickles with.
    if (view) {
        ViewHead& head = unbox<ViewOf<prp::MipmapRecord>>(view);
        head.copy = ByteBuffer::copy_of(source.bytes.first(mipmap_of(view).image_offset));
        head.bytes = head.copy.bytes();
    }
    return view;
}

}  // namespace tessaly::py
