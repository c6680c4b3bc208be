/*
 * Keeps descriptors as slices of the texts they came from and parses their variables only when
 * they are asked for. Directory and file loads end in add, which splits a text into blocks and
 * files each under its name, while order_ records the load order as a name pointer and an index.
 * Lookups by name go through the map; listings walk order_ and come back to the map for each
 * entry. The two must therefore change together, and stored entries must keep their positions.
 */
#include "sdl/descriptor/sdl_manager.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "sdl/descriptor/sdl_reader.hpp"
#include "util/file.hpp"
#include "util/log.hpp"
#include "util/native_path.hpp"
#include "util/text.hpp"

namespace tessaly::sdl {
namespace {

// Calls back(), so the path must not be empty; join checks that first.
bool ends_in_separator(const std::string& path) {
#ifdef _WIN32
    if (path.back() == '\\') return true;
#endif
    return path.back() == '/';
}

std::string join(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (!path.empty() && !ends_in_separator(path)) path += '/';
    path += name;
    return path;
}

}  // namespace

std::string_view extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::uint64_t SdlManager::add(std::string text) {
    // Each block's body is a view into this string. Shared ownership keeps the characters in place
    // while vectors grow or entries move to another registry.
    const auto shared = std::make_shared<const std::string>(std::move(text));
    std::vector<DescriptorBlock> blocks = find_blocks(*shared);
    for (DescriptorBlock& block : blocks) {
        auto it = by_name_.find(std::string_view(block.name));
        if (it == by_name_.end()) it = by_name_.emplace(std::move(block.name), std::vector<Stored>{}).first;
        // The size is taken before the push, so it is the new entry's index: a name's second
        // descriptor gets 1.
        order_.emplace_back(&it->first, it->second.size());
        it->second.push_back(Stored{block.version, shared, block.body});
    }
    size_ += blocks.size();
    return blocks.size();
}

void SdlManager::append(SdlManager&& other) {
    // Appending to itself would grow the vectors being walked and then clear everything.
    if (this == &other) return;
    order_.reserve(order_.size() + other.order_.size());
    for (const auto& [name, index] : other.order_) {
        std::vector<Stored>& from = other.by_name_.find(*name)->second;
        auto it = by_name_.find(std::string_view(*name));
        if (it == by_name_.end()) it = by_name_.emplace(*name, std::vector<Stored>{}).first;
        order_.emplace_back(&it->first, it->second.size());
        // Only the element is moved out; its slot stays, so later indexes into the same vector
        // still hold.
        it->second.push_back(std::move(from[index]));
    }
    size_ += other.size_;
    other.by_name_.clear();
    other.order_.clear();
    other.size_ = 0;
}

Result<std::uint64_t> SdlManager::load_file(const std::string& path) {
    auto content = file::read_text(path);
    if (!content) return std::unexpected(Error::wrap("Failed to read " + path, std::move(content).error()));
    return add(std::move(*content));
}

Result<std::uint64_t> SdlManager::load_directory(const std::string& path) {
    TRY(native, file::native_path(path));
    std::error_code error;
    // The iterator promises no order, so load order across files, which decides between equal
    // versions, does not follow their names.
    std::filesystem::directory_iterator entry(native, error);
    if (error) return std::unexpected(file::os_error(error));
    std::uint64_t total = 0;
    // A failed increment() leaves the reason in `error`.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string name = file::name_of(entry->path().filename());
        if (extension_of(name) != "sdl") continue;
        const std::string file = join(path, name);
        auto loaded = load_file(file);
        if (loaded) {
            total += *loaded;
            continue;
        }
        log::warn(kLogTarget,
                  [&] { return "Failed to load " + text::path_form(file) + ": " + loaded.error().message; });
    }
    if (error) return std::unexpected(file::os_error(error));
    log::info(kLogTarget, [&] { return "Loaded " + std::to_string(total) + " SDL descriptors from " + path; });
    return total;
}

std::optional<StateDescriptor> SdlManager::find(std::string_view name, std::uint32_t version) const {
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    const Stored* best = nullptr;
    for (const Stored& d : it->second) {
        // With 3, 5, 5 loaded, version 0 gives the second 5 and version 5 the first. A descriptor
        // stored as version 0 is found only when no higher one exists.
        if (version == 0) {
            if (!best || d.version >= best->version) best = &d;
        } else if (d.version == version) {
            best = &d;
            break;
        }
    }
    if (!best) return std::nullopt;
    return StateDescriptor{it->first, best->version, read_variables(best->body)};
}

}  // namespace tessaly::sdl

namespace tessaly::sdl {

std::vector<StateDescriptor> SdlManager::descriptors() const {
    std::vector<StateDescriptor> out;
    out.reserve(order_.size());
    for (const auto& [name, index] : order_) {
        const Stored& d = by_name_.find(*name)->second[index];
        out.push_back(StateDescriptor{*name, d.version, read_variables(d.body)});
    }
    return out;
}

std::vector<std::shared_ptr<const std::string>> SdlManager::sources() const {
    std::vector<std::shared_ptr<const std::string>> out;
    // Each text's descriptors follow one another in the load order.
    for (const auto& [name, index] : order_) {
        const std::shared_ptr<const std::string>& text = by_name_.find(*name)->second[index].text;
        // Comparing with the last text is therefore enough. Pointers are compared, not contents,
        // so equal texts added separately both stay.
        if (out.empty() || out.back() != text) out.push_back(text);
    }
    return out;
}

std::vector<std::uint32_t> SdlManager::versions(std::string_view name) const {
    std::vector<std::uint32_t> out;
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return out;
    for (const Stored& d : it->second) out.push_back(d.version);
    std::ranges::sort(out);
    // Unique drops only adjacent repeats, hence the sort: 3, 1, 3 becomes 1, 3, 3, then 1, 3.
    const auto [first, last] = std::ranges::unique(out);
    out.erase(first, last);
    return out;
}

}  // namespace tessaly::sdl
