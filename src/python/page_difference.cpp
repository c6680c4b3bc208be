// PrpFile._differences(pairs, changes=None): for each pair of two versions of
// a page, the objects a diff looks at further (prp::compare_pages), compared
// on every core with the interpreter lock released, each differing pair with
// its key differences (the location pairs where its bytes differ when only the
// ids and locations of its keys do, else None), the attributes of its views
// that differ ((path, old, new) tuples, the values in their JSON form; None
// where the pair is left to the caller) and the first offset where its bytes
// differ. With `changes`, the caller's classes of its changes
// (object_changes.hpp), the pairs whose changes it makes itself come back as
// those changes instead, each run of them in a row as one list. A private
// method of the command's: `tessaly diff` makes values of only these. And
// PrpFile._views_differ, the same test of views for its candidate moves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "python/module_types.hpp"
#include "python/object_changes.hpp"
#include "python/pickling.hpp"
#include "python/value_json.hpp"
#include "resource/prp/object_comparison.hpp"
#include "resource/prp/page_difference.hpp"

namespace tessaly::py {

namespace {

PyObject* objects_at(PyObject* file, const std::vector<std::size_t>& indexes) {
    const auto& keys = unbox<PageHandle>(file)->keys();
    return new_list(indexes.size(), [&](std::size_t i) { return new_prp_object(file, keys[indexes[i]]); });
}

// A differing pair's key differences: a tuple of (old location, new location) pairs, or None.
PyObject* locations_of(const std::optional<std::vector<prp::LocationPair>>& locations) {
    if (!locations) Py_RETURN_NONE;
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(locations->size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < locations->size(); ++i) {
        Ref a = Ref::steal(new_int(std::uint64_t{(*locations)[i].first}));
        Ref b = Ref::steal(new_int(std::uint64_t{(*locations)[i].second}));
        if (!a || !b) return nullptr;
        PyObject* pair = PyTuple_Pack(2, a.get(), b.get());
        if (!pair || PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), pair) != 0) return nullptr;
    }
    return tuple.release();
}

// The differing attributes of a pair's views: a tuple of (path, old value, new value) in JSON form, or None.
PyObject* fields_of(const std::optional<std::vector<prp::ValueDifference>>& fields) {
    if (!fields) Py_RETURN_NONE;
    const auto& differences = *fields;
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(differences.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < differences.size(); ++i) {
        Ref path = Ref::steal(new_str(differences[i].path));
        Ref a = Ref::steal(new_value_json(differences[i].old_value));
        Ref b = Ref::steal(new_value_json(differences[i].new_value));
        if (!path || !a || !b) return nullptr;
        PyObject* field = PyTuple_Pack(3, path.get(), a.get(), b.get());
        if (!field || PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), field) != 0) return nullptr;
    }
    return tuple.release();
}

// A differing pair as the tuple (old, new, key differences, differing fields, first differing offset).
PyObject* pair_of(PyObject* old_file, PyObject* new_file, const prp::ObjectKey& a, const prp::ObjectKey& b,
                  const std::optional<std::vector<prp::LocationPair>>& keys_only,
                  const prp::ObjectComparison& compared) {
    Ref old_object = Ref::steal(new_prp_object(old_file, a));
    Ref new_object = Ref::steal(new_prp_object(new_file, b));
    Ref locations = Ref::steal(locations_of(keys_only));
    Ref fields = Ref::steal(fields_of(compared.fields));
    Ref offset = Ref::steal(new_int(static_cast<std::uint64_t>(compared.first_difference)));
    if (!old_object || !new_object || !locations || !fields || !offset) return nullptr;
    return PyTuple_Pack(5, old_object.get(), new_object.get(), locations.get(), fields.get(), offset.get());
}

// Whether the module makes the change of differing pair i itself: where it found its fields whole
// (or a side's decode error), the caller leaves its class to the module, and the module does not
// leave the pair to the caller (views that log, which the caller decodes in order so that their
// warnings are logged as ever, and physicals with vertices).
bool made_here(const ChangeClasses* classes, const prp::ObjectComparison& compared, std::uint16_t class_type) {
    return classes && !compared.left && !classes->left[class_type] && (compared.fields || compared.errors);
}

// Each differing pair as its tuple; with the caller's classes, each run of pairs in a row whose
// changes the module makes as one list of them, ordered by class and name (stable: changes that tie
// keep their order), the order the caller's report takes, which it then finds at little cost.
PyObject* pairs_at(PyObject* old_file, PyObject* new_file, const prp::PageDifference& difference,
                   const std::vector<prp::ObjectComparison>& compared, const ChangeClasses* classes) {
    const prp::PrpPage& new_page = *unbox<PageHandle>(new_file);
    const auto& old_keys = unbox<PageHandle>(old_file)->keys();
    const auto& new_keys = new_page.keys();
    auto old_key = [&](std::size_t i) -> const prp::ObjectKey& { return old_keys[difference.differing[i].first]; };
    auto new_key = [&](std::size_t i) -> const prp::ObjectKey& { return new_keys[difference.differing[i].second]; };
    auto pair = [&](std::size_t i) {
        return pair_of(old_file, new_file, old_key(i), new_key(i), difference.keys_only[i], compared[i]);
    };
    if (!classes) return new_list(difference.differing.size(), pair);
    const PageNames names = page_names(new_page);
    auto change = [&](std::size_t i) {
        const prp::ObjectComparison& c = compared[i];
        return c.fields
                   ? new_object_change(*classes, names, c.name, old_key(i), new_key(i), *c.fields, c.first_difference)
                   : new_error_change(*classes, names, c.name, old_key(i), new_key(i), *c.errors, c.first_difference);
    };
    Ref out = Ref::steal(PyList_New(0));
    std::vector<std::size_t> run;
    auto put = [&](PyObject* item) {
        Ref owned = Ref::steal(item);
        return owned && PyList_Append(out.get(), owned.get()) == 0;
    };
    auto put_run = [&] {
        std::ranges::stable_sort(run, [&](std::size_t a, std::size_t b) {
            return std::tie(new_key(a).class_type, compared[a].name) <
                   std::tie(new_key(b).class_type, compared[b].name);
        });
        const bool put_all = run.empty() || put(new_list(run.size(), [&](std::size_t r) { return change(run[r]); }));
        run.clear();
        return put_all;
    };
    for (std::size_t i = 0; out && i < difference.differing.size(); ++i) {
        if (made_here(classes, compared[i], new_key(i).class_type)) {
            run.push_back(i);
        } else if (!put_run() || !put(pair(i))) {
            return nullptr;
        }
    }
    return out && put_run() ? out.release() : nullptr;
}

// (differing objects (old, new, key differences, differing fields, first differing offset), objects removed,
// objects added), each in key order.
PyObject* result_of(PyObject* old_file, PyObject* new_file, const prp::PageDifference& difference,
                    const std::vector<prp::ObjectComparison>& compared, const ChangeClasses* classes) {
    Ref differing = Ref::steal(pairs_at(old_file, new_file, difference, compared, classes));
    Ref removed = Ref::steal(objects_at(old_file, difference.removed));
    Ref added = Ref::steal(objects_at(new_file, difference.added));
    if (!differing || !removed || !added) return nullptr;
    return PyTuple_Pack(3, differing.get(), removed.get(), added.get());
}

// The interpreter lock given up, and taken back for the work `held` runs.
class Unlocked {
public:
    Unlocked() : state_(PyEval_SaveThread()) {}
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;
    ~Unlocked() { relock(); }

    // Takes the lock back for good.
    void relock() {
        if (state_) PyEval_RestoreThread(std::exchange(state_, nullptr));
    }

    template <class F>
    bool held(F&& work) {
        PyEval_RestoreThread(state_);
        struct Again {
            PyThreadState*& state;
            ~Again() { state = PyEval_SaveThread(); }
        } again{state_};
        return work();
    }

private:
    PyThreadState* state_;
};

}  // namespace

PyObject* prp_file_differences(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"pairs", "changes"};
        PyObject* values[2] = {};
        if (!parse_args("PrpFile._differences()", names, 1, args, nargs, kwnames, values)) return nullptr;
        ChangeClasses classes;
        if (values[1] && values[1] != Py_None && !change_classes(values[1], classes)) return nullptr;
        const ChangeClasses* made = classes.change ? &classes : nullptr;
        Ref items = Ref::steal(PySequence_Tuple(values[0]));
        if (!items) return nullptr;
        const auto count = static_cast<std::size_t>(PyTuple_Size(items.get()));
        std::vector<PyObject*> files;  // borrowed from the tuples `items` holds
        std::vector<prp::PagePair> pages;
        for (std::size_t i = 0; i < count; ++i) {
            PyObject* pair = PyTuple_GetItem(items.get(), static_cast<Py_ssize_t>(i));
            if (!PyTuple_Check(pair) || PyTuple_Size(pair) != 2) {
                return raise(PyExc_TypeError, "argument 'pairs': each item must be a tuple (PrpFile, PrpFile)");
            }
            PyObject* old_file = instance_arg(PyTuple_GetItem(pair, 0), types().prp_file, "pairs", "PrpFile");
            PyObject* new_file =
                old_file ? instance_arg(PyTuple_GetItem(pair, 1), types().prp_file, "pairs", "PrpFile") : nullptr;
            if (!new_file) return nullptr;
            files.insert(files.end(), {old_file, new_file});
            pages.emplace_back(unbox<PageHandle>(old_file).get(), unbox<PageHandle>(new_file).get());
        }
        Ref out = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count)));
        if (!out) return nullptr;
        bool whole = true;
        // The pages are immutable and kept alive by `items`: they are compared without the lock, which is
        // taken back for each page's Python objects while the other cores compare the pages after it.
        Unlocked unlocked;
        prp::compare_pages_in_order(pages, [&](std::size_t i, const prp::PageComparison& compared) {
            return whole = unlocked.held([&] {
                PyObject* result =
                    result_of(files[2 * i], files[2 * i + 1], compared.difference, compared.objects, made);
                return result && PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), result) == 0;
            });
        });
        unlocked.relock();
        return whole ? out.release() : nullptr;
    });
}

// PrpFile._views_differ(class_type, old, new): whether two versions of an object's bytes, which read as
// differing only in keys' ids and locations, have views of the class that differ (prp::views_differ): the
// test of a candidate move, whose objects the caller keeps as bytes alone.
PyObject* prp_file_views_differ(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        static const char* const names[] = {"class_type", "old", "new"};
        PyObject* values[3];
        if (!parse_args("PrpFile._views_differ()", names, args, nargs, kwnames, values)) return nullptr;
        const auto class_type = u16_arg(values[0], "class_type");
        if (!class_type) return nullptr;
        const auto old_bytes = bytes_arg(values[1], "old");
        if (!old_bytes) return nullptr;
        const auto new_bytes = bytes_arg(values[2], "new");
        if (!new_bytes) return nullptr;
        return PyBool_FromLong(prp::views_differ(*class_type, *old_bytes, *new_bytes) ? 1 : 0);
    });
}

}  // namespace tessaly::py
