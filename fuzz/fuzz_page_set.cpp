// Any bytes that load as a page give a set of that page, twice over, whose
// reverse index holds references that each read again from their source and
// resolve as the set resolves their keys (and as a set of none of the pages
// resolves them elsewhere through their install's table of keys); the object checks take the index's
// word exactly for the views that decode when their references read, group
// exactly the keys of one class and name (or leave a page whose names are not
// all ASCII unchecked), and find the page's location mismatch as a count of its
// keys' locations does. (Loading, restoring and writing a fuzzed page back is
// fuzz_page's.) The references found in objects without a view are those a
// look at every place of their bytes finds. The page compared with itself
// matches every key to itself, its objects' view values read exactly when
// their views decode, and compare.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz_pages.hpp"
#include "fuzz_support.hpp"
#include "resource/prp/object_checks.hpp"
#include "resource/prp/object_classes.hpp"
#include "resource/prp/page_checks.hpp"
#include "resource/prp/page_difference.hpp"
#include "resource/prp/page_set.hpp"
#include "resource/prp/view_difference.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::ByteBuffer;
using tessaly::prp::ObjectKey;
using tessaly::prp::PrpPage;

void check_duplicates(const tessaly::prp::PageSet& set, const PrpPage& page, const std::vector<std::string>& names) {
    const tessaly::prp::ObjectChecks checks = tessaly::prp::check_objects(set);
    // Every key by class, name and place: keys of one class and name end up side by side, in key order.
    std::vector<std::tuple<std::uint16_t, std::string_view, std::uint32_t>> by_name;
    by_name.reserve(page.keys().size());
    bool ascii = true;
    for (std::uint32_t i = 0; i < page.keys().size(); ++i) {
        const std::string& name = names[i];
        ascii = ascii && std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        by_name.emplace_back(page.keys()[i].class_type, name, i);
    }
    if (!ascii) {
        check(checks.unchecked_pages == std::vector<std::uint32_t>{0, 1} && checks.duplicates.empty(),
              "a page naming an object in other than ASCII was checked for duplicates");
        return;
    }
    check(checks.unchecked_pages.empty(), "an ASCII page was left unchecked");
    std::ranges::sort(by_name);
    std::vector<std::vector<std::uint32_t>> expected;
    for (std::size_t a = 0, b = 0; a < by_name.size(); a = b) {
        std::vector<std::uint32_t> keys;
        for (b = a; b < by_name.size() && std::get<0>(by_name[b]) == std::get<0>(by_name[a]) &&
                    std::get<1>(by_name[b]) == std::get<1>(by_name[a]);
             ++b) {
            keys.push_back(std::get<2>(by_name[b]));
        }
        if (keys.size() > 1) expected.push_back(std::move(keys));
    }
    std::ranges::sort(expected);
    std::vector<std::vector<std::uint32_t>> found[2];
    for (const tessaly::prp::DuplicateKeys& group : checks.duplicates) {
        check(group.page < 2, "duplicates on a page outside the set");
        found[group.page].push_back(group.keys);
    }
    for (const auto& groups : found) {
        check(std::ranges::is_sorted(groups), "duplicate groups out of key order");
        check(groups == expected, "the duplicate keys differ from the keys sharing a class and name");
    }
}

// The location mismatch of the page against a count of every location its keys name.
void check_locations(const tessaly::prp::PageSet& set, const PrpPage& page) {
    std::map<std::uint32_t, std::uint32_t> counts;
    for (const auto& key : page.keys()) ++counts[key.location_sequence];
    const std::uint32_t header = page.header().sequence_number;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> most;  // (location, keys), the lowest of a tie
    for (const auto& [location, keys] : counts) {
        if (!most || keys > most->second) most = {location, keys};
    }
    const bool expected = most && most->second > counts[header];
    const auto found = tessaly::prp::location_mismatches(set);
    check(found.size() == (expected ? 2u : 0u), "a location mismatch found where the counts show none, or missed");
    for (std::uint32_t p = 0; p < found.size(); ++p) {
        check(found[p].page == p && found[p].header_location == header && found[p].key_location == most->first &&
                  found[p].keys == most->second,
              "the location mismatch differs from the counts");
    }
}

// The offsets of the keys of the set found in `object`, looked for one place at a time: past the class
// prefix and own key, each place that reads as a key reference resolving to an object of the set, going
// on past each one found.
std::vector<std::uint32_t> found_one_by_one(const tessaly::prp::PageSet& set, tessaly::io::Bytes object) {
    std::vector<std::uint32_t> out;
    tessaly::io::Reader in(object);
    if (object.size() < 2) return out;
    in.seek(2);
    if (!tessaly::read_key_uoid(in)) return out;
    for (std::uint64_t at = in.position(); at < object.size();) {
        in.seek(at);
        const auto key = tessaly::read_key_uoid(in);
        if (key && *key &&
            set.resolve_ordinal({(*key)->location_sequence, (*key)->class_type, (*key)->object_id, (*key)->name}) <
                set.object_count()) {
            out.push_back(static_cast<std::uint32_t>(at));
            at = in.position();
        } else {
            ++at;
        }
    }
    return out;
}

// The references found in an object without a view are those a look at every place finds, each
// a key of the set; a set of none of the install's pages finds the same keys through its table.
void check_found(const tessaly::prp::PageSet& set, const tessaly::prp::PageSet& outside, tessaly::prp::ObjectAt at,
                 const tessaly::Result<std::vector<tessaly::prp::ObjectReference>>& read) {
    const PrpPage& page = *set.pages()[at.page];
    const ObjectKey& key = page.keys()[at.key];
    if (!tessaly::prp::has_found_references(key.class_type)) return;
    check(read.has_value(), "looking through an object without a view failed");
    const auto bytes = page.object_bytes(key);
    const std::vector<std::uint32_t> expected = bytes ? found_one_by_one(set, *bytes) : std::vector<std::uint32_t>{};
    std::vector<std::uint32_t> offsets;
    for (const tessaly::prp::ObjectReference& r : *read) {
        check(r.field.field == tessaly::prp::ReferenceField::Data, "a found reference names a view's attribute");
        offsets.push_back(r.field.first);
    }
    check(offsets == expected, "the references found differ from a look at every place");
    if (!bytes) return;
    const auto elsewhere = outside.references_in(key.class_type, *bytes);
    check(elsewhere.has_value(), "looking through an object without a view failed outside the set");
    std::vector<std::uint32_t> outside_offsets;
    for (const tessaly::prp::ObjectReference& r : *elsewhere) outside_offsets.push_back(r.field.first);
    check(outside_offsets == expected, "the install's table finds other references than the set");
}

void check_page_set(const std::shared_ptr<const PrpPage>& shared, const std::vector<std::string>& names) {
    const tessaly::prp::PageSet set({shared, shared});
    const tessaly::prp::ReferenceIndex& index = set.index();
    // A set of none of the install's pages: every key resolves through the install's table of keys.
    const tessaly::prp::PageSet outside(
        {}, std::make_shared<const tessaly::prp::InstallKeys>(tessaly::prp::InstallKeys::of({shared.get()})));
    std::size_t resolved = 0;
    // The references of the source at hand, read again once for all its entries (in source order).
    std::optional<std::uint32_t> read_source;
    tessaly::Result<std::vector<tessaly::prp::ObjectReference>> read;
    // What each object's references read as: how many, or that they fail (-1); unknown (-2) until read.
    std::vector<std::int64_t> read_count(set.object_count(), -2);
    for (std::size_t i = 0; i < index.references.size(); ++i) {
        const auto& entry = index.references[i];
        check(entry.source < set.object_count(), "a reference's source lies outside the set");
        check(i == 0 || index.references[i - 1].source <= entry.source, "references out of source order");
        if (read_source != entry.source) {
            read = set.references_of(set.object_at(entry.source));
            read_source = entry.source;
            read_count[entry.source] = read ? static_cast<std::int64_t>(read->size()) : -1;
        }
        check(read.has_value() && entry.ordinal < read->size(), "a reference does not read again");
        const tessaly::Uoid& key = (*read)[entry.ordinal].key;
        const tessaly::prp::KeyTarget target{key.location_sequence, key.class_type, key.object_id, key.name};
        check(set.resolve_ordinal(target) == entry.target, "a reference's target differs from its key's");
        const std::uint32_t elsewhere = entry.target < set.object_count() ? tessaly::prp::kElsewhere : entry.target;
        check(outside.resolve_ordinal(target) == elsewhere, "the install's table resolves a key otherwise");
        check(outside.holds_key(target) == (entry.target < set.object_count()), "holds_key differs from resolving");
        if (entry.target < set.object_count()) {
            ++resolved;
            // The second copy of the page is never the one a key resolves to.
            check(entry.target < shared->keys().size(), "a key resolved into the second copy");
        } else {
            check(tessaly::prp::decoded_field((*read)[entry.ordinal].field), "a found reference resolves to nothing");
            check((entry.target == tessaly::prp::kExternal) == !set.page_at(key.location_sequence).has_value(),
                  "external and dangling references confused");
        }
    }
    check(index.by_target.size() == resolved, "the index by target misses references");
    // Each object's references are in the index exactly when its view decodes, all of them.
    std::vector<std::size_t> held(set.object_count());
    for (const auto& entry : index.references) ++held[entry.source];
    for (std::uint32_t o = 0; o < set.object_count(); ++o) {
        if (read_count[o] == -2) {
            auto again = set.references_of(set.object_at(o));
            read_count[o] = again ? static_cast<std::int64_t>(again->size()) : -1;
        }
        check_found(set, outside, set.object_at(o), set.references_of(set.object_at(o)));
        const bool reads = read_count[o] >= 0;
        check(held[o] == (reads ? static_cast<std::size_t>(read_count[o]) : 0),
              "the index holds other references of an object than its view");
        check(index.is_undecodable(o) == !reads, "the index marks another object undecodable");
        // The object checks take the index's word for the views that decode exactly when their references read.
        const tessaly::prp::ObjectAt at = set.object_at(o);
        const ObjectKey& key = set.pages()[at.page]->keys()[at.key];
        const tessaly::prp::ObjectClass* row = tessaly::prp::find_object_class(key.class_type);
        const auto bytes = set.pages()[at.page]->object_bytes(key);
        if (row && row->decodes_with_references && bytes) {
            check(row->check(*bytes).decodes.has_value() == reads, "a view decodes otherwise than its references read");
        }
    }
    check(index.memory_bytes() <=
              48 * index.references.size() + 4 * (set.object_count() + 1) + 8 * ((set.object_count() + 63) / 64) + 64,
          "the index takes more than 48 bytes a reference");
    check_duplicates(set, *shared, names);
    check_locations(set, *shared);
}

}  // namespace

// A page against itself: every key matches itself, and differs only where its bytes lie outside the page.
void check_difference(const PrpPage& page) {
    const tessaly::prp::PageDifference found = tessaly::prp::page_difference(page, page);
    check(found.removed.empty() && found.added.empty(), "a page's own keys unmatched against itself");
    std::vector<std::pair<std::size_t, std::size_t>> outside;
    for (std::size_t i = 0; i < page.keys().size(); ++i) {
        if (!page.object_bytes(page.keys()[i])) outside.emplace_back(i, i);
    }
    check(found.differing == outside, "a page differs from itself where its objects' bytes lie in it");
    // Neighbouring objects of one length, read as two versions of one: any key differences name
    // locations that differ, and an object's bytes against themselves have none.
    for (std::size_t i = 0; i + 1 < page.keys().size(); ++i) {
        const auto a = page.object_bytes(page.keys()[i]);
        const auto b = page.object_bytes(page.keys()[i + 1]);
        if (!a || !b) continue;
        const auto itself = tessaly::prp::key_differences(*a, *a);
        check(itself && itself->empty(), "an object's bytes differ from themselves");
        const auto keys = tessaly::prp::key_differences(*a, *b);
        if (!keys) continue;
        check(a->size() == b->size(), "key differences between bytes of two lengths");
        for (const auto& [from, to] : *keys) check(from != to, "a location pair that does not differ");
    }
    // Each object's view values read exactly when its view decodes, and hold no difference from
    // themselves; two neighbours of one view compare.
    const tessaly::prp::ObjectClass* before = nullptr;
    std::optional<tessaly::prp::ViewValue> neighbour;
    for (const ObjectKey& key : page.keys()) {
        const tessaly::prp::ObjectClass* row = tessaly::prp::find_object_class(key.class_type);
        const auto bytes = page.object_bytes(key);
        if (!row || !bytes) continue;
        auto values = tessaly::prp::view_values(row->view, *bytes);
        check(values.has_value() == row->check(*bytes).decodes.has_value(),
              "view values that read where the view does not decode, or the other way round");
        if (!values) continue;
        check(tessaly::prp::value_differences(*values, *values).empty(), "view values that differ from themselves");
        if (neighbour && before == row) {
            for (const auto& difference : tessaly::prp::value_differences(*neighbour, *values))
                check(!difference.path.empty(), "a difference without a path");
        }
        before = row;
        neighbour = std::move(*values);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto loaded = PrpPage::from_bytes(ByteBuffer::copy_of(std::span(data, size)));
    if (!loaded) return 0;
    const auto page = std::make_shared<const PrpPage>(std::move(*loaded));
    check_page_set(page, tessaly::fuzz::key_names(*page));
    check_difference(*page);
    return 0;
}
