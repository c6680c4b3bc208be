// PageSet and Reference: a set of loaded pages, objects resolved across them,
// and who refers to what.

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "age/description/age_description.hpp"
#include "core/class_index.hpp"
#include "python/errors.hpp"
#include "python/exact_text.hpp"
#include "python/key.hpp"
#include "python/module_types.hpp"
#include "python/page_set_loading.hpp"
#include "python/pickling.hpp"
#include "resource/prp/object_checks.hpp"
#include "resource/prp/page_checks.hpp"
#include "resource/prp/page_set.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace tessaly::py {

namespace {

// A PageSet: the core set, the PrpFile of each of its pages, what failed to
// load, the age descriptions it was loaded with and the Install whose keys it
// resolves with. Nothing changes after construction, so any number of threads
// may share one; the index the core set builds on first use is built once,
// with the interpreter lock released.
struct PageSetValue {
    // Shares ownership of the core pages with the PrpFile objects in `files`.
    std::shared_ptr<const prp::PageSet> set;
    // Runs parallel to set->pages(): an ObjectAt's page number indexes both, so the order must not
    // change after construction.
    std::vector<Ref> files;
    Ref failures;  // a list of (path, exception)
    // The None cases of `age` and `install` are stored as the Python object None, not as a null
    // Ref, because the getters take a new reference without a null test.
    Ref age;  // an AgeFile, or None
    Ref ages;  // a list of AgeFile
    Ref install;  // an Install, or None
};

// What a key resolved to is spread over three fields. As new_reference fills them, a target object
// goes with both `external` and `elsewhere` false; with a None target at most one of the two is
// true, and when neither is, the reference dangles.
struct ReferenceValue {
    Ref source;
    std::string field;
    Ref key;
    // Holding the target object itself lets the reference outlive the PageSet that made it.
    Ref target;  // a PrpObject, or None
    bool external = false;
    bool decoded = true;  // read from the source's view, not found in its bytes
    bool elsewhere = false;
};

const PageSetValue& set_of(PyObject* self) { return unbox<PageSetValue>(self); }
const ReferenceValue& reference_of(PyObject* self) { return unbox<ReferenceValue>(self); }

// --- building ---

PyObject* new_page_set(std::vector<Ref> files, Ref failures, SetSource source) {
    // Copies the page handle out of each PrpFile before `files` is moved into the boxed value,
    // which keeps the two sequences in the same order.
    std::vector<prp::PageSet::Page> pages;
    pages.reserve(files.size());
    for (const Ref& file : files) pages.push_back(unbox<PageHandle>(file.get()));
    // `source.keys` is null for a set without an install; see no_source.
    auto set = std::make_shared<const prp::PageSet>(std::move(pages), std::move(source.keys));
    // A null `ages` means that the caller had none to give, so the set gets an empty list of its
    // own and get_ages can slice it without a test.
    if (!source.ages) source.ages = Ref::steal(PyList_New(0));
    if (!source.ages) return nullptr;
    return box(types().page_set,
               PageSetValue{std::move(set), std::move(files), std::move(failures), std::move(source.age),
                            std::move(source.ages), std::move(source.install)});
}

// The starting point for sets without an age or install: None for both, a null list of ages that
// new_page_set replaces, and no install keys. Callers overwrite just the members they have.
SetSource no_source() { return {Ref::borrow(Py_None), Ref(), Ref::borrow(Py_None), nullptr}; }

}  // namespace

// Takes a str, bytes or an object with __fspath__, and returns nothing with an exception set when
// the value is none of these.
std::optional<std::string> fs_path_arg(PyObject* value, const char* name) {
    if (PyUnicode_Check(value)) return path_arg(value, name);
    Ref path = Ref::steal(PyOS_FSPath(value));
    if (!path) {
        // The exception of PyOS_FSPath is dropped so that a wrong type gives the same message as
        // other path arguments; path_arg sets the new one.
        PyErr_Clear();
        return path_arg(value, name);  // the usual conversion error
    }
    if (PyUnicode_Check(path.get())) return path_arg(path.get(), name);
    char* data = nullptr;
    Py_ssize_t size = 0;
    // A bytes path is taken byte for byte, with no decoding. The copy is needed because `data`
    // points into the bytes object, which `path` releases on return.
    if (PyBytes_AsStringAndSize(path.get(), &data, &size) != 0) return std::nullopt;
    return std::string(data, static_cast<std::size_t>(size));
}

namespace {

// (path, exception) as PageSet.failures holds it.
bool append_failure(PyObject* failures, const std::string& path, const Error& error) {
    // Returns false with the Python exception of the failed call pending, which the caller passes
    // on by returning null. The page's own error is not raised; it is only stored as an object.
    Ref text = Ref::steal(exact_str(path));
    if (!text) return false;
    Ref exception = Ref::steal(new_page_error(error));
    if (!exception) return false;
    Ref pair = Ref::steal(PyTuple_Pack(2, text.get(), exception.get()));
    // PyList_Append adds its own reference, so `pair` releases its own as usual.
    return pair && PyList_Append(failures, pair.get()) == 0;
}

}  // namespace

// Loads the pages and sorts the outcomes into files and failures, both in the order of `pages`. A
// page that does not load becomes an entry of `failures`; only an error in making the Python
// objects fails the whole call.
PyObject* load_paths(const std::vector<PagePath>& pages, SetSource source) {
    std::vector<std::string> paths;
    for (const PagePath& page : pages) {
        // Pages already known to have a problem are not read at all.
        if (!page.problem) paths.push_back(page.path);
    }
    // The lambda touches only C++ strings and pages, which is what allows it to run without the
    // interpreter lock. Python objects are made after the lock is back.
    auto loaded = without_gil([&] { return prp::load_pages(paths); });
    std::vector<Ref> files;
    Ref failures = Ref::steal(PyList_New(0));
    if (!failures) return nullptr;
    // Index into `loaded`, which runs parallel to `paths` and not to `pages`. For pages A, B and C
    // where B has a problem, `loaded` holds A and C: B leaves `next` at 1, so C reads loaded[1].
    std::size_t next = 0;
    for (const PagePath& page : pages) {
        if (page.problem) {
            if (!append_failure(failures.get(), page.path, *page.problem)) return nullptr;
            continue;
        }
        // Must be reached once for each page without a problem, and not for the others, or later
        // results would be matched with the wrong paths.
        auto& result = loaded[next++];
        if (!result) {
            if (!append_failure(failures.get(), page.path, result.error())) return nullptr;
            continue;
        }
        // The page is moved out of its result into shared ownership, so that the PrpFile, the core
        // set and objects of the page can hold the same one.
        Ref file =
            Ref::steal(box(types().prp_file, PageHandle(std::make_shared<const prp::PrpPage>(std::move(*result)))));
        if (!file) return nullptr;
        files.push_back(std::move(file));
    }
    return new_page_set(std::move(files), std::move(failures), std::move(source));
}

namespace {

// Python calls this with a tuple and a dict, while parse_args wants one array with the positional
// values first and the keyword values after them, named by a tuple. PageSet(pages=x) becomes nargs
// 0, the array [x] and the names ("pages",).
PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        // The tuple and dict of a call, in the FASTCALL form parse_args reads.
        std::vector<PyObject*> all;
        // The count covers positional values only; the keyword values appended below are counted
        // by `kwnames`.
        const Py_ssize_t nargs = PyTuple_Size(args);
        for (Py_ssize_t i = 0; i < nargs; ++i) all.push_back(PyTuple_GetItem(args, i));
        Ref kwnames;
        if (kwargs && PyDict_Size(kwargs) > 0) {
            Ref keys = Ref::steal(PyDict_Keys(kwargs));
            if (!keys) return nullptr;
            kwnames = Ref::steal(PyList_AsTuple(keys.get()));
            if (!kwnames) return nullptr;
            for (Py_ssize_t i = 0; i < PyTuple_Size(kwnames.get()); ++i) {
                // The values go in by the order of `kwnames`, since parse_args pairs them by
                // position. They are borrowed from `kwargs`, which lives as long as the call.
                all.push_back(PyDict_GetItem(kwargs, PyTuple_GetItem(kwnames.get(), i)));
            }
        }
        static const char* const names[] = {"pages"};
        PyObject* values[1];
        if (!parse_args("PageSet()", names, all.data(), nargs, kwnames.get(), values)) return nullptr;
        Ref iterator = Ref::steal(PyObject_GetIter(values[0]));
        if (!iterator) return nullptr;
        std::vector<Ref> files;
        // PyIter_Next returns null both at the end and on an error, so the check after the loop
        // must stay: without it, an iterator that raises midway would give a shorter set with an
        // exception still pending.
        while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
            // The type is checked before anything is unboxed, because new_page_set reads a
            // PageHandle straight out of each object.
            if (!Py_IS_TYPE(item.get(), types().prp_file)) {
                return raise(PyExc_TypeError, "PageSet() takes PrpFile objects, not '" + type_name(item.get()) + "'");
            }
            files.push_back(std::move(item));
        }
        if (PyErr_Occurred()) return nullptr;
        Ref failures = Ref::steal(PyList_New(0));
        if (!failures) return nullptr;
        // Pages handed in by the caller come with no age, install or failures.
        return new_page_set(std::move(files), std::move(failures), no_source());
    });
}

// Lists the folder, reads its age files and leaves the pages to load_paths. A folder that cannot
// be listed raises an OSError, whereas a page that cannot be loaded only ends up in the set's
// failures.
PyObject* load_directory(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("PageSet.load_directory()", names, args, nargs, kwnames, values)) return nullptr;
        auto directory = fs_path_arg(values[0], "path");
        if (!directory) return nullptr;
        auto found = without_gil([&] { return prp::page_file_names(*directory); });
        if (!found) {
            return raise_os_error(Error::wrap("Failed to list " + text::path_form(*directory),
                                              std::move(found).error()));
        }
        std::vector<PagePath> paths;
        // The names come from the folder's own listing, so there is no name problem to record.
        for (const std::string& name : *found) paths.push_back({file::join(*directory, name), std::nullopt});
        SetSource source = no_source();
        // Fills `ages` but leaves `age` as None: the pages were found by listing the folder and
        // not through one age file.
        source.ages = Ref::steal(folder_ages(*directory, nullptr));
        if (!source.ages) return nullptr;
        return load_paths(paths, std::move(source));
    });
}

}  // namespace

// Turns the page entries of an age into paths beside the age file, one for each entry and in the
// same order. It makes no Python objects, so load_age can call it without the interpreter lock.
Result<std::vector<PagePath>> listed_page_paths(const std::string& age_path, const age::AgeDescription& age) {
    std::size_t cut = age_path.rfind('/');
#ifdef _WIN32
    // Windows paths may mix both separators, so the later of the two ends the folder part: for
    // a/b\c.age that is the backslash.
    const std::size_t backslash = age_path.rfind('\\');
    if (backslash != std::string::npos && (cut == std::string::npos || backslash > cut)) cut = backslash;
#endif
    // Keeps the root: "/x.age" has its cut at 0 and gives "/", where a plain substr(0, 0) would
    // give an empty string, meaning the current folder. "dat/x.age" gives "dat", and "x.age" gives
    // the empty string.
    const std::string directory = cut == std::string::npos ? std::string() : age_path.substr(0, cut == 0 ? 1 : cut);
    // An empty string cannot be listed, so the current folder is named as "."; TRY hands a listing
    // error back to the caller.
    TRY(names, file::file_names(directory.empty() ? std::string(".") : directory));
    std::vector<PagePath> paths;
    for (const age::AgePageEntry& page : age.pages) {
        // For an age named Garden with a page named Tree this is Garden_District_Tree.prp.
        const std::string wanted = age.age_name + "_District_" + page.name + ".prp";
        std::optional<Error> problem = prp::page_name_problem(page.name);
        // A name with a problem is not looked up, but it is still put together so that the failure
        // can show it. A name that no file matches stays as wanted, and the load then reports the
        // missing file. The std::string copies the match, which may be a view into `names`.
        const std::string name =
            problem ? wanted : std::string(prp::find_file_name(names, wanted).value_or(std::string_view(wanted)));
        // Without a folder part the path stays a bare name, in the form the age path was given,
        // instead of gaining a "./" in front. `problem` can be moved from here because the choice
        // of `name` has already used it.
        paths.push_back({directory.empty() ? name : file::join(directory, name), std::move(problem)});
    }
    return paths;
}

// Reads the age files first as plain C++ values without the lock, then boxes them with it. `paths`
// may be null; if given, it gains one path for each AgeFile in the list, at the same relative
// position.
PyObject* folder_ages(const std::string& folder, std::vector<std::string>* paths) {
    struct Read {
        std::string path;
        age::AgeDescription age;
    };
    // A folder that cannot be listed holds no age that reads.
    auto read = without_gil([&] {
        std::vector<Read> out;
        for (const std::string& name : prp::age_file_names(folder).value_or(std::vector<std::string>{})) {
            std::string path = file::join(folder, name);
            // An age file that does not read is left out without an error and without an entry in
            // the set's failures.
            if (auto age = age::AgeDescription::from_file(path)) out.push_back({std::move(path), std::move(*age)});
        }
        return out;
    });
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return nullptr;
    for (Read& age : read) {
        Ref file = Ref::steal(box(types().age_file, std::move(age.age)));
        if (!file || PyList_Append(list.get(), file.get()) != 0) return nullptr;
        // Added only once the list holds the AgeFile, which keeps the two in step. After a null
        // return `paths` may hold some entries, so the caller should not use it.
        if (paths) paths->push_back(std::move(age.path));
    }
    return list.release();
}

namespace {

// Unlike the folder loaders, this takes its pages from the age description, so a listed page
// without a file shows up in the failures instead of going unnoticed.
PyObject* load_age(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("PageSet.load_age()", names, args, nargs, kwnames, values)) return nullptr;
        auto path = fs_path_arg(values[0], "path");
        if (!path) return nullptr;
        auto age = without_gil([&] { return age::AgeDescription::from_file(*path); });
        // Without a readable age there is no list of pages, so this raises instead of returning a
        // set with a failure.
        if (!age) return raise_os_error(age.error());
        auto paths = without_gil([&] { return listed_page_paths(*path, *age); });
        if (!paths) {
            return raise_os_error(Error::wrap("Failed to list the folder of " + text::path_form(*path),
                                              std::move(paths).error()));
        }
        // The description is moved into the AgeFile only now, since listed_page_paths above still
        // needed it.
        Ref age_file = Ref::steal(box(types().age_file, std::move(*age)));
        if (!age_file) return nullptr;
        Ref ages = Ref::steal(PyList_New(1));
        if (!ages) return nullptr;
        // PyList_SetItem takes over the reference it is given, hence the extra one: `age_file`
        // itself is still needed for the set's `age`. Both places then hold the same AgeFile
        // object.
        PyList_SetItem(ages.get(), 0, Py_NewRef(age_file.get()));
        return load_paths(*paths, {std::move(age_file), std::move(ages), Ref::borrow(Py_None), nullptr});
    });
}

// Finds the install's folders and then works as load_directory does on its dat folder. The two
// listings fail separately, so the message tells which one did.
PyObject* load_install(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"path"};
        PyObject* values[1];
        if (!parse_args("PageSet.load_install()", names, args, nargs, kwnames, values)) return nullptr;
        auto path = fs_path_arg(values[0], "path");
        if (!path) return nullptr;
        auto folders = without_gil([&] { return install_folders(*path); });
        if (!folders) return raise_os_error(folders.error());
        auto found = without_gil([&] { return prp::page_file_names(folders->dat); });
        if (!found) {
            return raise_os_error(Error::wrap("Failed to list " + text::path_form(folders->dat),
                                              std::move(found).error()));
        }
        std::vector<PagePath> paths;
        for (const std::string& name : *found) paths.push_back({file::join(folders->dat, name), std::nullopt});
        // `install` stays None and there are no further keys to resolve with, because the pages of
        // the dat folder are themselves the ones being loaded.
        SetSource source = no_source();
        source.ages = Ref::steal(folder_ages(folders->dat, nullptr));
        if (!source.ages) return nullptr;
        return load_paths(paths, std::move(source));
    });
}

// --- references as Python values ---

// A reference found in the set: where its source lies, the reference, and its target's ordinal.
struct Found {
    prp::ObjectAt source;
    prp::ObjectReference reference;
    // Either the ordinal of an object in the set or one of the markers kExternal, kDangling and
    // kElsewhere; new_reference tells them apart.
    std::uint32_t target;
};

// The references at `entries` of the index (in source order), read again from their sources.
std::vector<Found> read_entries(const prp::PageSet& set, const prp::ReferenceIndex& index,
                                const std::vector<std::uint32_t>& entries) {
    // The index keeps only numbers for a reference, so its field and key are read again from the
    // source object. Entries with the same source must be adjacent for that to happen once per
    // source: entries whose sources are 2, 2 and 7 cost two reads, not three.
    std::vector<Found> out;
    std::size_t i = 0;
    while (i < entries.size()) {
        const std::uint32_t source = index.references[entries[i]].source;
        const prp::ObjectAt at = set.object_at(source);
        auto references = set.references_of(at);
        // The inner loop moves the same `i` as the outer one, consuming the whole run of entries
        // that share this source.
        for (; i < entries.size() && index.references[entries[i]].source == source; ++i) {
            const prp::IndexedReference& entry = index.references[entries[i]];
            // The index was read from the same immutable bytes by the same reader.
            if (!references || entry.ordinal >= references->size()) continue;
            out.push_back({at, (*references)[entry.ordinal], entry.target});
        }
    }
    return out;
}

// `at` must come from this very set, since its numbers index the pages and keys with no range
// check. Each call makes a new PrpObject, so two results for one place are different Python
// objects.
PyObject* object_of(const PageSetValue& value, prp::ObjectAt at) {
    const prp::PrpPage& page = *value.set->pages()[at.page];
    return new_prp_object(value.files[at.page].get(), page.keys()[at.key]);
}

// Takes the key and field from `reference` and works out the flags from `target`. `source` is
// borrowed, and the new Reference takes its own reference to it.
PyObject* new_reference(const PageSetValue& value, PyObject* source, const prp::ObjectReference& reference,
                        std::uint32_t target) {
    Ref key = Ref::steal(new_key(reference.key));
    if (!key) return nullptr;
    // The markers are not ordinals, so object_at must not be called with them.
    const bool resolved = target != prp::kExternal && target != prp::kDangling && target != prp::kElsewhere;
    Ref target_object = resolved ? Ref::steal(object_of(value, value.set->object_at(target))) : Ref::borrow(Py_None);
    if (!target_object) return nullptr;
    // For kDangling the target is None and both flags come out false, which is how a Reference
    // shows that its page is known but the object is not.
    return box(types().reference, ReferenceValue{Ref::borrow(source), prp::field_text(reference.field), std::move(key),
                                                 std::move(target_object), target == prp::kExternal,
                                                 prp::decoded_field(reference.field), target == prp::kElsewhere});
}

// A list of References, one PrpObject per source.
PyObject* reference_list(const PageSetValue& value, const std::vector<Found>& found) {
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return nullptr;
    // Keeps the source object of the previous item. This shares one PrpObject among neighbouring
    // references of a source and relies on `found` being grouped by source, as read_entries
    // returns it.
    Ref source;
    std::optional<prp::ObjectAt> source_at;
    for (const Found& item : found) {
        if (!source_at || !(*source_at == item.source)) {
            source = Ref::steal(object_of(value, item.source));
            // On a failure here or below, `list` releases the references made so far.
            if (!source) return nullptr;
            source_at = item.source;
        }
        Ref reference = Ref::steal(new_reference(value, source.get(), item.reference, item.target));
        if (!reference || PyList_Append(list.get(), reference.get()) != 0) return nullptr;
    }
    return list.release();
}

// Resolution looks at these four parts of a key, in the order KeyTarget declares them.
prp::KeyTarget target_of(const KeyValue& key) {
    return {key.location_sequence, key.class_type, key.object_id, key.name};
}

// --- PageSet methods ---

PyObject* page_at(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"location_sequence"};
        PyObject* values[1];
        if (!parse_args("PageSet.page_at()", names, args, nargs, kwnames, values)) return nullptr;
        auto sequence = u32_arg(values[0], "location_sequence");
        if (!sequence) return nullptr;
        const PageSetValue& value = set_of(self);
        // The result is a position in the set, not a page, so it can pick the PrpFile from
        // `files`. The caller gets the object the set already holds and not a new wrapper.
        const auto page = value.set->page_at(*sequence);
        if (!page) Py_RETURN_NONE;
        return Py_NewRef(value.files[*page].get());
    });
}

PyObject* resolve(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"key"};
        PyObject* values[1];
        if (!parse_args("PageSet.resolve()", names, args, nargs, kwnames, values)) return nullptr;
        // None resolves to None, so a view's attribute that holds no key can be passed in without
        // a test.
        if (values[0] == Py_None) Py_RETURN_NONE;
        const KeyValue* key = key_arg(values[0], "key");
        if (!key) return nullptr;
        const PageSetValue& value = set_of(self);
        // Runs without the lock; the key is borrowed from the arguments, which stay alive for the
        // whole call.
        const auto found = without_gil([&] { return value.set->resolve(target_of(*key)); });
        if (!found) Py_RETURN_NONE;
        return object_of(value, *found);
    });
}

// Walks the keys of the pages one after another, with no name index, so the cost grows with the
// size of the set. Names may repeat across pages and classes, which is why it returns a list; no
// match gives an empty one.
PyObject* find(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"name", "class_type"};
        PyObject* values[2];
        if (!parse_args("PageSet.find()", names, 1, args, nargs, kwnames, values)) return nullptr;
        auto name = text_arg(values[0], "name");
        if (!name) return nullptr;
        auto of_class = class_filter(values[1]);
        if (!of_class) return nullptr;
        const PageSetValue& value = set_of(self);
        Ref list = Ref::steal(PyList_New(0));
        if (!list) return nullptr;
        for (std::size_t p = 0; p < value.files.size(); ++p) {
            const prp::PrpPage& page = *value.set->pages()[p];
            for (const prp::ObjectKey& key : page.keys()) {
                // The class test comes first because it compares only a number, and spares the
                // name lookup for keys of other classes.
                if (!(*of_class)(key.class_type) || page.key_name(key) != *name) continue;
                Ref object = Ref::steal(new_prp_object(value.files[p].get(), key));
                if (!object || PyList_Append(list.get(), object.get()) != 0) return nullptr;
            }
        }
        return list.release();
    });
}

PyObject* references(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"obj"};
        PyObject* values[1];
        if (!parse_args("PageSet.references()", names, args, nargs, kwnames, values)) return nullptr;
        // The type check has to come before the unbox below, which reads the object's memory as an
        // ObjectRef.
        if (!instance_arg(values[0], types().prp_object, "obj", "PrpObject")) return nullptr;
        const ObjectRef& object = unbox<ObjectRef>(values[0]);
        const PageSetValue& value = set_of(self);
        // The object keeps its page alive; the set its own pages.
        auto found = without_gil([&] {
            std::vector<std::pair<prp::ObjectReference, std::uint32_t>> out;
            // Starts as an empty success, so an object that is not in the set and whose bytes
            // cannot be had gives an empty list.
            Result<std::vector<prp::ObjectReference>> read = std::vector<prp::ObjectReference>{};
            // An object of the set is read through its place there. One from a page outside the
            // set is read from its own bytes instead, but its keys are still resolved against this
            // set.
            if (auto at = value.set->locate(object.page, object.key)) {
                read = value.set->references_of(*at);
            } else if (auto bytes = object.page->object_bytes(*object.key)) {
                read = value.set->references_in(object.key->class_type, *bytes);
            }
            if (!read) return out;  // an object that does not decode holds none
            for (prp::ObjectReference& reference : *read) {
                const Uoid& k = reference.key;
                const std::uint32_t target =
                    value.set->resolve_ordinal({k.location_sequence, k.class_type, k.object_id, k.name});
                // The target is worked out before this move, because `k` refers into `reference`.
                out.emplace_back(std::move(reference), target);
            }
            return out;
        });
        return new_list(found.size(), [&](std::size_t i) {
            // The caller's own object becomes the source of the references, so `source is obj`
            // holds in Python.
            return new_reference(value, values[0], found[i].first, found[i].second);
        });
    });
}

// Finds the target's place in the set first and then reads the reverse index at it. A PrpObject
// and a Key are both accepted, and they differ only in how that place is found.
PyObject* referrers(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"target"};
        PyObject* values[1];
        if (!parse_args("PageSet.referrers()", names, args, nargs, kwnames, values)) return nullptr;
        const PageSetValue& value = set_of(self);
        const prp::PageSet& set = *value.set;
        std::optional<prp::ObjectAt> at;
        if (Py_IS_TYPE(values[0], types().prp_object)) {
            const ObjectRef& object = unbox<ObjectRef>(values[0]);
            // The page and key identify the very object, which matters where two pages of the set
            // share a location and resolving the key could land on the other one.
            at = set.locate(object.page, object.key);
            if (!at) {
                // An object loaded outside the set is not found by its page, so its key decides:
                // the result is the referrers of the object in the set that the key names.
                const KeyValue key = key_value(*object.page, *object.key);
                at = without_gil([&] { return set.resolve(target_of(key)); });
            }
        } else if (Py_IS_TYPE(values[0], types().key)) {
            const KeyValue& key = *key_arg(values[0], "target");
            at = without_gil([&] { return set.resolve(target_of(key)); });
        } else {
            return raise(PyExc_TypeError, "argument 'target': '" + type_name(values[0]) +
                                              "' object cannot be converted to 'PrpObject or Key'");
        }
        // A target the set does not hold has no referrers here, which is an empty list and not an
        // error.
        if (!at) return PyList_New(0);
        const std::uint32_t ordinal = set.ordinal(*at);
        auto found = without_gil([&] {
            const prp::ReferenceIndex& index = set.index();
            // `target_start` marks where each target's entries begin in `by_target`, and the next
            // value marks their end. With starts 0, 2, 2, 5, target 0 has entries 0 and 1, target
            // 1 has none, and target 2 has entries 2 to 4. The last target therefore needs one
            // more start after it.
            const std::vector<std::uint32_t> entries(index.by_target.begin() + index.target_start[ordinal],
                                                     index.by_target.begin() + index.target_start[ordinal + 1]);
            return read_entries(set, index, entries);
        });
        return reference_list(value, found);
    });
}

PyObject* dangling(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const PageSetValue& value = set_of(self);
        auto found = without_gil([&] {
            // The index may be built by this call, which is why it is fetched inside the part that
            // runs without the lock.
            const prp::ReferenceIndex& index = value.set->index();
            return read_entries(*value.set, index, index.dangling);
        });
        return reference_list(value, found);
    });
}

// (references, bytes): the size of the reverse index, building it if need be.
PyObject* index_size(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const PageSetValue& value = set_of(self);
        // The lambda returns an address so that the index is not copied on its way out; the set
        // owns the index and `self` keeps the set alive.
        const prp::ReferenceIndex& index = *without_gil([&] { return &value.set->index(); });
        return Py_BuildValue("(nn)", static_cast<Py_ssize_t>(index.references.size()),
                             static_cast<Py_ssize_t>(index.memory_bytes()));
    });
}

// The place in the set of the page a PrpObject was listed from (not the page its location names, which
// two pages of the set may share), or None for an object of no page of the set.
PyObject* page_of(PyObject* self, PyObject* obj) {
    return guard([&]() -> PyObject* {
        if (!instance_arg(obj, types().prp_object, "obj", "PrpObject")) return nullptr;
        const ObjectRef& object = unbox<ObjectRef>(obj);
        // Goes by the object's own page and key, as references() does, and does not resolve the
        // key.
        const auto at = set_of(self).set->locate(object.page, object.key);
        if (!at) Py_RETURN_NONE;
        return new_int(std::uint64_t{at->page});
    });
}

// A new tuple of `items`, whose references it takes; nullptr when one is nullptr or the tuple cannot be made.
PyObject* tuple_of(std::initializer_list<PyObject*> items) {
    // Takes ownership of the whole list before it looks for a null, so that one failed item still
    // leaves the others released. Callers can therefore write the items as nested calls without
    // checking them singly.
    std::vector<Ref> owned;
    owned.reserve(items.size());
    for (PyObject* item : items) owned.push_back(Ref::steal(item));
    for (const Ref& item : owned) {
        if (!item) return nullptr;
    }
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(owned.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < owned.size(); ++i) {
        // Released from `owned` because PyTuple_SetItem takes the reference, also when it fails.
        if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), owned[i].release()) != 0) return nullptr;
    }
    return tuple.release();
}

// (problems, duplicates, unchecked pages, dangling, locations): what `tessaly check` reports of objects and
// pages, found on every core, each naming its page by its place in the set. problems: (kind, page, name,
// class name, message, offset or None), kind "undecodable-object" or "bad-texture", in page and key order;
// duplicates: (page, name, class name, [object id, ...]) of objects of one page with the same class and
// name; unchecked pages: those whose names were not compared; dangling: (page, name, class name, field,
// Key) of each reference that resolves to no object, as dangling() lists them; locations: (page, header
// location, key location, keys) of each page whose keys name another location more often than its header.
PyObject* check_objects(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const prp::PageSet& set = *set_of(self).set;
        // Gathers the C++ results, so that the slow checks run in one stretch without the lock and
        // the Python values are made from them afterwards.
        struct Checked {
            prp::ObjectChecks objects;
            std::vector<Found> dangling;
            std::vector<prp::LocationMismatch> locations;
        };
        const Checked checks = without_gil([&] {
            Checked out{prp::check_objects(set), {}, prp::location_mismatches(set)};
            // The same entries in the same order as dangling() reads, but kept as C++ values: no
            // PrpObject or Reference is made for them.
            out.dangling = read_entries(set, set.index(), set.index().dangling);
            return out;
        });
        // The two helpers return new references, or null on an error, and are meant to be used
        // directly inside tuple_of.
        const auto name_of = [&](std::uint32_t page, std::uint32_t key) {
            return new_str(set.pages()[page]->key_name(set.pages()[page]->keys()[key]));
        };
        const auto class_name_of = [&](std::uint32_t page, std::uint32_t key) {
            return new_str(ClassIndex::class_name(set.pages()[page]->keys()[key].class_type));
        };
        Ref problems = Ref::steal(new_list(checks.objects.problems.size(), [&](std::size_t i) {
            const prp::ObjectProblem& p = checks.objects.problems[i];
            const bool texture = p.kind == prp::ObjectProblem::Kind::BadTexture;
            // The items may be null here; tuple_of turns that into a null result, and new_list's
            // caller checks it below.
            return tuple_of({new_str(texture ? "bad-texture" : "undecodable-object"), new_int(std::uint64_t{p.at.page}),
                             name_of(p.at.page, p.at.key), class_name_of(p.at.page, p.at.key), new_str(p.message),
                             p.offset ? new_int(std::uint64_t{*p.offset}) : Py_NewRef(Py_None)});
        }));
        if (!problems) return nullptr;
        Ref duplicates = Ref::steal(new_list(checks.objects.duplicates.size(), [&](std::size_t i) {
            const prp::DuplicateKeys& d = checks.objects.duplicates[i];
            const auto& keys = set.pages()[d.page]->keys();
            // Not checked at this point, since tuple_of takes it and handles a null.
            PyObject* ids = new_list(d.keys.size(),
                                     [&](std::size_t k) { return new_int(std::uint64_t{keys[d.keys[k]].object_id}); });
            // The keys of a group share their class and name, so the first one can speak for them;
            // the group must not be empty.
            return tuple_of({new_int(std::uint64_t{d.page}), name_of(d.page, d.keys.front()),
                             class_name_of(d.page, d.keys.front()), ids});
        }));
        if (!duplicates) return nullptr;
        Ref unchecked = Ref::steal(new_list(checks.objects.unchecked_pages.size(), [&](std::size_t i) {
            return new_int(std::uint64_t{checks.objects.unchecked_pages[i]});
        }));
        if (!unchecked) return nullptr;
        Ref dangling = Ref::steal(new_list(checks.dangling.size(), [&](std::size_t i) {
            const Found& d = checks.dangling[i];
            return tuple_of({new_int(std::uint64_t{d.source.page}), name_of(d.source.page, d.source.key),
                             class_name_of(d.source.page, d.source.key), new_str(prp::field_text(d.reference.field)),
                             new_key(d.reference.key)});
        }));
        if (!dangling) return nullptr;
        Ref locations = Ref::steal(new_list(checks.locations.size(), [&](std::size_t i) {
            const prp::LocationMismatch& m = checks.locations[i];
            return tuple_of({new_int(std::uint64_t{m.page}), new_int(std::uint64_t{m.header_location}),
                             new_int(std::uint64_t{m.key_location}), new_int(std::uint64_t{m.keys})});
        }));
        if (!locations) return nullptr;
        // The release calls hand the five lists over to tuple_of, which owns them from then on,
        // even if it fails.
        return tuple_of({problems.release(), duplicates.release(), unchecked.release(), dangling.release(),
                         locations.release()});
    });
}

PyObject* pages_list(const PageSetValue& value) {
    // A new list on every call, so that a caller who changes it does not change the set.
    return new_list(value.files.size(), [&](std::size_t i) { return Py_NewRef(value.files[i].get()); });
}

PyObject* get_pages(PyObject* self, void*) {
    return guard([&] { return pages_list(set_of(self)); });
}
// Has no guard because it only adds a reference to an object that is already there.
PyObject* get_age(PyObject* self, void*) { return Py_NewRef(set_of(self).age.get()); }
PyObject* get_ages(PyObject* self, void*) {
    return guard([&] {
        PyObject* ages = set_of(self).ages.get();
        // Returns a copy: the set's own list must stay as it was at construction, since other
        // threads may be reading it.
        return PyList_GetSlice(ages, 0, PyList_Size(ages));
    });
}
PyObject* get_install(PyObject* self, void*) { return Py_NewRef(set_of(self).install.get()); }
PyObject* get_failures(PyObject* self, void*) {
    return guard([&] {
        PyObject* failures = set_of(self).failures.get();
        // Copied for the same reason as `ages`; the (path, exception) tuples inside are shared
        // with the set.
        return PyList_GetSlice(failures, 0, PyList_Size(failures));
    });
}

// Counts the loaded pages only, the same ones iteration gives; a set whose pages all failed has
// length 0 and is false in a Python test.
Py_ssize_t length(PyObject* self) { return static_cast<Py_ssize_t>(set_of(self).files.size()); }

PyObject* iterate(PyObject* self) {
    return guard([&]() -> PyObject* {
        // The iterator holds this list itself, so the local reference can go when the function
        // returns.
        Ref pages = Ref::steal(pages_list(set_of(self)));
        if (!pages) return nullptr;
        return PyObject_GetIter(pages.get());
    });
}

PyObject* repr(PyObject* self) {
    return guard([&] {
        const PageSetValue& value = set_of(self);
        // The failures are shown beside the pages because they raise nothing on loading: a set of
        // 3 pages with one failure reads PageSet(3 pages, 1 failure).
        const Py_ssize_t failures = PyList_Size(value.failures.get());
        return new_str("PageSet(" + std::to_string(value.files.size()) + " pages, " + std::to_string(failures) +
                       (failures == 1 ? " failure)" : " failures)"));
    });
}

// (_restore_page_set, (pages, failures, age, ages, install)): each page as its PrpFile,
// which pickle's memo stores once, the failures as their exceptions.
PyObject* reduce(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const PageSetValue& value = set_of(self);
        Ref pages = Ref::steal(pages_list(value));
        Ref failures = Ref::steal(get_failures(self, nullptr));
        Ref ages = Ref::steal(get_ages(self, nullptr));
        // The order must match the parameters of restore_page_set. The install's keys are not
        // included, as restoring takes them from the install again.
        return reduce_to("_restore_page_set",
                         {pages.get(), failures.get(), value.age.get(), ages.get(), value.install.get()});
    });
}

// The static methods have no $self in their signature line, the others do; Python takes the part
// before "--" as the text signature for help(). Entries with a null doc string are the ones meant
// for the package's own use.
PyMethodDef methods[] = {
    {"load_directory", as_method(load_directory), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "load_directory(path)\n--\n\nLoad every .prp file of a folder (not its subfolders), in name order."},
    {"load_age", as_method(load_age), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "load_age(path)\n--\n\nLoad the pages an .age file lists, in its order, from the folder beside it.\n\nEach page "
     "is the file prp_filename names or, failing that, the first file of the folder whose name differs from it only "
     "in case, compared as Windows file systems compare names (simple case folding: \u00C4rger matches \u00C4RGER, "
     "Stra\u00DFe does not match STRASSE). A listed page name that holds a path separator (/ or \\), a colon or a "
     "NUL is no file name: that page fails with PageError '\"<name>\" is not a file name'."},
    {"load_install", as_method(load_install), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "load_install(path)\n--\n\nLoad every page of an install as one set: a folder holding a dat folder (its name "
     "in any case), whose .prp files load as load_directory loads a folder's and whose .age files are ages. An sdl "
     "folder beside it is not read (Install.sdl names it). To go through a large install one age at a time, see "
     "Install."},
    {"page_at", as_method(page_at), METH_FASTCALL | METH_KEYWORDS,
     "page_at($self, location_sequence)\n--\n\nGet the page whose header names this location sequence number, or "
     "None."},
    {"resolve", as_method(resolve), METH_FASTCALL | METH_KEYWORDS,
     "resolve($self, key)\n--\n\nGet the object a Key refers to, in the page of the set its location names, or "
     "None."},
    {"find", as_method(find), METH_FASTCALL | METH_KEYWORDS,
     "find($self, name, class_type=None)\n--\n\nGet the objects with this exact name, optionally of one class (type "
     "ID or name), pages in load order."},
    {"references", as_method(references), METH_FASTCALL | METH_KEYWORDS,
     "references($self, obj)\n--\n\nGet the references an object's view holds, in the order of its attributes.\n\n"
     "For an object of a class without a view: the keys of the set found in its bytes after its own key, in offset "
     "order."},
    {"referrers", as_method(referrers), METH_FASTCALL | METH_KEYWORDS,
     "referrers($self, target)\n--\n\nGet every reference of the set that resolves to this object (a PrpObject or "
     "a Key)."},
    {"dangling", dangling, METH_NOARGS,
     "dangling($self)\n--\n\nGet every reference into a page of the set that resolves to no object."},
    {"_index_size", index_size, METH_NOARGS, nullptr},
    {"_check_objects", check_objects, METH_NOARGS, nullptr},
    {"_page_of", page_of, METH_O, nullptr},
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The null after each getter is the missing setter, which makes the attributes read-only from
// Python.
PyGetSetDef getters[] = {
    {"pages", get_pages, nullptr, "The loaded pages, in load order.", nullptr},
    {"age", get_age, nullptr, "The AgeFile the pages were listed by, or None.", nullptr},
    {"ages", get_ages, nullptr,
     "The AgeFiles the set was loaded with: every .age file of the folder or install that reads, in name order; "
     "the one of load_age or Install.load_age; none for PageSet(pages).",
     nullptr},
    {"install", get_install, nullptr,
     "The Install whose other pages' keys the set resolves with (Install.load_age, Install.load_unlisted), or "
     "None.",
     nullptr},
    {"failures", get_failures, nullptr, "(path, exception) of each page that did not load.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is a length and an iterator but no item slot, so a set cannot be indexed; `pages` gives a
// list for that. The object is complete once tp_new returns, and no tp_init is set.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("PageSet(pages)\n--\n\nA set of loaded pages, with the references between them.")},
    {Py_tp_new, reinterpret_cast<void*>(construct)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<PageSetValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_iter, reinterpret_cast<void*>(iterate)},
    {Py_sq_length, reinterpret_cast<void*>(length)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getters},
    {0, nullptr},
};

// --- Reference ---

PyObject* get_source(PyObject* self, void*) { return Py_NewRef(reference_of(self).source.get()); }
PyObject* get_field(PyObject* self, void*) {
    // Makes a new string from the C++ field each time, which can fail, hence the guard that its
    // neighbours do without.
    return guard([&] { return new_str(reference_of(self).field); });
}
PyObject* get_key(PyObject* self, void*) { return Py_NewRef(reference_of(self).key.get()); }
PyObject* get_target(PyObject* self, void*) { return Py_NewRef(reference_of(self).target.get()); }
// The three flags are stored as C++ bools and turned into Python's True or False on reading.
PyObject* get_external(PyObject* self, void*) { return new_bool(reference_of(self).external); }
PyObject* get_decoded(PyObject* self, void*) { return new_bool(reference_of(self).decoded); }
PyObject* get_elsewhere(PyObject* self, void*) { return new_bool(reference_of(self).elsewhere); }

PyObject* reference_repr(PyObject* self) {
    return guard([&]() -> PyObject* {
        const ReferenceValue& value = reference_of(self);
        // Uses the key's own repr, so the text follows whatever form Key shows.
        Ref key = Ref::steal(PyObject_Repr(value.key.get()));
        if (!key) return nullptr;
        Ref field = Ref::steal(new_str(value.field));
        if (!field) return nullptr;
        // %U takes Python strings, so names outside ASCII come through unchanged.
        return PyUnicode_FromFormat("Reference(%U -> %U)", field.get(), key.get());
    });
}

// (_restore_reference, (source, field, key, target, external, decoded, elsewhere)): what it holds.
PyObject* reference_reduce(PyObject* self, PyObject*) {
    return guard([&]() -> PyObject* {
        const ReferenceValue& value = reference_of(self);
        Ref field = Ref::steal(new_str(value.field));
        Ref external = Ref::steal(new_bool(value.external));
        Ref decoded = Ref::steal(new_bool(value.decoded));
        Ref elsewhere = Ref::steal(new_bool(value.elsewhere));
        // Source and target go in as objects, so pickle brings their pages along; the order must
        // match the names restore_reference parses.
        return reduce_to("_restore_reference", {value.source.get(), field.get(), value.key.get(), value.target.get(),
                                                external.get(), decoded.get(), elsewhere.get()});
    });
}

PyMethodDef reference_methods[] = {
    {"__reduce__", reference_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef reference_getters[] = {
    {"source", get_source, nullptr, "The object whose view holds the reference.", nullptr},
    {"field", get_field, nullptr,
     "The attribute path on the source's view, e.g. modifiers[1]; data[0x1a] for a key found in its bytes.", nullptr},
    {"key", get_key, nullptr, "The Key the reference holds.", nullptr},
    {"target", get_target, nullptr, "The object of the set the key resolves to, or None.", nullptr},
    {"external", get_external, nullptr, "Whether the key's location is no page of the set (nor of its install).",
     nullptr},
    {"decoded", get_decoded, nullptr,
     "Whether the source's view holds the reference (False: found in the bytes of an object without a view).", nullptr},
    {"elsewhere", get_elsewhere, nullptr,
     "Whether the key names an object of a page of the set's install that the set does not hold (target is then "
     "None).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// References come only from the box calls in new_reference and restore_reference: the tp_new slot
// is no_constructor.
PyType_Slot reference_slots[] = {
    {Py_tp_doc, const_cast<char*>("A reference from an object's view, or found in its bytes, to another object.")},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ReferenceValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(reference_repr)},
    {Py_tp_getset, reference_getters},
    {Py_tp_methods, reference_methods},
    {0, nullptr},
};

}  // namespace

// The set of these pages, with these failures and this AgeFile or None.
PyObject* restore_page_set(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The counterpart of reduce. It checks the types of the pages, age, ages and install again,
    // because the arguments come from a pickle and the code after it unboxes them without asking.
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"pages", "failures", "age", "ages", "install"};
        PyObject* values[5];
        // Three arguments are required; `ages` and `install` may be left out, and are tested for
        // both null and None below.
        if (!parse_args("_restore_page_set()", names, 3, args, nargs, kwnames, values)) return nullptr;
        if (!PyList_Check(values[0]) || !PyList_Check(values[1])) {
            return raise(PyExc_TypeError, "_restore_page_set() takes two lists");
        }
        std::vector<Ref> files;
        for (Py_ssize_t i = 0; i < PyList_Size(values[0]); ++i) {
            PyObject* file = PyList_GetItem(values[0], i);
            if (!instance_arg(file, types().prp_file, "pages", "PrpFile")) return nullptr;
            // A borrowed list item gets its own reference here, so the set does not depend on the
            // list it came from.
            files.push_back(Ref::borrow(file));
        }
        if (values[2] != Py_None && !instance_arg(values[2], types().age_file, "age", "AgeFile")) return nullptr;
        // A copy, so that later changes to the list passed in do not reach the set.
        Ref failures = Ref::steal(PyList_GetSlice(values[1], 0, PyList_Size(values[1])));
        if (!failures) return nullptr;
        SetSource source = no_source();
        // Holds either an AgeFile or None at this point, and both are valid for the set.
        source.age = Ref::borrow(values[2]);
        // When skipped, `ages` stays null and new_page_set supplies the empty list.
        if (values[3] != nullptr && values[3] != Py_None) {
            if (!PyList_Check(values[3])) return raise(PyExc_TypeError, "_restore_page_set() takes a list of ages");
            for (Py_ssize_t i = 0; i < PyList_Size(values[3]); ++i) {
                if (!instance_arg(PyList_GetItem(values[3], i), types().age_file, "ages", "AgeFile")) return nullptr;
            }
            source.ages = Ref::steal(PyList_GetSlice(values[3], 0, PyList_Size(values[3])));
            if (!source.ages) return nullptr;
        }
        if (values[4] != nullptr && values[4] != Py_None) {
            if (!instance_arg(values[4], types().install, "install", "Install")) return nullptr;
            source.install = Ref::borrow(values[4]);
            // Install and keys are set together: without the keys, references into the install's
            // other pages could not be told from external ones.
            source.keys = install_keys(values[4]);
        }
        return new_page_set(std::move(files), std::move(failures), std::move(source));
    });
}

PyObject* restore_reference(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"source", "field", "key", "target", "external", "decoded", "elsewhere"};
        PyObject* values[7];
        // decoded and elsewhere may be left out: references pickled before they were kept were all decoded, and
        // none lay in another age of an install.
        if (!parse_args("_restore_reference()", names, 5, args, nargs, kwnames, values)) return nullptr;
        if (!instance_arg(values[0], types().prp_object, "source", "PrpObject")) return nullptr;
        auto field = text_arg(values[1], "field");
        if (!field) return nullptr;
        if (!key_arg(values[2], "key")) return nullptr;
        if (values[3] != Py_None && !instance_arg(values[3], types().prp_object, "target", "PrpObject")) {
            return nullptr;
        }
        // The three flags sit at positions 4 to 6. One that was left out is null and passes, but
        // one that is given must be a real bool, so 0 or 1 is refused.
        for (const std::size_t i : {std::size_t{4}, std::size_t{5}, std::size_t{6}}) {
            if (values[i] != nullptr && !PyBool_Check(values[i])) {
                return raise(PyExc_TypeError, std::string("argument '") + names[i] + "': '" + type_name(values[i]) +
                                                  "' object cannot be converted to 'bool'");
            }
        }
        // The comparisons supply the defaults for omitted flags: a null `decoded` is not Py_False
        // and so counts as true, while a null `elsewhere` is not Py_True and so counts as false.
        // Swapping either test would turn its default round.
        return box(types().reference, ReferenceValue{Ref::borrow(values[0]), std::move(*field), Ref::borrow(values[2]),
                                                     Ref::borrow(values[3]), values[4] == Py_True,
                                                     values[5] != Py_False, values[6] == Py_True});
    });
}

// Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type, which is why `construct` may
// ignore the type it is called with and box a plain PageSet.
PyType_Spec page_set_spec = {"tessaly.PageSet", sizeof(Boxed<PageSetValue>), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

PyType_Spec reference_spec = {"tessaly.Reference", sizeof(Boxed<ReferenceValue>), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, reference_slots};

}  // namespace tessaly::py
