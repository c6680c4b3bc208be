/*
 * Checks how two pages are compared object by object. The tests build pages from small objects, in
 * some cases change the keys before they are encoded, and load them again, so the comparison works
 * on parsed pages. The result names objects by key index: pairs of old and new index for those
 * that differ, single indexes for those found on one page alone. The last test holds the
 * comparison of many pairs at once to the one-by-one result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "page_builder.hpp"
#include "resource/prp/object_comparison.hpp"
#include "resource/prp/page_difference.hpp"

namespace tessaly::testing {
namespace {

using prp::PageDifference;

// A page of `objects`, each key changed by `change` (its object id, its stored name) before it is written.
prp::PrpPage page(const std::vector<ObjDef>& objects, const std::function<void(KeyDef&)>& change = {}) {
    PageDef def = well_formed(objects);
    for (GroupDef& group : def.groups) {
        for (KeyDef& key : group.keys) {
            // An empty std::function throws when called, and empty is the default here.
            if (change) change(key);
        }
    }
    auto loaded = prp::PrpPage::from_bytes(ByteBuffer::copy_of(def.encode()));
    EXPECT_TRUE(loaded.has_value());
    return std::move(*loaded);
}

// The first two bytes hold the class id, low byte first, so size must be at least 2; class 0x56
// gives 56 00 and then the fill.
ObjDef object(std::string name, std::uint16_t class_type, std::uint8_t fill, std::size_t size = 6) {
    ByteVec data(size, fill);
    data[0] = static_cast<std::uint8_t>(class_type);
    data[1] = static_cast<std::uint8_t>(class_type >> 8);
    return {std::move(name), class_type, std::move(data)};
}

PageDifference difference(const prp::PrpPage& a, const prp::PrpPage& b) { return prp::page_difference(a, b); }

TEST(PageDifference, TheSamePageHasNone) {
    const auto a = page({object("Door", 1, 7), object("Lamp", 0x56, 8)});
    EXPECT_EQ(difference(a, a), PageDifference{});
}

TEST(PageDifference, ObjectsWhoseBytesOrIdsDifferArePaired) {
    const auto old_page = page({object("Door", 1, 7), object("Lamp", 0x56, 8), object("Well", 0x56, 9)});
    // Lamp grows from 6 to 7 bytes and Well keeps its size with other content; either is enough to
    // differ.
    const auto bytes = page({object("Door", 1, 7), object("Lamp", 0x56, 8, 7), object("Well", 0x56, 3)});
    EXPECT_EQ(difference(old_page, bytes).differing,
              (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {2, 2}}));
    const auto renumbered = page({object("Door", 1, 7), object("Lamp", 0x56, 8), object("Well", 0x56, 9)},
                                 [](KeyDef& key) { key.object_id += key.name == "Lamp" ? 10u : 0u; });
    EXPECT_EQ(difference(old_page, renumbered).differing, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}}));
    // The bytes of the first pair differ outside any key; the renumbered one's not at all.
    using KeysOnly = std::vector<std::optional<std::vector<prp::LocationPair>>>;
    // There is one entry for each differing pair, and an empty list is not the same as no list.
    EXPECT_EQ(difference(old_page, bytes).keys_only, (KeysOnly{std::nullopt, std::nullopt}));
    EXPECT_EQ(difference(old_page, renumbered).keys_only, (KeysOnly{std::vector<prp::LocationPair>{}}));
}

TEST(PageDifference, ObjectsAreMatchedByClassAndNameThenByPlaceAmongEquals) {
    // The new page stores its keys in another order, one Lamp fewer, a Gate more; the Lamps pair in order.
    const auto old_page =
        page({object("Lamp", 0x56, 1), object("Door", 1, 7), object("Lamp", 0x56, 2), object("Lamp", 0x56, 3)});
    // Setting the ids to 0 makes the matched pairs differ, so the whole matching shows up in the
    // result, even for Door and the first Lamp, whose bytes are the same. The third old Lamp has
    // no partner left and counts as removed.
    const auto new_page =
        page({object("Door", 1, 7), object("Gate", 1, 5), object("Lamp", 0x56, 1), object("Lamp", 0x56, 4)},
             [](KeyDef& key) { key.object_id = 0; });
    // Keys lie in class groups: new keys Door 0, Gate 1, Lamp 2, Lamp 3; old keys Lamp 0, Lamp 1, Lamp 2, Door 3.
    const PageDifference found = difference(old_page, new_page);
    EXPECT_EQ(found.differing, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 3}, {3, 0}}));
    EXPECT_EQ(found.removed, std::vector<std::size_t>{2});
    EXPECT_EQ(found.added, std::vector<std::size_t>{1});
}

TEST(PageDifference, NamesAreComparedAsTheirTexts) {
    // The same name stored in the plain form on the new page: the same object.
    const auto old_page = page({object("Lamp", 0x56, 1)});
    const auto new_page =
        page({object("Lamp", 0x56, 1)}, [](KeyDef& key) { key.stored_name = Blob().plain("Lamp").bytes(); });
    EXPECT_EQ(difference(old_page, new_page), PageDifference{});
    const auto other = page({object("Lamp2", 0x56, 1)});
    // A changed name is not a difference within a pair: the old object is removed and the new one
    // added.
    EXPECT_EQ(difference(old_page, other), (PageDifference{{}, {0}, {0}, {}}));
}

TEST(PageDifference, BytesOutsideThePageDifferFromAnything) {
    const auto old_page = page({object("Lamp", 0x56, 1)});
    const auto new_page = page({object("Lamp", 0x56, 1)}, [](KeyDef& key) { key.data_offset = 0xFFFFFF00u; });
    EXPECT_EQ(difference(old_page, new_page).differing, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
    // Bytes that cannot be reached equal nothing, so such a page differs even from itself.
    EXPECT_EQ(difference(new_page, new_page).differing, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
}

TEST(PageDifference, ManyPairsAtOnceAgreeWithOneByOne) {
    std::vector<prp::PrpPage> pages;
    for (std::uint8_t n = 0; n < 40; ++n) {
        std::vector<ObjDef> objects;
        for (std::uint8_t k = 0; k < 100; ++k) objects.push_back(object("Obj" + std::to_string(k), 0x56, k));
        // Odd pages flip one byte behind the class id of object n, so page 0 against page 1
        // differs in object 1 alone.
        if (n % 2) objects[n].data[3] ^= 0xFF;
        pages.push_back(page(objects));
    }
    std::vector<prp::PagePair> pairs;
    // The pairs point into pages, so that vector must have its final size first; 40 pages give 20
    // pairs.
    for (std::size_t n = 0; n + 1 < pages.size(); n += 2) pairs.emplace_back(&pages[n], &pages[n + 1]);
    const auto all = prp::compare_pages(pairs);
    ASSERT_EQ(all.size(), pairs.size());
    for (std::size_t n = 0; n < pairs.size(); ++n) {
        EXPECT_EQ(all[n].difference, difference(*pairs[n].first, *pairs[n].second));
        EXPECT_EQ(all[n].difference.differing.size(), 1u);
    }
}

}  // namespace
}  // namespace tessaly::testing
