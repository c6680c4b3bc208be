/*
 * Connects the table of views, kViews, to Python. The table yields one method per view and the
 * mapping from class types to view names. A call goes through typed_view, which checks the object,
 * finds its bytes and runs the entry's decoder. The helpers further down serve views already made:
 * they read the name or key again from the checked bytes, and treat a failure there as an internal
 * error. Pickling stores a view's method name with its object or bytes, and restore_view runs the
 * same decoder again.
 */
#include "python/views/view_registry.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/class_index.hpp"
#include "core/class_prefix.hpp"
#include "core/uoid.hpp"
#include "io/safe_string.hpp"
#include "python/key.hpp"
#include "python/pickling.hpp"
#include "util/text.hpp"

namespace tessaly::py {

namespace {

// The frame every view method shares: the class check, the range check, then
// the entry's decoder over the object's bytes alone.
PyObject* typed_view(PyObject* self, const ViewEntry& entry) {
    return guard([&]() -> PyObject* {
        const ObjectRef& ref = unbox<ObjectRef>(self);
        const prp::ObjectClass& row = prp::object_class(entry.view);
        // Only rows marked class_checked refuse an object of another class, and they compare with
        // the first class of the row alone. The other rows go straight to the decoder.
        if (row.class_checked && ref.key->class_type != row.classes.front()) {
            char hex[8];
            // Padded to four digits, so a class type of 0x4C is shown as 0x004C.
            std::snprintf(hex, sizeof hex, "%04X", unsigned{ref.key->class_type});
            return raise_decode_error("Not a " + std::string(ClassIndex::class_name(row.classes.front())) +
                                          " (class 0x" + hex + ")",
                                      std::nullopt);
        }
        auto bytes = ref.page->object_bytes(*ref.key);
        if (!bytes) return raise_page_error("Object data not found", ref.key->data_offset);
        return entry.decode(ViewSource{self, *bytes, entry.keeps});
    });
}

// A method table entry has no room for extra data, so the row number is built into the function:
// each index gives a separate C function.
template <std::size_t I>
PyObject* as_view(PyObject* self, PyObject*) {
    return typed_view(self, kViews[I]);
}

// The view whose row of the table of object classes lists the object's class, or None.
PyObject* view(PyObject* self, PyObject*) {
    const prp::ObjectClass* row = prp::find_object_class(unbox<ObjectRef>(self).key->class_type);
    if (!row) Py_RETURN_NONE;
    // The enum value is used directly as an index, so the rows of kViews must stand in the order
    // of that enum.
    return typed_view(self, kViews[static_cast<std::size_t>(row->view)]);
}

// The 4 counts the entries after the views: view, __reduce__, the HTML repr method and the null
// row that ends the table. Adding a fixed method means raising it.
template <std::size_t... I>
constexpr std::array<PyMethodDef, sizeof...(I) + 4> make_methods(std::index_sequence<I...>) {
    return {{{kViews[I].method, as_view<I>, METH_NOARGS, kViews[I].doc}...,
             {"view", view, METH_NOARGS,
              "view($self)\n--\n\nParse with the typed view of the object's class, or return None for a class "
              "without one."},
             {"__reduce__", reduce_object, METH_NOARGS, nullptr},
             kReprHtmlMethod,
             {nullptr, nullptr, 0, nullptr}}};
}

// Built at compile time, with static storage because the type's methods go on pointing into it. It
// is not const, since Python's API takes a plain PyMethodDef pointer.
constinit std::array methods = make_methods(std::make_index_sequence<std::size(kViews)>());

}  // namespace

PyMethodDef* view_methods() { return methods.data(); }

PyObject* new_view_classes() {
    return guard([&]() -> PyObject* {
        std::vector<std::pair<std::uint16_t, std::string_view>> rows;
        for (const ViewEntry& entry : kViews) {
            const std::string_view full_name = entry.type.spec->name;
            // Drops the module part: tessaly.SoundInfo has its dot at index 7, so the name starts
            // at 8. Without a dot, rfind's npos plus 1 wraps to 0 and the whole name is kept.
            const std::string_view name = full_name.substr(full_name.rfind('.') + 1);
            for (std::uint16_t viewed : prp::object_class(entry.view).classes) rows.emplace_back(viewed, name);
        }
        // Dicts keep insertion order, so sorting first makes Python see the class types in
        // ascending order, whatever the order of kViews.
        std::ranges::sort(rows);
        Ref classes = Ref::steal(PyDict_New());
        if (!classes) return nullptr;
        for (const auto& [class_type, name] : rows) {
            Ref key = Ref::steal(new_int(std::uint64_t{class_type}));
            Ref value = Ref::steal(new_str(name));
            if (!key || !value || PyDict_SetItem(classes.get(), key.get(), value.get()) != 0) return nullptr;
        }
        // The proxy is read-only and the dict behind it is not handed out, so Python code cannot
        // change the mapping.
        return PyDictProxy_New(classes.get());
    });
}

PyObject* get_self_key(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        io::Reader in(view_head(self).bytes);
        // The key follows the class prefix, so the prefix must be skipped first for the reader to
        // stand at the key.
        Status prefix = skip_class_prefix(in);
        if (!prefix) return raise_redecode_failure(prefix.error());
        auto key = read_key_uoid(in);
        if (!key) return raise_redecode_failure(key.error());
        return new_optional_key(*key);
    });
}

std::optional<std::string> stored_name_at(PyObject* self, std::uint64_t name_at) {
    std::string name;
    // Position 0 marks a null key, which has no name to read; other values count from the start of
    // the object's bytes.
    if (name_at == 0) return name;
    io::Reader in(view_head(self).bytes);
    in.seek(name_at);
    Status read = io::read_safe_string_into(in, name);
    if (!read) return raise_redecode_failure(read.error()), std::nullopt;
    return name;
}

bool append_stored_name(ReprText& repr, PyObject* self, std::uint64_t name_at) {
    if (name_at == 0) return true;
    io::Reader in(view_head(self).bytes);
    in.seek(name_at);
    // The repr may already hold text, so the name's start is remembered: the trimming and repair
    // below must touch only what is added after it.
    const std::size_t start = repr.size();
    auto body = io::read_safe_string_body(in, [&](std::size_t n) { return repr.extend(n); });
    if (!body) return raise_redecode_failure(body.error()), false;
    repr.truncate(start + body->length);
    if (!body->well_formed) {
        const std::string_view decoded = repr.text().substr(start);
        // The repaired text is a separate string, made before the truncate, because decoded points
        // into the very buffer that is about to be cut.
        const std::string text =
            text::replace_ill_formed({reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size()});
        repr.truncate(start);
        repr << text;
    }
    return true;
}

bool append_stored_name_quoted(ReprText& repr, PyObject* self, std::uint64_t name_at) {
    repr << "\"";
    const std::size_t start = repr.size();
    if (!append_stored_name(repr, self, name_at)) return false;
    const std::string_view name = repr.text().substr(start);
    if (text::unescaped_prefix(name) == name.size()) {
        repr << "\"";
    } else {
        const std::string quoted = text::quoted(name);
        // quoted brings its own quotation marks, so the cut goes one character further back to
        // remove the opening one written above. If that mark was at index 10, start is 11 and the
        // text is cut to 10.
        repr.truncate(start - 1);
        repr << quoted;
    }
    return true;
}

// The bytes passed their check when the view was made, so a failure now is reported as an internal
// error and not as bad input.
PyObject* raise_redecode_failure(const Error& error) {
    return raise(internal_error_type(), "Checked object bytes no longer decode: " + error.message);
}

PyObject* reduce_view(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const ViewEntry* entry = nullptr;
        for (const ViewEntry& candidate : kViews) {
            if (Py_TYPE(self) == types().*candidate.type.slot) entry = &candidate;
        }
        if (!entry) return raise(PyExc_TypeError, "cannot pickle an unknown view");
        Ref method = Ref::steal(new_str(entry->method));
        const ViewHead& head = view_head(self);
        // A view that keeps the page is pickled through its object; one that does not needs only
        // its own bytes, and the pickle then carries no page.
        if (entry->keeps == ViewKeeps::Page) return reduce_to("_restore_view", {head.object.get(), method.get()});
        Ref data = Ref::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(head.bytes.data()),
                                                        static_cast<Py_ssize_t>(head.bytes.size())));
        return reduce_to("_restore_view", {data.get(), method.get()});
    });
}

// The view that the named as_* method makes of the object, or, for a view
// that keeps none of the page, of the object's bytes.
PyObject* restore_view(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"object", "method"};
        PyObject* values[2];
        if (!parse_args("_restore_view()", names, args, nargs, kwnames, values)) return nullptr;
        const bool bytes = PyBytes_Check(values[0]);
        if (!bytes && !instance_arg(values[0], types().prp_object, "object", "PrpObject or bytes")) return nullptr;
        auto method = text_arg(values[1], "method");
        if (!method) return nullptr;
        for (const ViewEntry& entry : kViews) {
            if (*method != entry.method) continue;
            if (!bytes) return typed_view(values[0], entry);
            // Bytes alone cannot stand in for the page such a view needs, so only the object is
            // accepted for it.
            if (entry.keeps == ViewKeeps::Page) {
                return raise(PyExc_ValueError, "a view made by " + *method + " is made from its object");
            }
            char* data = nullptr;
            Py_ssize_t size = 0;
            if (PyBytes_AsStringAndSize(values[0], &data, &size) != 0) return nullptr;
            const io::Bytes object(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
            // There is no Python object behind plain bytes, so the source's object is null and a
            // decoder reached this way must cope with that.
            return entry.decode(ViewSource{nullptr, object, entry.keeps});
        }
        return raise(PyExc_ValueError, "no view method named '" + *method + "'");
    });
}

}  // namespace tessaly::py
