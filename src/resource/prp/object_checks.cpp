#include "resource/prp/object_checks.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "io/safe_string.hpp"
#include "resource/prp/object_classes.hpp"
#include "util/parallel.hpp"

namespace tessaly::prp {

namespace {

// Objects one task of the object checks decodes.
constexpr std::size_t kObjectsPerTask = 128;

void check_object(const PageSet& set, const ReferenceIndex& index, std::uint32_t ordinal,
                  std::vector<ObjectProblem>& out) {
    const ObjectAt at = set.object_at(ordinal);
    const PrpPage& page = *set.pages()[at.page];
    const ObjectKey& key = page.keys()[at.key];
    const ObjectClass* row = find_object_class(key.class_type);
    if (!row) return;
    // Its record is built only to tell why it fails.
    if (row->decodes_with_references && !index.is_undecodable(ordinal)) return;
    const auto bytes = page.object_bytes(key);
    if (!bytes) {
        out.push_back({at, ObjectProblem::Kind::Undecodable, "Object data not found", key.data_offset});
        return;
    }
    ObjectFindings found = row->check(*bytes);
    if (!found.decodes) {
        out.push_back({at, ObjectProblem::Kind::Undecodable, std::move(found.decodes.error().message),
                       found.decodes.error().offset});
    } else if (!found.texture) {
        out.push_back({at, ObjectProblem::Kind::BadTexture, std::move(found.texture.error().message), std::nullopt});
    }
}

// A hash of a key's class and name as read_safe_string_into decodes it (each byte flipped in the
// complemented form, one terminator dropped), taken from the stored bytes, which the index reader
// checked; none when the name is not ASCII.
std::optional<std::uint64_t> name_hash(std::uint16_t class_type, io::Bytes stored) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::uint64_t hash = 0xCBF29CE484222325ull ^ class_type;
    if (stored.size() <= 2) return hash;
    const std::uint16_t word = static_cast<std::uint16_t>(stored[0] | (stored[1] << 8));
    const std::uint64_t flip = word >= 0xF000 ? ~std::uint64_t{0} : 0;
    io::Bytes body = stored.subspan(2);
    if (static_cast<std::uint8_t>(body.back() ^ flip) == 0) body = body.first(body.size() - 1);
    hash ^= body.size();
    // Eight bytes at a time, the last few zero-padded.
    for (std::size_t at = 0; at < body.size(); at += 8) {
        const std::size_t n = std::min<std::size_t>(8, body.size() - at);
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, body.data() + at, n);
        chunk ^= n == 8 ? flip : flip & ((std::uint64_t{1} << (8 * n)) - 1);
        if (chunk & kHighBits) return std::nullopt;
        hash = (hash ^ chunk) * kMultiplier;
        hash ^= hash >> 29;
    }
    return hash;
}

// The page's objects that share a class and name with an earlier one, grouped; false when a name is
// not ASCII (its text as Python shows it may equal another's whose bytes differ).
bool duplicates_of(const PrpPage& page, std::uint32_t page_index, std::vector<DuplicateKeys>& out) {
    const auto& keys = page.keys();
    const io::Bytes data = page.data();
    std::vector<std::uint64_t> hashes(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto hash = name_hash(keys[i].class_type, stored_safe_string(data, keys[i].name_at));
        if (!hash) return false;
        hashes[i] = *hash;
    }
    // Only keys whose hash another key shares may share a name: a hash table finds them, and only
    // they are sorted by (hash, key), equal ones side by side.
    std::size_t size = 2;
    while (size < 2 * keys.size()) size *= 2;
    std::vector<std::uint32_t> holder(size, 0);  // the first key of the slot's hash, plus one
    std::vector<char> suspect(keys.size(), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::size_t at = static_cast<std::size_t>(hashes[i] >> 32) & (size - 1);
        while (holder[at] != 0 && hashes[holder[at] - 1] != hashes[i]) at = (at + 1) & (size - 1);
        if (holder[at] == 0) {
            holder[at] = static_cast<std::uint32_t>(i + 1);
        } else {
            suspect[holder[at] - 1] = 1;
            suspect[i] = 1;
        }
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (suspect[i]) order.emplace_back(hashes[i], static_cast<std::uint32_t>(i));
    }
    std::string name_a;
    std::string name_b;
    const auto same_name = [&](std::uint32_t a, std::uint32_t b) {
        io::Reader in_a(data);
        in_a.seek(keys[a].name_at);
        io::Reader in_b(data);
        in_b.seek(keys[b].name_at);
        // The index reader stepped over these names, so they read again.
        if (!io::read_safe_string_into(in_a, name_a)) name_a.clear();
        if (!io::read_safe_string_into(in_b, name_b)) name_b.clear();
        return name_a == name_b;
    };
    std::ranges::sort(order);
    std::vector<DuplicateKeys> found;
    std::vector<char> taken(keys.size(), 0);
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin + 1;
        while (end < order.size() && order[end].first == order[begin].first) ++end;
        // Within a run of one hash, each key not yet taken with the later ones equal to it.
        for (std::size_t a = begin; end - begin > 1 && a < end; ++a) {
            const std::uint32_t first = order[a].second;
            if (taken[first]) continue;
            DuplicateKeys group{page_index, {first}};
            for (std::size_t b = a + 1; b < end; ++b) {
                const std::uint32_t other = order[b].second;
                if (!taken[other] && keys[other].class_type == keys[first].class_type && same_name(first, other)) {
                    taken[other] = 1;
                    group.keys.push_back(other);
                }
            }
            if (group.keys.size() > 1) found.push_back(std::move(group));
        }
        begin = end;
    }
    std::ranges::sort(found, {}, [](const DuplicateKeys& d) { return d.keys.front(); });
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

}  // namespace

ObjectChecks check_objects(const PageSet& set) {
    const ReferenceIndex& index = set.index();
    const std::size_t objects = set.object_count();
    const std::size_t pages = set.pages().size();
    // The object tasks first, then one task a page for its duplicates.
    const std::size_t object_tasks = (objects + kObjectsPerTask - 1) / kObjectsPerTask;
    std::vector<std::vector<ObjectProblem>> problems(object_tasks);
    std::vector<std::vector<DuplicateKeys>> duplicates(pages);
    std::vector<char> unchecked(pages, 0);
    const auto run_task = [&](std::size_t task) {
        if (task < object_tasks) {
            const std::size_t end = std::min(objects, (task + 1) * kObjectsPerTask);
            for (std::size_t o = task * kObjectsPerTask; o < end; ++o) {
                check_object(set, index, static_cast<std::uint32_t>(o), problems[task]);
            }
            return;
        }
        const std::size_t p = task - object_tasks;
        if (!duplicates_of(*set.pages()[p], static_cast<std::uint32_t>(p), duplicates[p])) {
            duplicates[p].clear();
            unchecked[p] = 1;
        }
    };
    parallel::for_each_index(object_tasks + pages, run_task, parallel::spread_for(objects));
    ObjectChecks out;
    for (auto& part : problems) {
        out.problems.insert(out.problems.end(), std::make_move_iterator(part.begin()),
                            std::make_move_iterator(part.end()));
    }
    for (std::size_t p = 0; p < pages; ++p) {
        out.duplicates.insert(out.duplicates.end(), std::make_move_iterator(duplicates[p].begin()),
                              std::make_move_iterator(duplicates[p].end()));
        if (unchecked[p]) out.unchecked_pages.push_back(static_cast<std::uint32_t>(p));
    }
    return out;
}

}  // namespace tessaly::prp
