// Install: a game install (a folder holding a dat folder and perhaps an sdl folder) read age by age,
// with the keys of every page known, so that a set of one age's pages resolves references into the
// others while only its own bytes are in memory.

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "python/errors.hpp"
#include "python/exact_text.hpp"
#include "python/module_types.hpp"
#include "python/page_set_loading.hpp"
#include "python/pickling.hpp"
#include "resource/prp/page_set.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace tessaly::py {

// Lists the folder once and picks both names from that listing, so each path is joined from the
// entry found there, not from the literal "dat" or "sdl". A missing dat is an error; a missing sdl
// leaves out.sdl empty, which get_sdl shows as None.
Result<InstallFolders> install_folders(const std::string& path) {
    auto names = file::folder_names(path);
    if (!names)
        return std::unexpected(Error::wrap("Failed to list " + text::path_form(path), std::move(names).error()));
    InstallFolders out;
    const auto dat = prp::find_file_name(*names, "dat");
    if (!dat) {
        // No system call failed here, so ENOENT is filled in by hand: load_install_value passes
        // this error to raise_os_error just as it does a failed listing.
        return std::unexpected(Error{"No dat folder in " + text::path_form(path), nullptr, std::nullopt, ENOENT});
    }
    out.dat = file::join(path, *dat);
    if (const auto sdl = prp::find_file_name(*names, "sdl")) out.sdl = file::join(path, *sdl);
    return out;
}

namespace {

// What Install.load read: nothing changes afterwards, so any number of threads may share one.
struct InstallValue {
    std::string path;
    InstallFolders folders;
    Ref ages;  // a list of AgeFile, in the name order of their files
    // Runs parallel to ages, as does listed: the same index means the same age in all three, and
    // load_age relies on that.
    std::vector<std::string> age_paths;
    std::vector<std::vector<PagePath>> listed;  // each age's pages, as PageSet.load_age takes them
    std::vector<std::string> unlisted;  // the pages of the dat folder that no age lists
    // Covers listed and unlisted pages alike. The sets loaded from this install share it, so it is
    // const and read once.
    std::shared_ptr<const prp::InstallKeys> keys;
};

const InstallValue& install_of(PyObject* self) { return unbox<InstallValue>(self); }

// Install.load and the reconstructor _restore_install alike.
PyObject* load_install_value(const std::string& path) {
    // The lock is released only around the file system work; the outcome comes back as a Result
    // because an exception can be set only once the lock is held again.
    auto folders = without_gil([&] { return install_folders(path); });
    if (!folders) return raise_os_error(folders.error());
    // keys stays null until the second unlocked step fills it. The value is boxed only after that
    // step succeeds, so no Install is ever seen half-filled.
    InstallValue value{path, std::move(*folders), Ref(), {}, {}, {}, nullptr};
    value.ages = Ref::steal(folder_ages(value.folders.dat, &value.age_paths));
    if (!value.ages) return nullptr;
    std::vector<const age::AgeDescription*> ages;
    // Plain pointers are gathered while the lock is held, since the step below runs without it and
    // must not touch Python objects. They stay valid because value.ages keeps the AgeFiles alive.
    for (Py_ssize_t i = 0; i < PyList_Size(value.ages.get()); ++i) {
        ages.push_back(&unbox<age::AgeDescription>(PyList_GetItem(value.ages.get(), i)));
    }
    auto listed = without_gil([&]() -> Result<std::vector<std::string>> {
        TRY(names, prp::page_file_names(value.folders.dat));
        // A set, as several ages may list the same page, which must still count once.
        std::set<std::string> chosen;
        for (std::size_t a = 0; a < ages.size(); ++a) {
            // A failure for one age ends the whole load: TRY returns its error from the lambda,
            // and the partly filled value is dropped.
            TRY(paths, listed_page_paths(value.age_paths[a], *ages[a]));
            for (const PagePath& page : paths) {
                // A page with a problem does not count as listed, so a file in the folder at that
                // path would still go to unlisted.
                if (!page.problem) chosen.insert(page.path);
            }
            // Moved only after the loop above has read the paths. An age without pages still adds
            // its empty entry, which keeps the indexes in step with ages.
            value.listed.push_back(std::move(paths));
        }
        std::vector<std::string> all;
        for (const std::string& name : names) {
            all.push_back(file::join(value.folders.dat, name));
            // The whole path is compared as text, so listed_page_paths must spell a path as
            // file::join does here. With names a and b and only a chosen, all holds both and
            // unlisted holds b; the order of names is kept.
            if (!chosen.contains(all.back())) value.unlisted.push_back(all.back());
        }
        // Reads from all, not from chosen, so that references into unlisted pages can be resolved
        // too.
        value.keys = std::make_shared<const prp::InstallKeys>(prp::InstallKeys::read(all));
        return all;
    });
    if (!listed) {
        return raise_os_error(Error::wrap("Failed to list " + text::path_form(value.folders.dat),
                                          std::move(listed).error()));
    }
    return box(types().install, std::move(value));
}

PyObject* load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("Install.load()", names, args, nargs, kwnames, values)) return nullptr;
        auto path = fs_path_arg(values[0], "path");
        if (!path) return nullptr;
        return load_install_value(*path);
    });
}

// Hands the set the install itself and a share of its key index, so loading another age does not
// read the keys again.
SetSource source_of(PyObject* self, Ref age, Ref ages) {
    return {std::move(age), std::move(ages), Ref::borrow(self), install_of(self).keys};
}

PyObject* load_age(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"index"};
        PyObject* values[1];
        if (!parse_args("Install.load_age()", names, args, nargs, kwnames, values)) return nullptr;
        auto index = u32_arg(values[0], "index");
        if (!index) return nullptr;
        const InstallValue& value = install_of(self);
        // listed has one entry per age, so this one check also covers the lookup in ages below.
        // With three ages, 0 to 2 pass and 3 raises IndexError.
        if (*index >= value.listed.size()) return raise(PyExc_IndexError, "age index out of range");
        Ref age = Ref::borrow(PyList_GetItem(value.ages.get(), static_cast<Py_ssize_t>(*index)));
        Ref ages = Ref::steal(PyList_New(1));
        if (!ages) return nullptr;
        // PyList_SetItem takes over the reference it is given, so the list gets a new one and age
        // keeps its own for source_of.
        PyList_SetItem(ages.get(), 0, Py_NewRef(age.get()));
        return load_paths(value.listed[*index], source_of(self, std::move(age), std::move(ages)));
    });
}

PyObject* load_unlisted(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const InstallValue& value = install_of(self);
        std::vector<PagePath> paths;
        // nullopt marks a path without a problem, the same field load_install_value tests when it
        // collects the chosen pages.
        for (const std::string& path : value.unlisted) paths.push_back({path, std::nullopt});
        // No age file describes these pages, so the source gets None for the age and an empty Ref
        // for the list of ages.
        return load_paths(paths, source_of(self, Ref::borrow(Py_None), Ref()));
    });
}

// Builds a new list at each call, so a caller that changes it leaves the install as it was.
PyObject* strings(const std::vector<std::string>& texts) {
    return new_list(texts.size(), [&](std::size_t i) { return exact_str(texts[i]); });
}

PyObject* get_path(PyObject* self, void*) {
    return guard([&] { return exact_str(install_of(self).path); });
}
PyObject* get_dat(PyObject* self, void*) {
    return guard([&] { return exact_str(install_of(self).folders.dat); });
}
PyObject* get_sdl(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        const auto& sdl = install_of(self).folders.sdl;
        if (!sdl) Py_RETURN_NONE;
        return exact_str(*sdl);
    });
}
PyObject* get_ages(PyObject* self, void*) {
    return guard([&] {
        PyObject* ages = install_of(self).ages.get();
        // A full slice is a shallow copy: the caller may reorder or empty it without disturbing
        // the list that load_age indexes, while the AgeFile objects in it are shared.
        return PyList_GetSlice(ages, 0, PyList_Size(ages));
    });
}
PyObject* get_age_paths(PyObject* self, void*) {
    return guard([&] { return strings(install_of(self).age_paths); });
}
PyObject* get_unlisted(PyObject* self, void*) {
    return guard([&] { return strings(install_of(self).unlisted); });
}

// (keys, bytes): the size of the table of every page's keys.
PyObject* key_table_size(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const prp::InstallKeys& keys = *install_of(self).keys;
        // The "n" format reads a Py_ssize_t from the variable arguments, so both sizes must be
        // cast to exactly that type.
        return Py_BuildValue("(nn)", static_cast<Py_ssize_t>(keys.key_count()),
                             static_cast<Py_ssize_t>(keys.memory_bytes()));
    });
}

PyObject* repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const InstallValue& value = install_of(self);
        Ref path = Ref::steal(exact_str(value.path));
        if (!path) return nullptr;
        const auto ages = static_cast<Py_ssize_t>(value.listed.size());
        // %R quotes and escapes the path as Python's repr does. The suffix gives "1 age", but "0
        // ages" and "2 ages".
        return PyUnicode_FromFormat("Install(%R, %zd age%s)", path.get(), ages, ages == 1 ? "" : "s");
    });
}

// (_restore_install, (path,)): an install is read again from where it lies.
PyObject* reduce(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        Ref path = Ref::steal(exact_str(install_of(self).path));
        if (!path) return nullptr;
        return reduce_to("_restore_install", {path.get()});
    });
}

PyMethodDef methods[] = {
    {"load", as_method(load), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "load(path)\n--\n\nRead an install: a folder holding a dat folder (its name in any case), whose .age files and "
     "pages it lists, and the key index of every page (not the objects' bytes), so that a set of one age's pages "
     "resolves keys into the others. An sdl folder (any case) beside dat is named by sdl; nothing is read from it."},
    {"load_age", as_method(load_age), METH_FASTCALL | METH_KEYWORDS,
     "load_age($self, index)\n--\n\nLoad the pages the age at this place of ages lists, as PageSet.load_age does; "
     "references into the install's other pages resolve elsewhere (Reference.elsewhere) or dangle."},
    {"load_unlisted", load_unlisted, METH_NOARGS,
     "load_unlisted($self)\n--\n\nLoad the pages of the dat folder that no .age file lists, in name order, as one "
     "set resolving into the install's other pages as load_age's sets do."},
    {"_key_table_size", key_table_size, METH_NOARGS, nullptr},
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make each attribute read-only: assigning to one raises AttributeError.
PyGetSetDef getters[] = {
    {"path", get_path, nullptr, "The install's folder, as given.", nullptr},
    {"dat", get_dat, nullptr, "The path of its dat folder.", nullptr},
    {"sdl", get_sdl, nullptr, "The path of its sdl folder (the registry of its state descriptors), or None.", nullptr},
    {"ages", get_ages, nullptr, "The AgeFiles of the dat folder's .age files that read, in name order.", nullptr},
    {"age_paths", get_age_paths, nullptr, "The path of each of ages.", nullptr},
    {"unlisted", get_unlisted, nullptr, "The paths of the dat folder's pages that no .age file lists, in name order.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// no_constructor stands in for tp_new, so instances come from load_install_value, through
// Install.load or unpickling.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("An install's ages, read one at a time with the keys of all its pages known.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<InstallValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getters},
    {0, nullptr},
};

}  // namespace

// Returns a share of the index, which may outlive the install. The argument must be an Install, as
// it is unboxed as one.
std::shared_ptr<const prp::InstallKeys> install_keys(PyObject* install) { return install_of(install).keys; }

// Unpickling calls this with the stored path, and it reads the folder afresh: the result shows the
// files as they are now, and a folder that has gone raises as it does in Install.load.
PyObject* restore_install(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("_restore_install()", names, args, nargs, kwnames, values)) return nullptr;
        auto path = fs_path_arg(values[0], "path");
        if (!path) return nullptr;
        return load_install_value(*path);
    });
}

// add_attribute_class takes the part of this name after the last dot, "Install", as the module
// attribute. The basic size must be that of the boxed InstallValue, which lives inside the object.
PyType_Spec install_spec = {"tessaly.Install", sizeof(Boxed<InstallValue>), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

}  // namespace tessaly::py
