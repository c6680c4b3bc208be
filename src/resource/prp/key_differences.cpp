#include "resource/prp/key_differences.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/class_index.hpp"

namespace tessaly::prp {

namespace {

struct StoredKey {
    std::size_t at;  // its non-null byte
    std::size_t id_at;
    std::size_t end;
};

std::uint16_t u16_at(io::Bytes data, std::size_t at) {
    return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

std::uint32_t u32_at(io::Bytes data, std::size_t at) {
    return std::uint32_t{u16_at(data, at)} | (std::uint32_t{u16_at(data, at + 2)} << 16);
}

// The key reference stored at `at`, or nullopt where none reads there.
std::optional<StoredKey> key_at(io::Bytes data, std::size_t at) {
    if (at + 14 > data.size() || data[at] != 1 || (data[at + 1] & ~0x03) != 0) return std::nullopt;
    const std::uint8_t contents = data[at + 1];
    const std::size_t class_at = at + 8 + ((contents & 0x02) ? 1 : 0);
    const std::size_t id_at = class_at + 2;
    const std::size_t name_at = id_at + 4;
    if (name_at + 2 > data.size()) return std::nullopt;
    if (ClassIndex::class_name(u16_at(data, class_at)) == ClassIndex::kUnknown) return std::nullopt;
    const std::size_t end = name_at + 2 + (u16_at(data, name_at) & 0x0FFFu) + ((contents & 0x01) ? 8 : 0);
    if (end > data.size()) return std::nullopt;
    return StoredKey{at, id_at, end};
}

bool same_range(io::Bytes a, io::Bytes b, std::size_t from, std::size_t to) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from), a.begin() + static_cast<std::ptrdiff_t>(to),
                      b.begin() + static_cast<std::ptrdiff_t>(from));
}

// Everything of the key but its location and id is the same on both sides.
bool same_but_numbers(io::Bytes a, io::Bytes b, const StoredKey& key) {
    return same_range(a, b, key.at, key.at + 2) && same_range(a, b, key.at + 6, key.id_at) &&
           same_range(a, b, key.id_at + 4, key.end);
}

enum class Field { Location, Id };

// Where a key that holds a differing byte may start, before that byte: 2 to 5 bytes for its
// location, 10 to 13 for its id (one more with a load mask).
constexpr std::array<std::pair<std::size_t, Field>, 12> kCandidates = {{
    {2, Field::Location},
    {3, Field::Location},
    {4, Field::Location},
    {5, Field::Location},
    {10, Field::Id},
    {11, Field::Id},
    {12, Field::Id},
    {13, Field::Id},
    {11, Field::Id},
    {12, Field::Id},
    {13, Field::Id},
    {14, Field::Id},
}};

// The key field that holds the differing run [start, stop) on both sides: the place of its four bytes.
std::optional<std::pair<std::size_t, Field>> field_of(io::Bytes a, io::Bytes b, std::size_t start, std::size_t stop) {
    if (stop - start > 4) return std::nullopt;
    for (const auto& [before, field] : kCandidates) {
        if (start < before) continue;
        const std::size_t at = start - before;
        if (a[at] != 1 || b[at] != 1) continue;
        const auto key = key_at(a, at);
        const auto other = key_at(b, at);
        if (!key || !other || key->end != other->end || !same_but_numbers(a, b, *key)) continue;
        const std::size_t begin = field == Field::Location ? at + 2 : key->id_at;
        if (begin <= start && stop <= begin + 4) return std::pair{begin, field};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<LocationPair>> key_differences(io::Bytes old_bytes, io::Bytes new_bytes) {
    if (old_bytes.size() != new_bytes.size()) return std::nullopt;
    std::vector<LocationPair> locations;
    auto a = old_bytes.begin();
    auto b = new_bytes.begin();
    while (true) {
        std::tie(a, b) = std::mismatch(a, old_bytes.end(), b, new_bytes.end());
        if (a == old_bytes.end()) return locations;
        const auto start = static_cast<std::size_t>(a - old_bytes.begin());
        std::size_t stop = start;
        while (stop < old_bytes.size() && old_bytes[stop] != new_bytes[stop]) ++stop;
        const auto found = field_of(old_bytes, new_bytes, start, stop);
        if (!found) return std::nullopt;
        if (found->second == Field::Location) {
            const LocationPair pair{u32_at(old_bytes, found->first), u32_at(new_bytes, found->first)};
            if (std::ranges::find(locations, pair) == locations.end()) locations.push_back(pair);
        }
        a = old_bytes.begin() + static_cast<std::ptrdiff_t>(stop);
        b = new_bytes.begin() + static_cast<std::ptrdiff_t>(stop);
    }
}

}  // namespace tessaly::prp
