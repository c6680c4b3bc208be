#include "resource/prp/page_difference.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "io/reader.hpp"
#include "io/safe_string.hpp"

namespace tessaly::prp {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct ClassAndName {
    std::uint16_t class_type;
    std::string_view name;

    friend bool operator==(const ClassAndName&, const ClassAndName&) = default;
};

struct ClassAndNameHash {
    std::size_t operator()(const ClassAndName& key) const noexcept {
        return std::hash<std::string_view>{}(key.name) ^ (std::size_t{key.class_type} * 0x9E3779B97F4A7C15ull);
    }
};

// Decodes the name of `key` into `text` (its buffer reused from key to key), as the page's key_name does.
void name_into(const PrpPage& page, const ObjectKey& key, std::string& text) {
    io::Reader in(page.data());
    in.seek(key.name_at);
    if (!io::read_safe_string_into(in, text)) text.clear();
}

// The new page's keys by class and name: each name decoded once into one block of text, the keys of one
// class and name chained in key order from the next one not yet taken.
class NewKeys {
public:
    // The keys from `start` on.
    NewKeys(const PrpPage& page, std::size_t start) : next_(page.keys().size(), kNone) {
        const auto& keys = page.keys();
        std::vector<std::size_t> ends(keys.size(), 0);
        std::string name;
        for (std::size_t i = start; i < keys.size(); ++i) {
            name_into(page, keys[i], name);
            names_ += name;
            ends[i] = names_.size();
        }
        first_.reserve(keys.size() - start);
        std::vector<std::size_t> tail(keys.size(), kNone);  // the last key of each chain, by the key that heads it
        for (std::size_t i = start, begin = 0; i < keys.size(); begin = ends[i++]) {
            const std::string_view text = std::string_view(names_).substr(begin, ends[i] - begin);
            const auto [head, fresh] = first_.try_emplace({keys[i].class_type, text}, i);
            if (fresh) {
                tail[i] = i;
            } else {
                next_[tail[head->second]] = i;
                tail[head->second] = i;
            }
        }
    }

    // The next key of this class and name not yet taken, or kNone.
    std::size_t take(std::uint16_t class_type, std::string_view name) {
        const auto found = first_.find({class_type, name});
        if (found == first_.end() || found->second == kNone) return kNone;
        const std::size_t key = found->second;
        found->second = next_[key];
        return key;
    }

private:
    std::string names_;
    std::unordered_map<ClassAndName, std::size_t, ClassAndNameHash> first_;
    std::vector<std::size_t> next_;
};

bool same_object(const PrpPage& old_page, const ObjectKey& a, const PrpPage& new_page, const ObjectKey& b) {
    if (a.object_id != b.object_id || a.data_len != b.data_len) return false;
    const auto old_bytes = old_page.object_bytes(a);
    const auto new_bytes = new_page.object_bytes(b);
    return old_bytes && new_bytes &&
           (a.data_len == 0 || std::memcmp(old_bytes->data(), new_bytes->data(), a.data_len) == 0);
}

// Adds the pair (i, j) when its objects differ, with their key differences.
void compare_objects(const PrpPage& old_page, std::size_t i, const PrpPage& new_page, std::size_t j,
                     PageDifference& out) {
    const ObjectKey& a = old_page.keys()[i];
    const ObjectKey& b = new_page.keys()[j];
    if (same_object(old_page, a, new_page, b)) return;
    out.differing.emplace_back(i, j);
    const auto old_bytes = old_page.object_bytes(a);
    const auto new_bytes = new_page.object_bytes(b);
    out.keys_only.push_back(old_bytes && new_bytes ? key_differences(*old_bytes, *new_bytes) : std::nullopt);
}

// The stored safe string of a key's name, its length word included; empty where the page does not hold it.
io::Bytes stored_name(const PrpPage& page, const ObjectKey& key) {
    const io::Bytes data = page.data();
    if (key.name_at + 2 > data.size()) return {};
    const std::size_t length = 2 + ((data[key.name_at] | (std::size_t{data[key.name_at + 1]} << 8)) & 0x0FFFu);
    if (key.name_at + length > data.size()) return {};
    return data.subspan(key.name_at, length);
}

// How many keys both pages begin with of the same class and the same stored name, in the same order:
// there an object's place among those of its class and name is the same on both sides, so key i
// matches key i. A re-exported page mostly keeps its index order, and this is most of its keys.
std::size_t common_start(const PrpPage& old_page, const PrpPage& new_page) {
    const auto& old_keys = old_page.keys();
    const auto& new_keys = new_page.keys();
    std::size_t i = 0;
    for (const std::size_t end = std::min(old_keys.size(), new_keys.size()); i < end; ++i) {
        if (old_keys[i].class_type != new_keys[i].class_type) break;
        const io::Bytes a = stored_name(old_page, old_keys[i]);
        const io::Bytes b = stored_name(new_page, new_keys[i]);
        if (a.empty() || !std::ranges::equal(a, b)) break;
    }
    return i;
}

}  // namespace

PageDifference page_difference(const PrpPage& old_page, const PrpPage& new_page) {
    const auto& old_keys = old_page.keys();
    const auto& new_keys = new_page.keys();
    PageDifference out;
    const std::size_t start = common_start(old_page, new_page);
    for (std::size_t i = 0; i < start; ++i) compare_objects(old_page, i, new_page, i, out);
    if (start == old_keys.size() && start == new_keys.size()) return out;
    NewKeys waiting(new_page, start);
    std::vector<bool> matched(new_keys.size() - start, false);
    std::string name;
    for (std::size_t i = start; i < old_keys.size(); ++i) {
        name_into(old_page, old_keys[i], name);
        const std::size_t j = waiting.take(old_keys[i].class_type, name);
        if (j == kNone) {
            out.removed.push_back(i);
            continue;
        }
        matched[j - start] = true;
        compare_objects(old_page, i, new_page, j, out);
    }
    for (std::size_t j = start; j < new_keys.size(); ++j) {
        if (!matched[j - start]) out.added.push_back(j);
    }
    return out;
}

}  // namespace tessaly::prp
