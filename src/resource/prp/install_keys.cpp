/*
 * Gathers the keys of many pages into one hash table that answers whether an exact key, name
 * included, exists among them. Keys come either from page files, of which only the header and
 * index are parsed, or from pages already loaded. Both routes yield one PageKeys per page, with
 * name offsets relative to that page's own text. joined then concatenates these, shifts the
 * offsets and builds the slots last, since slots refer to entries by their final position.
 */
#include "resource/prp/install_keys.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "io/safe_string.hpp"
#include "resource/prp/key_index.hpp"
#include "resource/prp/page_header.hpp"
#include "resource/prp/prp_page.hpp"
#include "util/file.hpp"
#include "util/parallel.hpp"

namespace tessaly::prp {

namespace {

// Enough for any header: two names of at most 4,095 bytes and 65,535 class versions of four bytes.
constexpr std::size_t kHeaderBytes = 320 * 1024;

std::uint64_t hash_of(std::uint32_t location, std::uint16_t class_type, std::uint32_t object_id) {
    // Location fills the upper half and object id the lower, with the class mixed in from bit 17.
    // Callers mask the result, so a table of 8 slots uses bits 32 to 34 of the product.
    const std::uint64_t value = (std::uint64_t{location} << 32 | object_id) ^ (std::uint64_t{class_type} << 17);
    return (value * 0x9E3779B97F4A7C15ull) >> 32;
}

std::uint32_t checked_u32(std::size_t n) {
    if (n >= 0xFFFFFFFF) throw std::length_error("too many keys or names for one install");
    return static_cast<std::uint32_t>(n);
}

// The header and key index of the page at `path`, its index read alone from where the header says it
// starts; none where PrpPage::from_file fails.
struct IndexOnly {
    PageHeader header;
    KeyIndex index;
    ByteBuffer bytes;  // from the index's start on, where the keys' name_at point
};

std::optional<IndexOnly> read_index(const std::string& path) {
    auto head = file::read_part(path, 0, kHeaderBytes);
    if (!head) return std::nullopt;
    io::Reader header_in(head->bytes());
    auto header = PageHeader::read(header_in);
    if (!header) return std::nullopt;
    // The largest size_t as length asks for everything from the index to the end of the file.
    auto tail = file::read_part(path, header->index_start, static_cast<std::size_t>(-1));
    if (!tail) return std::nullopt;
    io::Reader in(tail->bytes());
    auto index = parse_key_index(in, 0);
    if (!index) return std::nullopt;
    return IndexOnly{std::move(*header), std::move(*index), std::move(*tail)};
}

// What resolving compares of each key of a group of its own class.
template <class AddName>
void add_keys(const std::vector<ObjectKey>& keys, const std::vector<TypeGroup>& groups,
              std::vector<InstallKeys::Entry>& out, AddName&& add_name) {
    for (const TypeGroup& group : groups) {
        for (std::size_t i = group.first_key; i < group.first_key + group.key_count; ++i) {
            const ObjectKey& key = keys[i];
            // A key whose own class differs from its group's is left out, so holds never finds it.
            if (key.class_type != group.class_type) continue;
            InstallKeys::Entry entry{key.location_sequence, key.object_id, 0, 0, key.class_type};
            add_name(key, entry);
            out.push_back(entry);
        }
    }
}

}  // namespace

InstallKeys::PageKeys InstallKeys::keys_of(const PrpPage& page) {
    PageKeys out{page.header().sequence_number, {}, {}};
    add_keys(page.keys(), page.type_groups(), out.entries, [&](const ObjectKey& key, Entry& entry) {
        const std::string name = page.key_name(key);
        entry.name_at = checked_u32(out.names.size());
        entry.name_size = checked_u32(name.size());
        out.names += name;
    });
    return out;
}

InstallKeys InstallKeys::read(const std::vector<std::string>& paths) {
    std::vector<std::optional<PageKeys>> pages(paths.size());
    // Each call writes only its own element of pages, so no lock is needed and the order of paths
    // is kept.
    parallel::for_each_index(paths.size(), [&](std::size_t p) {
        auto read = read_index(paths[p]);
        // A page that does not read leaves its element empty and is dropped below, without failing
        // the others.
        if (!read) return;
        PageKeys keys{read->header.sequence_number, {}, {}};
        std::string name;
        add_keys(read->index.keys, read->index.type_groups, keys.entries, [&](const ObjectKey& key, Entry& entry) {
            io::Reader in(read->bytes.bytes());
            in.seek(key.name_at);
            // The index reader stepped over this name, so it reads again.
            name = io::read_safe_string(in).value_or(std::string());
            entry.name_at = checked_u32(keys.names.size());
            entry.name_size = checked_u32(name.size());
            keys.names += name;
        });
        pages[p] = std::move(keys);
    });
    std::vector<PageKeys> read;
    for (auto& page : pages) {
        if (page) read.push_back(std::move(*page));
    }
    return joined(std::move(read));
}

InstallKeys InstallKeys::of(const std::vector<const PrpPage*>& pages) {
    std::vector<PageKeys> read;
    for (const PrpPage* page : pages) read.push_back(keys_of(*page));
    return joined(std::move(read));
}

InstallKeys InstallKeys::joined(std::vector<PageKeys> pages) {
    InstallKeys out;
    std::size_t entries = 0;
    std::size_t names = 0;
    for (const PageKeys& page : pages) {
        out.locations_.push_back(page.location);
        entries += page.entries.size();
        names += page.names.size();
    }
    // has_page_at searches by halves, which needs sorted order; pages sharing a location leave one
    // element.
    std::sort(out.locations_.begin(), out.locations_.end());
    out.locations_.erase(std::unique(out.locations_.begin(), out.locations_.end()), out.locations_.end());
    out.entries_.reserve(entries);
    out.names_.reserve(names);
    for (PageKeys& page : pages) {
        const std::uint32_t base = checked_u32(out.names_.size());
        for (Entry entry : page.entries) {
            // If the pages before hold 10 name bytes, an offset of 3 becomes 13. A sum past 32
            // bits cannot survive in a result, because the total length is checked before
            // returning.
            entry.name_at += base;
            out.entries_.push_back(entry);
        }
        out.names_ += page.names;
        // The entries now live in the joined list, so the page's own are released before the next
        // page is copied.
        page = PageKeys{};
    }
    (void)checked_u32(out.names_.size());
    out.build_slots();
    return out;
}

void InstallKeys::build_slots() {
    // At most three quarters full: 3 entries take 4 slots, 4 entries take 8. At least one slot
    // therefore stays empty, which is what ends every probe here and in holds.
    std::size_t size = 2;
    while (size * 3 < entries_.size() * 4) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        std::size_t at = hash_of(e.location, e.class_type, e.object_id) & (size - 1);
        while (slots_[at] != 0) at = (at + 1) & (size - 1);
        // Slots store the entry's index plus one, because 0 marks an empty slot. Repeated keys
        // each get a slot of their own.
        slots_[at] = checked_u32(i + 1);
    }
}

bool InstallKeys::has_page_at(std::uint32_t location) const {
    return std::binary_search(locations_.begin(), locations_.end(), location);
}

bool InstallKeys::holds(std::uint32_t location, std::uint16_t class_type, std::uint32_t object_id,
                        std::string_view name) const {
    // Without slots the mask below would wrap around and the first probe would read out of range.
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash_of(location, class_type, object_id) & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const Entry& e = entries_[slots_[at] - 1];
        // Entries may share location, class and id yet differ in name, so a name mismatch moves on
        // to the next slot instead of ending the search.
        if (e.location == location && e.class_type == class_type && e.object_id == object_id &&
            std::string_view(names_).substr(e.name_at, e.name_size) == name) {
            return true;
        }
    }
    return false;
}

std::size_t InstallKeys::memory_bytes() const {
    // Counts reserved capacity rather than used size, and leaves out the object itself.
    return locations_.capacity() * sizeof(std::uint32_t) + entries_.capacity() * sizeof(Entry) + names_.capacity() +
           slots_.capacity() * sizeof(std::uint32_t);
}

}  // namespace tessaly::prp
