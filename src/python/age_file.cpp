// AgeFile and PageEntry: snapshots of a parsed ".age" file.

#include "python/module_types.hpp"

#include "age/description/age_description.hpp"
#include "python/errors.hpp"
#include "python/exact_text.hpp"
#include "python/pickling.hpp"

namespace tessaly::py {

namespace {

// Gives Python two read-only views of a parsed age description. AgeFile boxes an
// age::AgeDescription that comes either from disk or from text, and its getters build their Python
// values from that box on request. Reading the pages copies each page's fields into a PageValue
// and boxes it together with the AgeFile and the page's index. Neither type can be called to make
// an instance, so objects come from load, parse, the pages list or unpickling. An AgeFile pickles
// as text and goes back through the same parser as AgeFile.parse.
struct PageValue {
    std::string name;
    std::uint32_t seq_suffix;
    std::uint8_t flags;
    // Worked out from flags when the entry is made: flags 0 or 2 give true, 1 or 3 give false.
    bool auto_load;
};

const age::AgeDescription& age_of(PyObject* self) { return unbox<age::AgeDescription>(self); }
const PageValue& page_of(PyObject* self) { return unbox<PageValue>(self); }

// The entry at `index` of the AgeFile `age`'s pages.
PyObject* new_page_entry(PyObject* age, std::size_t index) {
    // The index is not checked here, so callers must keep it below pages.size().
    const age::AgePageEntry& entry = age_of(age).pages[index];
    // Bit 0 of the flags keeps a page from loading with its age.
    return box_sourced(types().page_entry,
                       PageValue{entry.name, entry.seq_suffix, entry.flags, (entry.flags & 1u) == 0}, age, index);
}

// --- AgeFile ---

PyObject* load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("AgeFile.load()", names, args, nargs, kwnames, values)) return nullptr;
        // Only a str passes: path_arg raises TypeError for anything else, a pathlib.Path included,
        // and encodes the text as the file system expects.
        auto path = path_arg(values[0], "path");
        if (!path) return nullptr;
        // The path is a std::string of our own by now, so the lambda touches no Python object
        // while the GIL is released.
        auto age = without_gil([&] { return age::AgeDescription::from_file(*path); });
        if (!age) return raise_os_error(age.error());
        return box(types().age_file, std::move(*age));
    });
}

// AgeFile.parse and the reconstructor _restore_age alike.
PyObject* parse_text(const char* display, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // `display` goes into the argument errors, so each of the two callers reports its own name.
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"age_name", "content"};
        PyObject* values[2];
        if (!parse_args(display, names, args, nargs, kwnames, values)) return nullptr;
        // The name is converted before the content, so when both are of the wrong type the error
        // names age_name.
        auto age_name = text_arg(values[0], "age_name");
        if (!age_name) return nullptr;
        auto content = text_arg(values[1], "content");
        if (!content) return nullptr;
        // Unlike from_file, parse hands back a plain description and not a Result, so no error
        // branch follows.
        auto age = without_gil([&] { return age::AgeDescription::parse(*age_name, *content); });
        return box(types().age_file, std::move(age));
    });
}

PyObject* parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return parse_text("AgeFile.parse()", args, nargs, kwnames);
}

// Compares names byte for byte and takes the first match. Page "Main" of age "Garden" gives
// "Garden_District_Main.prp"; a name that no page has gives None, not an exception.
PyObject* prp_filename(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"page_name"};
        PyObject* values[1];
        if (!parse_args("AgeFile.prp_filename()", names, args, nargs, kwnames, values)) return nullptr;
        auto page_name = text_arg(values[0], "page_name");
        if (!page_name) return nullptr;
        const age::AgeDescription& age = age_of(self);
        for (const age::AgePageEntry& page : age.pages) {
            if (page.name == *page_name) return exact_str(age.age_name + "_District_" + *page_name + ".prp");
        }
        Py_RETURN_NONE;
    });
}

PyObject* get_age_name(PyObject* self, void*) {
    return guard([&] { return exact_str(age_of(self).age_name); });
}

PyObject* get_sequence_prefix(PyObject* self, void*) { return new_int(std::int64_t{age_of(self).sequence_prefix}); }

PyObject* get_max_capacity(PyObject* self, void*) { return new_int(std::int64_t{age_of(self).max_capacity}); }

PyObject* get_day_length(PyObject* self, void*) {
    return PyFloat_FromDouble(static_cast<double>(age_of(self).day_length));
}

// Builds a new list on each access, so a caller who changes the list leaves the age as it was.
// Loops should fetch it once.
PyObject* get_pages(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const auto& pages = age_of(self).pages;
        return new_list(pages.size(), [&](std::size_t i) { return new_page_entry(self, i); });
    });
}

// Three pages and prefix 12 read as AgeFile('Garden', 3 pages, prefix=12).
PyObject* age_repr(PyObject* self) {
    return guard([&] {
        const age::AgeDescription& age = age_of(self);
        return exact_str("AgeFile('" + age.age_name + "', " + std::to_string(age.pages.size()) +
                         " pages, prefix=" + std::to_string(age.sequence_prefix) + ")");
    });
}

// (_restore_age, (age_name, content)): a text that parses into the same
// description under the same name.
PyObject* age_reduce(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const age::AgeDescription& age = age_of(self);
        Ref name = Ref::steal(exact_str(age.age_name));
        Ref content = Ref::steal(exact_str(age.to_text()));
        // Unpickling passes these two strings to restore_age by position, so their order must
        // match the names in parse_text.
        return reduce_to("_restore_age", {name.get(), content.get()});
    });
}

// load and parse are METH_STATIC and get no instance, hence their unnamed first parameter. The
// "--" line in a docstring lets the interpreter split off the signature. The null entry ends the
// table.
PyMethodDef age_methods[] = {
    {"load", as_method(load), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "load(path)\n--\n\nLoad an .age file from disk."},
    {"parse", as_method(parse), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "parse(age_name, content)\n--\n\nParse .age content string."},
    {"prp_filename", as_method(prp_filename), METH_FASTCALL | METH_KEYWORDS,
     "prp_filename($self, page_name)\n--\n\nGet the .prp filename for a page."},
    {"__reduce__", age_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these attributes read-only: assigning to one raises AttributeError.
PyGetSetDef age_getters[] = {
    {"age_name", get_age_name, nullptr, nullptr, nullptr},
    {"sequence_prefix", get_sequence_prefix, nullptr, nullptr, nullptr},
    {"max_capacity", get_max_capacity, nullptr, nullptr, nullptr},
    {"day_length", get_day_length, nullptr, nullptr, nullptr},
    {"pages", get_pages, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The type given to dealloc must be the one that box stored and that age_file_spec sizes the
// object for.
PyType_Slot age_slots[] = {
    {Py_tp_doc, const_cast<char*>("Parsed .age file.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<age::AgeDescription>)},
    {Py_tp_repr, reinterpret_cast<void*>(age_repr)},
    {Py_tp_methods, age_methods},
    {Py_tp_getset, age_getters},
    {0, nullptr},
};

// --- PageEntry ---

PyObject* get_name(PyObject* self, void*) {
    return guard([&] { return exact_str(page_of(self).name); });
}

PyObject* get_seq_suffix(PyObject* self, void*) { return new_int(std::uint64_t{page_of(self).seq_suffix}); }

// The whole flags byte, where auto_load shows only bit 0, inverted.
PyObject* get_flags(PyObject* self, void*) { return new_int(std::uint64_t{page_of(self).flags}); }

PyObject* get_auto_load(PyObject* self, void*) { return new_bool(page_of(self).auto_load); }

// Writes the flag in lower case, not as Python's True: PageEntry('Main', seq=4, auto_load=true).
PyObject* page_repr(PyObject* self) {
    return guard([&] {
        const PageValue& page = page_of(self);
        return exact_str("PageEntry('" + page.name + "', seq=" + std::to_string(page.seq_suffix) +
                         ", auto_load=" + (page.auto_load ? "true" : "false") + ")");
    });
}

PyGetSetDef page_getters[] = {
    {"name", get_name, nullptr, nullptr, nullptr},   {"seq_suffix", get_seq_suffix, nullptr, nullptr, nullptr},
    {"flags", get_flags, nullptr, nullptr, nullptr}, {"auto_load", get_auto_load, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Pages are boxed with their source, so they need dealloc_sourced and not the plain dealloc of
// AgeFile.
PyType_Slot page_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_sourced<PageValue>)},
    {Py_tp_methods, item_pickling<PageValue>},
    {Py_tp_repr, reinterpret_cast<void*>(page_repr)},
    {Py_tp_getset, page_getters},
    {0, nullptr},
};

}  // namespace

// Pickles made by age_reduce depend on this function: changing its name or the order of its
// arguments would keep them from loading.
PyObject* restore_age(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return parse_text("_restore_age()", args, nargs, kwnames);
}

// The size must cover the Sourced wrapper, not PageValue alone. Without Py_TPFLAGS_BASETYPE Python
// code cannot subclass the type, and the immutable flag makes type_name report it with its module,
// as "tessaly.PageEntry".
PyType_Spec page_entry_spec = {"tessaly.PageEntry", sizeof(Sourced<PageValue>), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, page_slots};

PyType_Spec age_file_spec = {"tessaly.AgeFile", sizeof(Boxed<age::AgeDescription>), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, age_slots};

}  // namespace tessaly::py
