#pragma once
// The keys of every page of an install, kept while only some of its pages are
// loaded: references from the loaded pages into the others still resolve.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::prp {

class PrpPage;

class InstallKeys {
public:
    // One key as resolving compares it.
    struct Entry {
        std::uint32_t location = 0;
        std::uint32_t object_id = 0;
        std::uint32_t name_at = 0;  // in names_
        std::uint32_t name_size = 0;
        std::uint16_t class_type = 0;
    };

    InstallKeys() = default;

    // Reads the header and key index of each page (not its objects' bytes), on every core; a page that
    // does not load as a page (PrpPage::from_file) adds nothing.
    static InstallKeys read(const std::vector<std::string>& paths);
    // The keys of loaded pages.
    static InstallKeys of(const std::vector<const PrpPage*>& pages);

    // Whether some page's header names this location.
    [[nodiscard]] bool has_page_at(std::uint32_t location) const;
    // The locations pages' headers name, sorted, each once.
    [[nodiscard]] const std::vector<std::uint32_t>& locations() const { return locations_; }
    // Whether a page's key index lists this exact key, in a group of its own class, as
    // PageSet::resolve finds keys.
    [[nodiscard]] bool holds(std::uint32_t location, std::uint16_t class_type, std::uint32_t object_id,
                             std::string_view name) const;

    [[nodiscard]] std::size_t key_count() const { return entries_.size(); }
    // The memory the table holds, in bytes.
    [[nodiscard]] std::size_t memory_bytes() const;

private:
    // What one page adds: its header's location and its keys, their names in `names`.
    struct PageKeys {
        std::uint32_t location = 0;
        std::vector<Entry> entries;
        std::string names;
    };
    static PageKeys keys_of(const PrpPage& page);
    static InstallKeys joined(std::vector<PageKeys> pages);
    void build_slots();

    std::vector<std::uint32_t> locations_;  // sorted, each once
    std::vector<Entry> entries_;
    std::string names_;
    std::vector<std::uint32_t> slots_;  // a hash table of entries_ (place + 1; 0 empty), linear probing
};

}  // namespace tessaly::prp
