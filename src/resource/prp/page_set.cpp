#include "resource/prp/page_set.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "io/safe_string.hpp"
#include "util/compiler.hpp"
#include "util/file.hpp"
#include "util/parallel.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace tessaly::prp {

namespace {

// Objects whose references one task of the index build reads: small enough that the
// threads end together, where objects of one class (a page's responders, say) take long.
constexpr std::size_t kObjectsPerTask = 64;

// Whether `name` ends in `suffix` (a dot and lowercase letters) with the letters in any case.
bool ends_in(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if ((i == 0 ? tail[i] : static_cast<char>(tail[i] | 0x20)) != suffix[i]) return false;
    }
    return true;
}

std::uint64_t class_and_id(std::uint16_t class_type, std::uint32_t object_id) {
    return (std::uint64_t{class_type} << 32) | object_id;
}

// The first slot to look in for `value` in a hash table of `slots` slots, a power of two.
std::size_t slot_of(std::uint64_t value, std::size_t slots) {
    return static_cast<std::size_t>((value * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
}

std::uint32_t checked_u32(std::size_t n) {
    if (n >= kDangling) throw std::length_error("too many objects or references for one page set");
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::size_t ReferenceIndex::memory_bytes() const {
    return references.capacity() * sizeof(IndexedReference) +
           (target_start.capacity() + by_target.capacity() + dangling.capacity()) * sizeof(std::uint32_t) +
           undecodable.capacity() * sizeof(std::uint64_t);
}

PageSet::PageSet(std::vector<Page> pages, std::shared_ptr<const InstallKeys> install)
    : pages_(std::move(pages)),
      install_(std::move(install)) {
    page_start_.reserve(pages_.size() + 1);
    std::size_t total = 0;
    for (std::size_t p = 0; p < pages_.size(); ++p) {
        page_start_.push_back(checked_u32(total));
        total += pages_[p]->keys().size();
        first_page_.emplace_back(pages_[p]->header().sequence_number, static_cast<std::uint32_t>(p));
    }
    page_start_.push_back(checked_u32(total));
    // By sequence, the first loaded first; then one entry per sequence.
    std::stable_sort(first_page_.begin(), first_page_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    first_page_.erase(std::unique(first_page_.begin(), first_page_.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      first_page_.end());
    // A key found in bytes may name a page of the install outside the set, as a decoded one may.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> locations = first_page_;
    if (install_) {
        for (std::uint32_t location : install_->locations()) locations.emplace_back(location, kExternal);
    }
    locations_ = LocationFilter(locations);
}

std::optional<std::uint32_t> PageSet::page_at(std::uint32_t sequence) const {
    const auto it = std::lower_bound(first_page_.begin(), first_page_.end(), sequence,
                                     [](const auto& entry, std::uint32_t value) { return entry.first < value; });
    if (it == first_page_.end() || it->first != sequence) return std::nullopt;
    return it->second;
}

std::vector<PageSet::Lookup::Slot> PageSet::key_table(const PrpPage& page) {
    std::size_t count = 0;
    for (const TypeGroup& group : page.type_groups()) count += group.key_count;
    // At most 3/4 full, so that a look-up mostly ends in the cache line it starts in.
    std::size_t size = 2;
    while (size * 3 < count * 4) size *= 2;
    std::vector<Lookup::Slot> table(size);
    // Keys of equal class and id sit along the probe sequence in the order they are put in,
    // which is the order PrpFile.resolve looks in: groups in index order, keys in group order.
    for (const TypeGroup& group : page.type_groups()) {
        for (std::size_t i = group.first_key; i < group.first_key + group.key_count; ++i) {
            const ObjectKey& key = page.keys()[i];
            if (key.class_type != group.class_type) continue;
            std::size_t at = slot_of(class_and_id(key.class_type, key.object_id), size);
            while (table[at].key != 0) at = (at + 1) & (size - 1);
            table[at] = {key.object_id, key.class_type, static_cast<std::uint32_t>(i + 1)};
        }
    }
    return table;
}

const PageSet::Lookup& PageSet::lookup() const {
    if (lookup_built_.load(std::memory_order_acquire)) return lookup_;
    Lookup built;
    built.slots.resize(pages_.size());
    parallel::for_each_index(
        pages_.size(), [&](std::size_t p) { built.slots[p] = key_table(*pages_[p]); },
        parallel::spread_for(object_count()));
    publish(std::move(built));
    return lookup_;
}

void PageSet::publish(Lookup&& built) const {
    const std::lock_guard lock(lookup_lock_);
    if (lookup_built_.load(std::memory_order_relaxed)) return;  // another thread's came first: the same
    lookup_ = std::move(built);
    lookup_built_.store(true, std::memory_order_release);
}

// Whether the names of two keys are equal, `stored` being the bytes of the wanted one's name when known;
// the names are decoded only when the bytes differ.
template <class Name>
bool same_name(io::Bytes data, std::uint64_t candidate_at, io::Bytes stored, Name& name) {
    const io::Bytes candidate_stored = stored_safe_string(data, candidate_at);
    // Equal stored bytes decode to equal names.
    if (!stored.empty() && std::ranges::equal(stored, candidate_stored)) return true;
    // Names are decoded into buffers of this thread's, which keep their storage.
    thread_local std::string candidate_name;
    thread_local std::string key_name;
    const std::string_view wanted = name(key_name);
    io::Reader in(data);
    in.seek(candidate_at);
    return io::read_safe_string_into(in, candidate_name) && candidate_name == wanted;
}

template <class Name>
std::uint32_t PageSet::resolve_outside(std::uint32_t location, std::uint16_t class_type, std::uint32_t object_id,
                                       Name&& name) const {
    if (!install_ || !install_->has_page_at(location)) return kExternal;
    thread_local std::string buffer;
    return install_->holds(location, class_type, object_id, name(buffer)) ? kElsewhere : kDangling;
}

template <class Name>
std::uint32_t PageSet::resolve_with(std::uint32_t location, std::uint16_t class_type, std::uint32_t object_id,
                                    io::Bytes stored, Name&& name) const {
    const auto page_index = page_at(location);
    if (!page_index) return resolve_outside(location, class_type, object_id, name);
    const Lookup& table = lookup();
    const Lookup::Slot* slot = find_slot(table, *page_index, class_and_id(class_type, object_id));
    return resolve_from(table, *page_index, slot, location, stored, name);
}

const PageSet::Lookup::Slot* PageSet::find_slot(const Lookup& table, std::uint32_t page_index, std::uint64_t value) {
    const auto& slots = table.slots[page_index];
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = slot_of(value, slots.size());; at = (at + 1) & mask) {
        const Lookup::Slot& slot = slots[at];
        if (slot.key == 0) return nullptr;
        if (slot.value() == value) return &slot;
    }
}

template <class Name>
std::uint32_t PageSet::resolve_from(const Lookup& table, std::uint32_t page_index, const Lookup::Slot* slot,
                                    std::uint32_t location, io::Bytes stored, Name&& name) const {
    if (slot == nullptr) return kDangling;
    const PrpPage& page = *pages_[page_index];
    const auto& slots = table.slots[page_index];
    const std::uint64_t value = slot->value();
    // The keys of the value along the probe sequence, in the order they were put in.
    for (std::size_t at = static_cast<std::size_t>(slot - slots.data()); slots[at].key != 0;
         at = (at + 1) & (slots.size() - 1)) {
        if (slots[at].value() != value) continue;
        const std::uint32_t key = slots[at].key - 1;
        const ObjectKey& candidate = page.keys()[key];
        if (candidate.location_sequence == location && same_name(page.data(), candidate.name_at, stored, name)) {
            return page_start_[page_index] + key;
        }
    }
    return kDangling;
}

std::uint32_t PageSet::resolve_ordinal(const KeyTarget& key) const {
    return resolve_with(key.location_sequence, key.class_type, key.object_id, io::Bytes(),
                        [&](std::string&) { return key.name; });
}

std::optional<ObjectAt> PageSet::resolve(const KeyTarget& key) const {
    const std::uint32_t found = resolve_ordinal(key);
    if (found == kExternal || found == kDangling || found == kElsewhere) return std::nullopt;
    return object_at(found);
}

bool PageSet::holds_key(const KeyTarget& key) const {
    const std::uint32_t found = resolve_ordinal(key);
    return found != kExternal && found != kDangling;
}

ObjectAt PageSet::object_at(std::uint32_t ordinal) const {
    // The last page starting at or before the ordinal (pages without objects share their start).
    const auto next = std::upper_bound(page_start_.begin(), page_start_.end() - 1, ordinal);
    const auto page = static_cast<std::uint32_t>(next - page_start_.begin() - 1);
    return {page, ordinal - page_start_[page]};
}

std::optional<ObjectAt> PageSet::locate(const PrpPage* page, const ObjectKey* key) const {
    for (std::size_t p = 0; p < pages_.size(); ++p) {
        if (pages_[p].get() != page) continue;
        const auto& keys = page->keys();
        if (keys.empty() || key < keys.data() || key >= keys.data() + keys.size()) return std::nullopt;
        return ObjectAt{static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(key - keys.data())};
    }
    return std::nullopt;
}

std::optional<std::uint32_t> PageSet::exact_key(const Lookup& table, const KeyCandidate& candidate) const {
    if (candidate.value == kExternal) {
        // A location of the install alone (the filter holds none else as kExternal).
        thread_local std::string buffer;
        const std::string_view name = stored_name_text(candidate.stored_name, buffer);
        if (!install_->holds(candidate.location_sequence, candidate.class_type, candidate.object_id, name)) {
            return std::nullopt;
        }
        return kElsewhere;
    }
    const Lookup::Slot* slot =
        find_slot(table, candidate.value, class_and_id(candidate.class_type, candidate.object_id));
    const std::uint32_t found =
        resolve_from(table, candidate.value, slot, candidate.location_sequence, candidate.stored_name,
                     [&](std::string& buffer) { return stored_name_text(candidate.stored_name, buffer); });
    if (found == kDangling) return std::nullopt;
    return found;
}

template <class Found>
void PageSet::find_references(const Lookup& table, io::Bytes object, Found&& found) const {
    const auto start = found_references_start(object);
    if (!start) return;
    find_key_candidates(object, *start, locations_, [&](const KeyCandidate& candidate) {
        const auto target = exact_key(table, candidate);
        if (target) found(candidate, *target);
        return target.has_value();
    });
}

Result<std::vector<ObjectReference>> PageSet::references_of(ObjectAt at) const {
    const PrpPage& page = *pages_[at.page];
    const ObjectKey& key = page.keys()[at.key];
    if (!has_references(key.class_type) && !has_found_references(key.class_type)) {
        return std::vector<ObjectReference>{};
    }
    const auto bytes = page.object_bytes(key);
    if (!bytes && has_found_references(key.class_type)) return std::vector<ObjectReference>{};  // holds none
    if (!bytes) return fail_at(key.data_offset, "Object data not found");
    return references_in(key.class_type, *bytes);
}

Result<std::vector<ObjectReference>> PageSet::references_in(std::uint16_t class_type, io::Bytes object) const {
    if (!has_found_references(class_type)) return object_references(class_type, object);
    std::vector<ObjectReference> out;
    if (locations_.empty()) return out;
    find_references(lookup(), object, [&](const KeyCandidate& candidate, std::uint32_t) {
        io::Reader in(object);
        in.seek(candidate.at);
        // The candidate lies wholly within the object, so it reads.
        if (auto key = read_key_uoid(in); key && *key) {
            out.push_back({FieldPath{ReferenceField::Data, static_cast<std::uint32_t>(candidate.at)},
                           std::move(**key)});
        }
    });
    return out;
}

const ReferenceIndex& PageSet::index() const {
    if (index_built_.load(std::memory_order_acquire)) return index_;
    const std::lock_guard lock(index_lock_);
    if (!index_built_.load(std::memory_order_relaxed)) {
        build_index();
        index_built_.store(true, std::memory_order_release);
    }
    return index_;
}

// A reference read and not yet resolved: its key's stored name, (class, id) and location, the page that
// location names (kExternal: none of the set), and its decoded name's place in the task's names, if any.
struct PageSet::PendingReference {
    io::Bytes stored;
    std::uint64_t value = 0;
    std::uint32_t location = 0;
    std::uint32_t page = kExternal;
    std::int32_t name = -1;
    const Lookup::Slot* slot = nullptr;
};

// What one task of the index build reads: its objects' references, and what resolving them needs
// until they are.
struct PageSet::IndexPart {
    std::vector<IndexedReference> references;
    std::vector<PendingReference> pending;  // one per reference; emptied once resolved
    std::vector<std::string> names;  // the names that came decoded
};

void PageSet::resolve_pending(const Lookup& table, IndexPart& part) const {
    std::vector<PendingReference>& pending = part.pending;
    const std::vector<std::string>& names = part.names;
    std::vector<IndexedReference>& out = part.references;
    // Each look-up reads a table slot, then the key it names, then that key's name in its page,
    // each read waiting for the one before. So it goes in three steps, each kStep references
    // behind the last: the slot is fetched, then found and its key fetched, then the key's
    // name fetched, then the reference resolved, every read found in the cache.
    constexpr std::size_t kStep = 8;
    const std::size_t count = pending.size();
    for (std::size_t i = 0; i < count + 3 * kStep; ++i) {
        if (i < count && pending[i].page != kExternal) {
            const auto& slots = table.slots[pending[i].page];
            compiler::prefetch(&slots[slot_of(pending[i].value, slots.size())]);
        }
        if (i >= kStep && i - kStep < count) {
            PendingReference& r = pending[i - kStep];
            if (r.page != kExternal) r.slot = find_slot(table, r.page, r.value);
            if (r.slot != nullptr) compiler::prefetch(&pages_[r.page]->keys()[r.slot->key - 1]);
        }
        if (i >= 2 * kStep && i - 2 * kStep < count) {
            const PendingReference& r = pending[i - 2 * kStep];
            if (r.slot != nullptr) {
                const PrpPage& page = *pages_[r.page];
                const std::uint64_t at = page.keys()[r.slot->key - 1].name_at;
                if (at < page.data().size()) compiler::prefetch(page.data().data() + at);
            }
        }
        if (i >= 3 * kStep) {
            const std::size_t n = i - 3 * kStep;
            const PendingReference& r = pending[n];
            if (r.page == kExternal) {
                // out holds kExternal already, or a found reference's target; a set of some pages of an
                // install looks for the rest in the install's other pages.
                if (install_ && out[n].target == kExternal) {
                    out[n].target =
                        resolve_outside(r.location, static_cast<std::uint16_t>(r.value >> 32),
                                        static_cast<std::uint32_t>(r.value), [&](std::string& buffer) {
                                            if (r.name >= 0) {
                                                return std::string_view(names[static_cast<std::size_t>(r.name)]);
                                            }
                                            return stored_name_text(r.stored, buffer);
                                        });
                }
                continue;
            }
            out[n].target = resolve_from(table, r.page, r.slot, r.location, r.stored, [&](std::string& buffer) {
                if (r.name >= 0) return std::string_view(names[static_cast<std::size_t>(r.name)]);
                return stored_name_text(r.stored, buffer);
            });
        }
    }
    pending.clear();
    part.names.clear();
}

void PageSet::read_references(const Lookup& table, std::size_t task, IndexPart& part) const {
    const std::size_t objects = object_count();
    const std::size_t begin = task * kObjectsPerTask;
    const std::size_t end = std::min(objects, begin + kObjectsPerTask);
    std::uint32_t source = 0;
    std::uint32_t ordinal = 0;
    // The page of the last location seen: most references stay on one page.
    std::uint32_t last_location = 0;
    std::uint32_t last_page = kExternal;
    const ReferenceVisitor visit = [&](const FieldPath&, const VisitedKey& k) {
        if (last_page == kExternal || k.location_sequence != last_location) {
            last_location = k.location_sequence;
            last_page = page_at(last_location).value_or(kExternal);
        }
        PendingReference& reference = part.pending.emplace_back();
        reference.stored = k.stored_name();
        reference.value = class_and_id(k.class_type, k.object_id);
        reference.location = k.location_sequence;
        reference.page = last_page;
        if (k.decoded != nullptr) {
            reference.name = static_cast<std::int32_t>(part.names.size());
            part.names.push_back(*k.decoded);
        }
        IndexedReference& indexed = part.references.emplace_back();
        indexed.source = source;
        indexed.ordinal = ordinal++;
        indexed.target = kExternal;
    };
    // Objects in key order lie apart in the page (keys are grouped by class, data often not): the
    // bytes of the one after next are fetched while this one is read.
    constexpr std::size_t kAhead = 2;
    const auto fetch = [&](std::size_t o) {
        const ObjectAt at = object_at(static_cast<std::uint32_t>(o));
        const PrpPage& page = *pages_[at.page];
        const ObjectKey& key = page.keys()[at.key];
        if ((!has_references(key.class_type) && !has_found_references(key.class_type)) ||
            key.data_offset >= page.data().size()) {
            return;
        }
        const std::uint8_t* bytes = page.data().data() + key.data_offset;
        compiler::prefetch(bytes);
        if (key.data_len > 64 && page.data().size() - key.data_offset > 64) compiler::prefetch(bytes + 64);
    };
    for (std::size_t o = begin; o < std::min(end, begin + kAhead); ++o) fetch(o);
    for (std::size_t o = begin; o < end; ++o) {
        if (o + kAhead < end) fetch(o + kAhead);
        source = static_cast<std::uint32_t>(o);
        const ObjectAt at = object_at(source);
        const PrpPage& page = *pages_[at.page];
        const ObjectKey& key = page.keys()[at.key];
        if (has_found_references(key.class_type)) {
            read_found_references(table, page.object_bytes(key), source, part);
            continue;
        }
        if (!has_references(key.class_type)) continue;
        const auto bytes = page.object_bytes(key);
        if (!bytes) {
            index_.undecodable[o / 64] |= std::uint64_t{1} << (o % 64);
            continue;
        }
        const std::size_t mark = part.references.size();
        ordinal = 0;
        const Status read = visit_references(key.class_type, *bytes, visit);
        if (!read) {
            part.references.resize(mark);  // an object that does not decode holds none
            part.pending.resize(mark);
            index_.undecodable[o / 64] |= std::uint64_t{1} << (o % 64);
        }
    }
}

void PageSet::read_found_references(const Lookup& table, std::optional<io::Bytes> object, std::uint32_t source,
                                    IndexPart& part) const {
    if (!object || locations_.empty()) return;  // an object whose bytes are not there holds none
    std::uint32_t ordinal = 0;
    find_references(table, *object, [&](const KeyCandidate&, std::uint32_t target) {
        part.pending.emplace_back();  // resolved already: resolving passes it by
        part.references.push_back({source, ordinal++, target});
    });
}

bool PageSet::holds_found_references() const {
    if (locations_.empty()) return false;
    // By each key's class, as the index build reads them: a group may list keys of other classes.
    return std::ranges::any_of(pages_, [](const Page& page) {
        return std::ranges::any_of(page->keys(),
                                   [](const ObjectKey& key) { return has_found_references(key.class_type); });
    });
}

void PageSet::build_index() const {
    index_ = ReferenceIndex{};  // afresh, should an earlier build have thrown
    const std::size_t objects = object_count();
    // Whether a found key resolves decides where looking resumes, so those are resolved as they are
    // found, with the key tables built before.
    if (holds_found_references()) (void)lookup();
    const std::size_t tasks = (objects + kObjectsPerTask - 1) / kObjectsPerTask;
    // A task's objects fill whole words of the bitmap: kObjectsPerTask is a multiple of 64.
    static_assert(kObjectsPerTask % 64 == 0);
    index_.undecodable.assign((objects + 63) / 64, 0);
    // The pages' key tables, unless built already, are the first tasks of the same run, so that
    // the objects are read meanwhile; a task resolves its references when every table is there
    // by its end (nearly always), and then those of a task that ended before.
    const bool had_tables = lookup_built_.load(std::memory_order_acquire);
    Lookup built;
    const std::size_t table_tasks = had_tables ? 0 : pages_.size();
    built.slots.resize(table_tasks);
    const Lookup& table = had_tables ? lookup_ : built;
    std::atomic<std::size_t> tables_done{0};
    std::vector<IndexPart> parts(tasks);
    std::mutex waiting_lock;
    std::vector<std::size_t> waiting;  // tasks read, their references not yet resolved
    std::atomic<std::size_t> waiting_count{0};
    const auto run_task = [&](std::size_t n) {
        if (n < table_tasks) {
            built.slots[n] = key_table(*pages_[n]);
            tables_done.fetch_add(1, std::memory_order_release);
            return;
        }
        // Filled here and moved into place once: the vectors of neighbouring tasks share cache lines.
        // What resolving needs is this thread's, kept from task to task, unless it must wait.
        thread_local IndexPart scratch;
        IndexPart part;
        part.references.reserve(2 * kObjectsPerTask);
        part.pending = std::move(scratch.pending);
        part.names = std::move(scratch.names);
        part.pending.clear();
        part.names.clear();
        const std::size_t task = n - table_tasks;
        read_references(table, task, part);
        if (tables_done.load(std::memory_order_acquire) != table_tasks) {
            parts[task] = std::move(part);
            const std::lock_guard lock(waiting_lock);
            waiting.push_back(task);
            waiting_count.store(waiting.size(), std::memory_order_relaxed);
            return;
        }
        resolve_pending(table, part);
        scratch.pending = std::move(part.pending);
        scratch.names = std::move(part.names);
        parts[task] = std::move(part);
        // Then one of the tasks that ended before the tables were there.
        if (waiting_count.load(std::memory_order_relaxed) == 0) return;
        std::optional<std::size_t> earlier;
        {
            const std::lock_guard lock(waiting_lock);
            if (!waiting.empty()) {
                earlier = waiting.back();
                waiting.pop_back();
            }
            waiting_count.store(waiting.size(), std::memory_order_relaxed);
        }
        if (earlier) resolve_pending(table, parts[*earlier]);
    };
    parallel::for_each_index(table_tasks + tasks, run_task, parallel::spread_for(objects));
    // Those still waiting, should the run have ended first.
    for (std::size_t task : waiting) resolve_pending(table, parts[task]);
    if (!had_tables) publish(std::move(built));

    std::size_t total = 0;
    for (const IndexPart& part : parts) total += part.references.size();
    (void)checked_u32(total);
    ReferenceIndex& index = index_;
    index.references.reserve(total);
    for (IndexPart& part : parts) {
        index.references.insert(index.references.end(), part.references.begin(), part.references.end());
        part = IndexPart{};
    }

    // The references by target: a counting sort, which keeps source order within each target.
    index.target_start.assign(objects + 1, 0);
    std::size_t dangling = 0;
    for (const IndexedReference& r : index.references) {
        if (r.target < objects) {
            ++index.target_start[r.target + 1];
        } else if (r.target == kDangling) {
            ++dangling;
        }
    }
    for (std::size_t o = 0; o < objects; ++o) index.target_start[o + 1] += index.target_start[o];
    index.by_target.resize(index.target_start[objects]);
    index.dangling.reserve(dangling);
    std::vector<std::uint32_t> fill(index.target_start.begin(), index.target_start.end() - 1);
    for (std::size_t i = 0; i < index.references.size(); ++i) {
        const IndexedReference& r = index.references[i];
        if (r.target < objects) {
            index.by_target[fill[r.target]++] = static_cast<std::uint32_t>(i);
        } else if (r.target == kDangling) {
            index.dangling.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

std::vector<Result<PrpPage>> load_pages(const std::vector<std::string>& paths) {
    std::vector<std::optional<Result<PrpPage>>> loaded(paths.size());
    parallel::for_each_index(paths.size(), [&](std::size_t i) { loaded[i].emplace(PrpPage::from_file(paths[i])); });
    std::vector<Result<PrpPage>> out;
    out.reserve(paths.size());
    for (auto& page : loaded) out.push_back(std::move(*page));
    return out;
}

Result<std::vector<std::string>> page_file_names(const std::string& directory) {
    TRY(names, file::file_names(directory));
    std::erase_if(names, [](const std::string& name) { return !ends_in(name, ".prp"); });
    return names;
}

Result<std::vector<std::string>> age_file_names(const std::string& directory) {
    TRY(names, file::file_names(directory));
    std::erase_if(names, [](const std::string& name) { return !ends_in(name, ".age"); });
    return names;
}

std::optional<std::string_view> find_file_name(const std::vector<std::string>& names, std::string_view wanted) {
    const auto exact = std::lower_bound(names.begin(), names.end(), wanted);
    if (exact != names.end() && *exact == wanted) return *exact;
    for (const std::string& name : names) {
        if (unicode::same_folded(name, wanted)) return name;
    }
    return std::nullopt;
}

std::optional<Error> page_name_problem(std::string_view page_name) {
    if (page_name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos) return std::nullopt;
    return Error{text::path_form(page_name) + " is not a file name", nullptr, std::nullopt, 0};
}

}  // namespace tessaly::prp
