#pragma once
// The registry of state descriptors: every descriptor loaded so far, grouped
// by name in load order. It only grows.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdl/descriptor/state_descriptor.hpp"
#include "util/error.hpp"

namespace tessaly::sdl {

// The target of the registry's log records.
inline constexpr std::string_view kLogTarget = "tessaly::sdl::descriptor";

class SdlManager {
public:
    // Moves keep the load order's pointers into the map valid; copies would not.
    SdlManager() = default;
    SdlManager(SdlManager&&) noexcept = default;
    SdlManager& operator=(SdlManager&&) noexcept = default;
    SdlManager(const SdlManager&) = delete;
    SdlManager& operator=(const SdlManager&) = delete;

    // Adds the descriptors of one file; returns how many. A file that cannot
    // be read adds nothing.
    Result<std::uint64_t> load_file(const std::string& path);

    // Loads every entry of the directory whose extension is exactly "sdl".
    // Entries that fail to load are skipped with a warning; only a failure to
    // list the directory is an error.
    Result<std::uint64_t> load_directory(const std::string& path);

    // Version 0 asks for the highest version (the last loaded among equals);
    // any other version for the first loaded descriptor of exactly that version.
    [[nodiscard]] std::optional<StateDescriptor> find(std::string_view name, std::uint32_t version) const;

    // Every descriptor held, duplicates included, in load order.
    [[nodiscard]] std::vector<StateDescriptor> descriptors() const;

    // The distinct versions held for a name, ascending; none for an unknown name.
    [[nodiscard]] std::vector<std::uint32_t> versions(std::string_view name) const;

    // All descriptors held, duplicates included.
    [[nodiscard]] std::uint64_t size() const { return size_; }

    // Adds the descriptors of an ".sdl" text, in order; returns how many.
    std::uint64_t add(std::string text);

    // Moves every descriptor of `other` in after the ones held, in `other`'s
    // load order, as if its loads had been made here; `other` is left empty.
    // Lets a load run into a registry of its own and join a shared one at the end.
    void append(SdlManager&& other);

    // The texts that added descriptors, in load order: adding them to a new
    // registry, in this order, gives one that finds the same descriptors.
    [[nodiscard]] std::vector<std::shared_ptr<const std::string>> sources() const;

private:
    // A descriptor kept as its block in the text it came from; its variables
    // are read when it is found, which keeps loading to one pass over lines.
    struct Stored {
        std::uint32_t version;
        std::shared_ptr<const std::string> text;
        std::string_view body;  // inside *text
    };

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    std::unordered_map<std::string, std::vector<Stored>, NameHash, std::equal_to<>> by_name_;
    // Load order: each descriptor's name (a key of by_name_, whose nodes never
    // move) and its index among that name's.
    std::vector<std::pair<const std::string*, std::size_t>> order_;
    std::uint64_t size_ = 0;
};

// The extension a directory entry is judged by: the text after the last "."
// of the name; none when the name has no "." or its only "." comes first.
std::string_view extension_of(std::string_view name);

}  // namespace tessaly::sdl
