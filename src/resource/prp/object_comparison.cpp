#include "resource/prp/object_comparison.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "resource/prp/object_classes.hpp"
#include "util/parallel.hpp"

namespace tessaly::prp {

namespace {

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

std::optional<std::string> message_of(const Status& status) {
    if (status) return std::nullopt;
    return status.error().message;
}

std::optional<std::vector<ValueDifference>> compare_views(const ObjectClass* row, io::Bytes a, io::Bytes b) {
    if (!row) return std::vector<ValueDifference>();
    const auto old_view = view_values(row->view, a);
    if (!old_view) return std::nullopt;
    const auto new_view = view_values(row->view, b);
    if (!new_view) return std::nullopt;
    return value_differences(*old_view, *new_view);
}

// Whether the views of a matched pair whose bytes read as differing only in keys still differ.
bool views_differ(const PrpPage& old_page, const ObjectKey& a, const PrpPage& new_page, const ObjectKey& b) {
    const auto old_bytes = old_page.object_bytes(a);
    const auto new_bytes = new_page.object_bytes(b);
    return old_bytes && new_bytes && prp::views_differ(b.class_type, *old_bytes, *new_bytes);
}

ObjectComparison compare(const PrpPage& old_page, const ObjectKey& a, const PrpPage& new_page, const ObjectKey& b,
                         bool keys_only) {
    ObjectComparison out;
    out.name = new_page.key_name(b);
    const auto old_bytes = old_page.object_bytes(a);
    const auto new_bytes = new_page.object_bytes(b);
    out.first_difference = first_difference(bytes_of(old_page, a), bytes_of(new_page, b));
    if (keys_only || !old_bytes || !new_bytes) return out;
    const ObjectClass* row = find_object_class(b.class_type);
    if (row) {
        const Status old_decodes = view_decodes(row->view, *old_bytes);
        const Status new_decodes = view_decodes(row->view, *new_bytes);
        if (!old_decodes || !new_decodes) {
            out.errors = {message_of(old_decodes), message_of(new_decodes)};
            out.left = row->view == ObjectView::PythonFileMod;
            return out;
        }
    }
    out.fields = compare_views(row, *old_bytes, *new_bytes);
    out.left = out.fields && row &&
               (view_logs(row->view, *old_bytes) || view_logs(row->view, *new_bytes) ||
                view_has_shape_rows(row->view, *old_bytes) || view_has_shape_rows(row->view, *new_bytes));
    return out;
}

}  // namespace

// The bytes alone cannot tell a key's id from a value that happens to lie where one would.
bool views_differ(std::uint16_t class_type, io::Bytes a, io::Bytes b) {
    const ObjectClass* row = find_object_class(class_type);
    if (!row || !view_decodes(row->view, a) || !view_decodes(row->view, b)) return false;
    const auto fields = compare_views(row, a, b);
    return fields && !fields->empty();
}

PageComparison compare_page(const PrpPage& old_page, const PrpPage& new_page) {
    PageComparison out{page_difference(old_page, new_page), {}};
    PageDifference& found = out.difference;
    out.objects.reserve(found.differing.size());
    for (std::size_t i = 0; i < found.differing.size(); ++i) {
        const ObjectKey& a = old_page.keys()[found.differing[i].first];
        const ObjectKey& b = new_page.keys()[found.differing[i].second];
        if (found.keys_only[i] && views_differ(old_page, a, new_page, b)) found.keys_only[i].reset();
        out.objects.push_back(compare(old_page, a, new_page, b, found.keys_only[i].has_value()));
    }
    return out;
}

std::vector<PageComparison> compare_pages(std::span<const PagePair> pairs) {
    std::vector<PageComparison> out(pairs.size());
    std::size_t keys = 0;
    for (const auto& [old_page, new_page] : pairs) keys += old_page->keys().size() + new_page->keys().size();
    parallel::for_each_index(
        pairs.size(), [&](std::size_t i) { out[i] = compare_page(*pairs[i].first, *pairs[i].second); },
        parallel::spread_for(keys));
    return out;
}

}  // namespace tessaly::prp
