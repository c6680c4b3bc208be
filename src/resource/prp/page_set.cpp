#include "resource/prp/page_set.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "io/safe_string.hpp"
#include "util/file.hpp"
#include "util/parallel.hpp"

namespace tessaly::prp {

namespace {

// Objects whose references one task of the index build reads.
constexpr std::size_t kObjectsPerTask = 256;

bool ends_in_prp(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'r' && (tail[3] | 0x20) == 'p';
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

PageSet::PageSet(std::vector<Page> pages) : pages_(std::move(pages)) {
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
}

std::optional<std::uint32_t> PageSet::page_at(std::uint32_t sequence) const {
    const auto it = std::lower_bound(first_page_.begin(), first_page_.end(), sequence,
                                     [](const auto& entry, std::uint32_t value) { return entry.first < value; });
    if (it == first_page_.end() || it->first != sequence) return std::nullopt;
    return it->second;
}

const PageSet::Lookup& PageSet::lookup() const {
    if (lookup_built_.load(std::memory_order_acquire)) return lookup_;
    const std::lock_guard lock(lookup_lock_);
    if (lookup_built_.load(std::memory_order_relaxed)) return lookup_;
    lookup_.keys.assign(pages_.size(), {});  // afresh, should an earlier build have thrown
    lookup_.first.assign(pages_.size(), {});
    parallel::for_each_index(pages_.size(), [this](std::size_t p) {
        const PrpPage& page = *pages_[p];
        auto& keys = lookup_.keys[p];
        keys.reserve(page.keys().size());
        // Groups by class, which leaves most pages' keys in order already.
        std::vector<const TypeGroup*> groups;
        groups.reserve(page.type_groups().size());
        for (const TypeGroup& group : page.type_groups()) groups.push_back(&group);
        std::ranges::stable_sort(groups, {}, &TypeGroup::class_type);
        for (const TypeGroup* group_at : groups) {
            const TypeGroup& group = *group_at;
            for (std::size_t i = group.first_key; i < group.first_key + group.key_count; ++i) {
                const ObjectKey& key = page.keys()[i];
                if (key.class_type == group.class_type) {
                    keys.emplace_back(class_and_id(key.class_type, key.object_id), static_cast<std::uint32_t>(i));
                }
            }
        }
        // By value; for equal values, groups in index order and keys in group order: the order
        // PrpFile.resolve looks in (keys of equal value share their class, whose groups kept their order).
        const auto by_value = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(keys.begin(), keys.end(), by_value)) std::stable_sort(keys.begin(), keys.end(), by_value);
        auto& first = lookup_.first[p];
        std::size_t slots = 2;
        while (slots < 2 * keys.size()) slots *= 2;
        first.assign(slots, 0);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0 && keys[i - 1].first == keys[i].first) continue;
            std::size_t slot = slot_of(keys[i].first, slots);
            while (first[slot] != 0) slot = (slot + 1) & (slots - 1);
            first[slot] = static_cast<std::uint32_t>(i + 1);
        }
    });
    lookup_built_.store(true, std::memory_order_release);
    return lookup_;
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
std::uint32_t PageSet::resolve_with(std::uint32_t location, std::uint16_t class_type, std::uint32_t object_id,
                                    io::Bytes stored, Name&& name) const {
    const auto page_index = page_at(location);
    if (!page_index) return kExternal;
    const PrpPage& page = *pages_[*page_index];
    const Lookup& table = lookup();
    const auto& keys = table.keys[*page_index];
    const auto& first = table.first[*page_index];
    const std::uint64_t wanted = class_and_id(class_type, object_id);
    const std::size_t mask = first.size() - 1;
    for (std::size_t slot = slot_of(wanted, first.size());; slot = (slot + 1) & mask) {
        const std::uint32_t entry = first[slot];
        if (entry == 0) return kDangling;
        if (keys[entry - 1].first != wanted) continue;
        for (auto it = keys.begin() + (entry - 1); it != keys.end() && it->first == wanted; ++it) {
            const ObjectKey& candidate = page.keys()[it->second];
            if (candidate.location_sequence != location) continue;
            if (same_name(page.data(), candidate.name_at, stored, name)) return page_start_[*page_index] + it->second;
        }
        return kDangling;
    }
}

std::uint32_t PageSet::resolve_ordinal(const KeyTarget& key) const {
    return resolve_with(key.location_sequence, key.class_type, key.object_id, io::Bytes(),
                        [&](std::string&) { return key.name; });
}

std::optional<ObjectAt> PageSet::resolve(const KeyTarget& key) const {
    const std::uint32_t found = resolve_ordinal(key);
    if (found == kExternal || found == kDangling) return std::nullopt;
    return object_at(found);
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

Result<std::vector<ObjectReference>> PageSet::references_of(ObjectAt at) const {
    const PrpPage& page = *pages_[at.page];
    const ObjectKey& key = page.keys()[at.key];
    if (!has_references(key.class_type)) return std::vector<ObjectReference>{};
    const auto bytes = page.object_bytes(key);
    if (!bytes) return fail_at(key.data_offset, "Object data not found");
    return object_references(key.class_type, *bytes);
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

void PageSet::build_index() const {
    (void)lookup();
    index_ = ReferenceIndex{};  // afresh, should an earlier build have thrown
    const std::size_t objects = object_count();
    const std::size_t tasks = (objects + kObjectsPerTask - 1) / kObjectsPerTask;
    std::vector<std::vector<IndexedReference>> parts(tasks);
    // A task's objects fill whole words of the bitmap: kObjectsPerTask is a multiple of 64.
    static_assert(kObjectsPerTask % 64 == 0);
    index_.undecodable.assign((objects + 63) / 64, 0);
    parallel::for_each_index(tasks, [&](std::size_t task) {
        const std::size_t begin = task * kObjectsPerTask;
        const std::size_t end = std::min(objects, begin + kObjectsPerTask);
        std::vector<IndexedReference>& out = parts[task];
        for (std::size_t o = begin; o < end; ++o) {
            const auto source = static_cast<std::uint32_t>(o);
            const ObjectAt at = object_at(source);
            const PrpPage& page = *pages_[at.page];
            const ObjectKey& key = page.keys()[at.key];
            if (!has_references(key.class_type)) continue;
            const auto bytes = page.object_bytes(key);
            if (!bytes) {
                index_.undecodable[o / 64] |= std::uint64_t{1} << (o % 64);
                continue;
            }
            const std::size_t mark = out.size();
            std::uint32_t ordinal = 0;
            const Status read = visit_references(key.class_type, *bytes, [&](const FieldPath&, const VisitedKey& k) {
                const std::uint32_t target =
                    resolve_with(k.location_sequence, k.class_type, k.object_id, k.stored_name(),
                                 [&](std::string& buffer) { return k.name(buffer); });
                out.push_back({source, ordinal++, target});
            });
            if (!read) {
                out.resize(mark);  // an object that does not decode holds none
                index_.undecodable[o / 64] |= std::uint64_t{1} << (o % 64);
            }
        }
    });

    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    (void)checked_u32(total);
    ReferenceIndex& index = index_;
    index.references.reserve(total);
    for (auto& part : parts) {
        index.references.insert(index.references.end(), part.begin(), part.end());
        std::vector<IndexedReference>().swap(part);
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
    std::erase_if(names, [](const std::string& name) { return !ends_in_prp(name); });
    return names;
}

}  // namespace tessaly::prp
