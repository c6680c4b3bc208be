#include "resource/prp/object_comparison.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "resource/prp/object_classes.hpp"
#include "util/parallel.hpp"

namespace tessaly::prp {

namespace {

// Fewer pairs than this are compared on the calling thread: each costs a few microseconds, some
// hundred times a key's share of matching.
constexpr std::size_t kSerialPairs = 32;

io::Bytes bytes_of(const PrpPage& page, const ObjectKey& key) { return page.object_bytes(key).value_or(io::Bytes()); }

std::size_t first_difference(io::Bytes a, io::Bytes b) {
    const std::size_t common = std::min(a.size(), b.size());
    // Sixteen bytes at a time (two word compares), then byte by byte within the block that differs.
    constexpr std::size_t kBlock = 16;
    std::size_t at = 0;
    while (at + kBlock <= common && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
    while (at < common && a[at] == b[at]) ++at;
    return at;
}

std::optional<std::vector<ValueDifference>> compare_views(std::uint16_t class_type, io::Bytes a, io::Bytes b) {
    const ObjectClass* row = find_object_class(class_type);
    if (!row) return std::vector<ValueDifference>();
    const auto old_view = view_values(row->view, a);
    if (!old_view) return std::nullopt;
    const auto new_view = view_values(row->view, b);
    if (!new_view) return std::nullopt;
    return value_differences(*old_view, *new_view);
}

ObjectComparison compare(const PrpPage& old_page, const ObjectKey& a, const PrpPage& new_page, const ObjectKey& b,
                         bool keys_only) {
    ObjectComparison out;
    const auto old_bytes = old_page.object_bytes(a);
    const auto new_bytes = new_page.object_bytes(b);
    out.first_difference = first_difference(bytes_of(old_page, a), bytes_of(new_page, b));
    if (keys_only || !old_bytes || !new_bytes) return out;
    out.fields = compare_views(b.class_type, *old_bytes, *new_bytes);
    const ObjectClass* row = find_object_class(b.class_type);
    out.left = out.fields && row &&
               (view_logs(row->view, *old_bytes) || view_logs(row->view, *new_bytes) ||
                view_has_shape_rows(row->view, *old_bytes) || view_has_shape_rows(row->view, *new_bytes));
    return out;
}

}  // namespace

std::vector<std::vector<ObjectComparison>> compare_objects(std::span<const PagePair> pairs,
                                                           std::span<const PageDifference> differences) {
    std::vector<std::vector<ObjectComparison>> out(pairs.size());
    std::vector<std::pair<std::size_t, std::size_t>> tasks;  // (page pair, differing pair)
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        out[p].resize(differences[p].differing.size());
        for (std::size_t i = 0; i < differences[p].differing.size(); ++i) tasks.emplace_back(p, i);
    }
    parallel::for_each_index(
        tasks.size(),
        [&](std::size_t t) {
            const auto [p, i] = tasks[t];
            const auto [old_page, new_page] = pairs[p];
            const auto [a, b] = differences[p].differing[i];
            out[p][i] = compare(*old_page, old_page->keys()[a], *new_page, new_page->keys()[b],
                                differences[p].keys_only[i].has_value());
        },
        tasks.size() < kSerialPairs ? parallel::Spread::Caller : parallel::Spread::Cores);
    return out;
}

}  // namespace tessaly::prp
