#include "resource/prp/object_comparison.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// The attributes of two views that differ; nullopt where a side's view fails to decode (view_values
// fails exactly when view_decodes does, so that each view is decoded once where both decode).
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
    out.fields = compare_views(row, *old_bytes, *new_bytes);
    if (!out.fields) {  // a side's view fails to decode: each side's error, as its decode gives it
        out.errors = {message_of(view_decodes(row->view, *old_bytes)), message_of(view_decodes(row->view, *new_bytes))};
        out.left = row->view == ObjectView::PythonFileMod;
        return out;
    }
    out.left = out.fields && row &&
               (view_logs(row->view, *old_bytes) || view_logs(row->view, *new_bytes) ||
                view_has_shape_rows(row->view, *old_bytes) || view_has_shape_rows(row->view, *new_bytes));
    return out;
}

}  // namespace

// The bytes alone cannot tell a key's id from a value that happens to lie where one would.
bool views_differ(std::uint16_t class_type, io::Bytes a, io::Bytes b) {
    const ObjectClass* row = find_object_class(class_type);
    if (!row) return false;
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

namespace {

// The pairs of a compare_pages_in_order call: each taken by the next thread free, its comparison marked
// made under `lock`, and handed in order by the calling thread.
struct InOrder {
    InOrder(std::span<const PagePair> p, const std::function<bool(std::size_t, const PageComparison&)>& t)
        : pairs(p),
          take(t) {}

    std::span<const PagePair> pairs;
    const std::function<bool(std::size_t, const PageComparison&)>& take;
    std::thread::id caller = std::this_thread::get_id();
    std::vector<PageComparison> out = std::vector<PageComparison>(pairs.size());
    std::unique_ptr<bool[]> made = std::make_unique<bool[]>(pairs.size());  // guarded by `lock`
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex lock;
    std::condition_variable ready;
    std::exception_ptr error;  // guarded by `lock`

    // Compares the next pair not yet taken; false when none is left.
    bool compare_next() {
        const std::size_t i = next.fetch_add(1);
        if (i >= pairs.size() || stopped.load()) return false;
        PageComparison compared = compare_page(*pairs[i].first, *pairs[i].second);
        const std::lock_guard held(lock);
        out[i] = std::move(compared);
        made[i] = true;
        ready.notify_all();
        return true;
    }

    void stop(std::exception_ptr failure) {
        const std::lock_guard held(lock);
        if (!error) error = failure;
        stopped.store(true);
        ready.notify_all();
    }

    // The caller's part: hands each comparison once made, comparing pairs while the next is not.
    void hand() {
        for (std::size_t i = 0; i < pairs.size() && !stopped.load();) {
            std::unique_lock held(lock);
            if (made[i]) {
                held.unlock();
                if (!take(i, out[i])) stopped.store(true);
                out[i] = PageComparison();  // let go of it at once
                ++i;
            } else if (next.load() < pairs.size()) {
                held.unlock();
                compare_next();
            } else {
                ready.wait(held, [&] { return made[i] || stopped.load(); });
            }
        }
    }

    void run() {
        try {
            if (std::this_thread::get_id() == caller) {
                hand();
            } else {
                while (compare_next()) {
                }
            }
        } catch (...) {
            stop(std::current_exception());
        }
    }
};

}  // namespace

void compare_pages_in_order(std::span<const PagePair> pairs,
                            const std::function<bool(std::size_t, const PageComparison&)>& take) {
    if (pairs.empty()) return;
    std::size_t keys = 0;
    for (const auto& [old_page, new_page] : pairs) keys += old_page->keys().size() + new_page->keys().size();
    const std::size_t threads =
        parallel::spread_for(keys) == parallel::Spread::Caller ? 1 : parallel::thread_count(pairs.size());
    InOrder state(pairs, take);
    parallel::run_shared(parallel::Work{[](void* raw) { static_cast<InOrder*>(raw)->run(); }, &state}, threads - 1);
    if (state.error) std::rethrow_exception(state.error);
}

}  // namespace tessaly::prp
