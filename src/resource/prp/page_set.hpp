#pragma once
// A set of loaded pages: objects found by the location their keys name, and
// the reverse index of the references between them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resource/prp/found_references.hpp"
#include "resource/prp/install_keys.hpp"
#include "resource/prp/prp_page.hpp"
#include "resource/prp/references.hpp"

namespace tessaly::prp {

// An object of the set: its page's place in the set and its place in that page's key index.
struct ObjectAt {
    std::uint32_t page = 0;
    std::uint32_t key = 0;

    friend bool operator==(const ObjectAt&, const ObjectAt&) = default;
};

// What a key names, as resolving compares it.
struct KeyTarget {
    std::uint32_t location_sequence = 0;
    std::uint16_t class_type = 0;
    std::uint32_t object_id = 0;
    std::string_view name;
};

// One reference of the index: the object holding it (its ordinal in the
// set), its place among that object's references (references_in order),
// and the ordinal of the object it resolves to, or kExternal / kDangling.
struct IndexedReference {
    std::uint32_t source = 0;
    std::uint32_t ordinal = 0;
    std::uint32_t target = 0;
};
static_assert(sizeof(IndexedReference) == 12);

inline constexpr std::uint32_t kExternal = 0xFFFFFFFF;  // its location is no page of the set
inline constexpr std::uint32_t kDangling = 0xFFFFFFFE;  // its page is in the set, the object is not
// Its location is no page of the set but a page of the set's install, which lists the key: it resolves
// to an object of a page not loaded.
inline constexpr std::uint32_t kElsewhere = 0xFFFFFFFD;

struct ReferenceIndex {
    // Every reference, sources in page and key order.
    std::vector<IndexedReference> references;
    // The references resolving to the object of ordinal o are
    // references[by_target[i]] for i in [target_start[o], target_start[o + 1]), in source order.
    std::vector<std::uint32_t> target_start;
    std::vector<std::uint32_t> by_target;
    // The dangling references, in source order.
    std::vector<std::uint32_t> dangling;
    // Bit o % 64 of word o / 64: the object of ordinal o holds references but its view does not decode.
    std::vector<std::uint64_t> undecodable;

    [[nodiscard]] bool is_undecodable(std::uint32_t ordinal) const {
        return (undecodable[ordinal / 64] >> (ordinal % 64)) & 1u;
    }

    // The memory the index holds, in bytes.
    [[nodiscard]] std::size_t memory_bytes() const;
};

class PageSet {
public:
    using Page = std::shared_ptr<const PrpPage>;

    // `install`: the keys of every page of the install the pages belong to, for a set of some of them
    // (one age); a key whose location is no page of the set but a page of the install resolves there
    // (kElsewhere) or dangles.
    explicit PageSet(std::vector<Page> pages, std::shared_ptr<const InstallKeys> install = nullptr);

    [[nodiscard]] const std::vector<Page>& pages() const { return pages_; }
    [[nodiscard]] std::size_t object_count() const { return page_start_.back(); }

    // The first page of the set whose header names `sequence`.
    [[nodiscard]] std::optional<std::uint32_t> page_at(std::uint32_t sequence) const;

    // The object a key names: in the page at its location, an object of its
    // class listed in a group of that class, with its object id, location and name.
    [[nodiscard]] std::optional<ObjectAt> resolve(const KeyTarget& key) const;
    // The same, telling a location outside the set (kExternal) from a missing object (kDangling) and
    // an object of a page of the install outside the set (kElsewhere). Every reference resolves here.
    [[nodiscard]] std::uint32_t resolve_ordinal(const KeyTarget& key) const;
    // Whether `key` is exactly a key of a page of the set or of its install (resolve_ordinal finds it):
    // the one test of "this key names an object" that resolving and looking for keys in bytes share.
    [[nodiscard]] bool holds_key(const KeyTarget& key) const;
    [[nodiscard]] const std::shared_ptr<const InstallKeys>& install() const { return install_; }

    [[nodiscard]] std::uint32_t ordinal(ObjectAt at) const { return page_start_[at.page] + at.key; }
    [[nodiscard]] ObjectAt object_at(std::uint32_t ordinal) const;
    // Where `key` lies in the set, when it is a key of one of its pages.
    [[nodiscard]] std::optional<ObjectAt> locate(const PrpPage* page, const ObjectKey* key) const;

    // The references of the object at `at`; fails when its view does not decode.
    [[nodiscard]] Result<std::vector<ObjectReference>> references_of(ObjectAt at) const;
    // The references of an object of `class_type` whose bytes are `object`, of the set or not: its view's,
    // or for a class without a view the keys of the set (or of its install) found in its bytes after its
    // own key (never external or dangling), in offset order; fails when its view does not decode.
    [[nodiscard]] Result<std::vector<ObjectReference>> references_in(std::uint16_t class_type, io::Bytes object) const;

    // The reverse index, built on first use on every core; safe to call from
    // any number of threads (they wait for the one building it).
    [[nodiscard]] const ReferenceIndex& index() const;

private:
    // Per page, a hash table of the keys that resolving may find, by class and object id (linear
    // probing; its size a power of two, at most 3/4 full).
    struct Lookup {
        struct Slot {
            std::uint32_t object_id = 0;
            std::uint32_t class_type = 0;
            std::uint32_t key = 0;  // the key's place in the page's key index, plus one; 0: an empty slot

            [[nodiscard]] std::uint64_t value() const { return (std::uint64_t{class_type} << 32) | object_id; }
        };
        std::vector<std::vector<Slot>> slots;
    };
    const Lookup& lookup() const;
    // resolve_ordinal with the name given by name(buffer), asked for only when a key matches the rest
    // and its stored name's bytes, `stored` (none when unknown), differ from the candidate's.
    // Where a key whose location is no page of the set lies: kElsewhere, kDangling or kExternal.
    template <class Name>
    std::uint32_t resolve_outside(std::uint32_t location, std::uint16_t class_type, std::uint32_t object_id,
                                  Name&& name) const;
    template <class Name>
    std::uint32_t resolve_with(std::uint32_t location, std::uint16_t class_type, std::uint32_t object_id,
                               io::Bytes stored, Name&& name) const;
    // The key table of one page.
    static std::vector<Lookup::Slot> key_table(const PrpPage& page);
    // Makes `built` the set's tables, unless another thread's came first.
    void publish(Lookup&& built) const;
    // The slot of `value` in the page's table, or none.
    static const Lookup::Slot* find_slot(const Lookup& table, std::uint32_t page_index, std::uint64_t value);
    // resolve_with within the page at `page_index`, from the slot find_slot gave.
    template <class Name>
    std::uint32_t resolve_from(const Lookup& table, std::uint32_t page_index, const Lookup::Slot* slot,
                               std::uint32_t location, io::Bytes stored, Name&& name) const;
    // Whether the key of `candidate` is exactly a key of the set, or of the install at a location no page
    // of the set names (location sequence, class type, object id and name all equal): the ordinal of its
    // object, or kElsewhere. Every found reference is decided here.
    std::optional<std::uint32_t> exact_key(const Lookup& table, const KeyCandidate& candidate) const;
    // Hands each key of the set found in `object` to found(candidate, ordinal), in offset order.
    template <class Found>
    void find_references(const Lookup& table, io::Bytes object, Found&& found) const;
    struct PendingReference;
    struct IndexPart;
    // Reads the references of one task of the index build's objects, unresolved (found ones resolved).
    void read_references(const Lookup& table, std::size_t task, IndexPart& part) const;
    // Reads the found references of the object of ordinal `source`, whose bytes are `object`, resolved.
    void read_found_references(const Lookup& table, std::optional<io::Bytes> object, std::uint32_t source,
                               IndexPart& part) const;
    // Whether any object of the set is of a class without a view, and there are locations to find.
    bool holds_found_references() const;
    // Resolves the references a task read into the targets of its part.
    void resolve_pending(const Lookup& table, IndexPart& part) const;
    void build_index() const;

    std::vector<Page> pages_;
    std::shared_ptr<const InstallKeys> install_;
    std::vector<std::uint32_t> page_start_;  // ordinal of each page's first object; one more at the end
    std::vector<std::pair<std::uint32_t, std::uint32_t>> first_page_;  // (sequence, page), by sequence
    // The same, for looking through object bytes, and then each location of a page of the install alone
    // (kExternal: no page of the set).
    LocationFilter locations_;

    // Each built once, by the first thread that asks, under its mutex; the flag, set last, lets the
    // others read it without the mutex. (A mutex rather than std::once_flag: thread checkers see
    // the order a mutex makes, which a C++ runtime built without them hides inside call_once.)
    mutable std::mutex lookup_lock_;
    mutable std::atomic<bool> lookup_built_{false};
    mutable Lookup lookup_;
    mutable std::mutex index_lock_;
    mutable std::atomic<bool> index_built_{false};
    mutable ReferenceIndex index_;
};

// Loads every path, on every core; the results in the order of `paths`.
std::vector<Result<PrpPage>> load_pages(const std::vector<std::string>& paths);

// The names of the files of `directory` that end in ".prp" in any case, in name order.
Result<std::vector<std::string>> page_file_names(const std::string& directory);

// The names of the files of `directory` that end in ".age" in any case, in name order.
Result<std::vector<std::string>> age_file_names(const std::string& directory);

// The file of `names` (a folder's, sorted by their bytes) that `wanted` names: itself, or else the first
// equal to it with case ignored as Windows file systems ignore it (unicode::same_folded); none when no
// file matches.
std::optional<std::string_view> find_file_name(const std::vector<std::string>& names, std::string_view wanted);

// The failure of a page name that an age lists but that cannot stand in a file name, as it holds a path
// separator ("/" or "\"), a colon (a drive, as in "C:", or a file's stream on Windows) or a NUL; none
// for any other name.
std::optional<Error> page_name_problem(std::string_view page_name);

}  // namespace tessaly::prp
