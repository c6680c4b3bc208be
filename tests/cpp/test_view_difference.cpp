/*
 * Compares decoded values, pages and whole lists of page pairs, and checks which differences are
 * reported. Small builders make values, and paths places two of them in otherwise equal records,
 * so that a value test reads as same or different. For the page tests, objects are encoded into a
 * page and loaded back before two pages are compared. The last test hands results to a callback
 * and checks their order, early stopping and exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "object_builder.hpp"
#include "page_builder.hpp"
#include "resource/prp/object_comparison.hpp"
#include "resource/prp/view_difference.hpp"

namespace tessaly::testing {
namespace {

using prp::ViewValue;
using prp::ViewValues;

constexpr std::string_view kNames[] = {"a", "b"};
constexpr prp::RecordShape kPair{kNames};
// Holds the same names as the first array but is a separate one, so a record of this shape looks
// alike and is still expected to differ as a whole.
constexpr std::string_view kOtherNames[] = {"a", "b"};
constexpr prp::RecordShape kOtherPair{kOtherNames};

// Values go in the order of the shape's names, a and then b. They are pushed one by one because an
// initializer list would copy them instead of moving. The record holds only a pointer to its
// shape, which therefore has to outlive it; the constants above last for the whole program.
ViewValue record(ViewValue a, ViewValue b, const prp::RecordShape* shape = &kPair) {
    ViewValues attributes;
    attributes.push_back(std::move(a));
    attributes.push_back(std::move(b));
    return {prp::ValueRecord{shape, std::move(attributes)}};
}
ViewValue list(std::vector<ViewValue> items) { return {prp::ValueList{std::move(items)}}; }
// The location is derived from the id, so keys with ids 5 and 9 also differ in their sequence, 35
// against 63. One comparison thus shows that neither counts.
ViewValue key(std::string name, std::uint16_t class_type, std::uint32_t id) {
    Uoid uoid;
    uoid.name = std::move(name);
    uoid.class_type = class_type;
    uoid.object_id = id;
    uoid.location_sequence = id * 7;
    return {uoid};
}
// Fixes the type before the value is stored, so a plain literal such as 1 is held as a 64-bit
// integer.
ViewValue integer(std::int64_t v) { return {v}; }
ViewValue real(double v) { return {v}; }

// The paths where two values of attribute `a` differ.
std::vector<std::string> paths(ViewValue old_value, ViewValue new_value) {
    std::vector<std::string> out;
    // Attribute b is None on both sides, so whatever is reported comes from a.
    for (const auto& d : prp::value_differences(record(std::move(old_value), {}), record(std::move(new_value), {})))
        out.push_back(d.path);
    return out;
}

using Paths = std::vector<std::string>;
const Paths kSame{};
// Just the attribute itself: a mismatch between kinds is reported once for the whole value, with
// no path leading inside it.
const Paths kDiffer{"a"};

TEST(ViewDifference, NumbersCompareByValueAsPythonDoes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(paths(integer(1), {true}), kSame);
    EXPECT_EQ(paths(integer(1), real(1.0)), kSame);
    EXPECT_EQ(paths({false}, real(0.0)), kSame);
    EXPECT_EQ(paths(real(-0.0), real(0.0)), kSame);
    // Two NaNs count as equal whatever their sign, although == would call them different;
    // otherwise an unchanged NaN would be reported every time.
    EXPECT_EQ(paths(real(nan), real(-nan)), kSame);
    EXPECT_EQ(paths(real(nan), real(0.5)), kDiffer);
    // Truncating 0.5 to an integer would make these equal, so the fraction has to take part in the
    // comparison.
    EXPECT_EQ(paths(real(0.5), integer(0)), kDiffer);
    // 2**53 + 1 is no double: exact, not rounded.
    EXPECT_EQ(paths(integer((std::int64_t{1} << 53) + 1), real(9007199254740992.0)), kDiffer);
    // The largest 64-bit integer is 2**63 - 1, which rounds to 2**63 as a double, so comparing as
    // doubles would find them equal. Going the other way is no use either, since 2**63 does not
    // fit the integer type.
    EXPECT_EQ(paths(integer(std::numeric_limits<std::int64_t>::max()), real(9223372036854775808.0)), kDiffer);
    EXPECT_EQ(paths(integer(3), {}), kDiffer);
    EXPECT_EQ(paths(real(nan), {}), kDiffer);
}

TEST(ViewDifference, KeysCompareByClassAndNameAlone) {
    EXPECT_EQ(paths(key("Door", 1, 5), key("Door", 1, 9)), kSame);
    EXPECT_EQ(paths(key("Door", 1, 5), key("Gate", 1, 5)), kDiffer);
    EXPECT_EQ(paths(key("Door", 1, 5), key("Door", 2, 5)), kDiffer);
    EXPECT_EQ(paths(key("Door", 1, 5), {}), kDiffer);
    // The text matches the key's name, yet a string and a key remain different kinds.
    EXPECT_EQ(paths({std::string("Door")}, key("Door", 1, 5)), kDiffer);
}

TEST(ViewDifference, PlainValuesOfAnotherKindDifferWhole) {
    EXPECT_EQ(paths({std::string("x")}, {std::string("x")}), kSame);
    EXPECT_EQ(paths({std::string("x")}, {std::string("y")}), kDiffer);
    EXPECT_EQ(paths({std::vector<std::uint8_t>{1, 2}}, {std::vector<std::uint8_t>{1, 2}}), kSame);
    EXPECT_EQ(paths({std::vector<std::uint8_t>{1, 2}}, {std::vector<std::uint8_t>{1, 3}}), kDiffer);
    EXPECT_EQ(paths({}, {}), kSame);
    // An empty list is a value of its own and not the same as None.
    EXPECT_EQ(paths(list({}), {}), kDiffer);
    EXPECT_EQ(paths(list({integer(1)}), record(integer(1), {})), kDiffer);
    EXPECT_EQ(paths(record(integer(1), {}), record(integer(1), {}, &kOtherPair)), kDiffer);
}

TEST(ViewDifference, ListsByPositionAndRecordsByAttribute) {
    // The first item differs only in its key's id, so it yields nothing. In the second, a goes
    // from 1 to 2 and list b gains an item at index 1, and the third item exists only in the new
    // list. The paths come out in that order, going into each item before moving to the next.
    const auto old_value = list({key("a", 1, 1), record(integer(1), list({real(0.5)}))});
    const auto new_value = list({key("a", 1, 2), record(integer(2), list({real(0.5), real(1.5)})), integer(4)});
    const auto found = prp::value_differences(record(old_value, {}), record(new_value, {}));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, "a[1].a");
    EXPECT_EQ(found[1].path, "a[1].b[1]");
    EXPECT_EQ(found[2].path, "a[2]");
    // The values are copies; an item one side lacks is None.
    EXPECT_EQ(std::get<std::int64_t>(found[0].new_value.value), 2);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(found[1].old_value.value));
    EXPECT_EQ(std::get<double>(found[1].new_value.value), 1.5);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(found[2].old_value.value));
}

// A page of layers, each object's name and bytes.
prp::PrpPage layer_page(const std::vector<std::pair<std::string, ByteVec>>& objects) {
    std::vector<ObjDef> defs;
    for (const auto& [name, data] : objects) defs.push_back({name, 0x0006, data});
    auto loaded = prp::PrpPage::from_bytes(ByteBuffer::copy_of(well_formed(defs).encode()));
    // EXPECT instead of ASSERT, because a fatal assertion returns without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(loaded.has_value());
    return std::move(*loaded);
}

// The id sits inside the layer's own key, so changing it alters the bytes but nothing that a
// comparison by class and name can see.
ByteVec layer(const std::string& name, float opacity, std::uint32_t id = 1) {
    LayerFields layer;
    layer.self = KeyRef{.name = name, .class_type = 0x0006, .object_id = id};
    layer.opacity = opacity;
    return layer.encode();
}

TEST(ObjectComparison, DifferingPairsGetTheirFieldsAndFirstDifference) {
    const auto old_page = layer_page({{"A", layer("A", 1.0f)}, {"B", layer("B", 1.0f)}, {"C", layer("C", 1.0f)}});
    ByteVec cut = layer("B", 1.0f);
    // Dropping the last two bytes leaves a beginning of the old object, so the two agree up to the
    // end of the shorter one.
    cut.resize(cut.size() - 2);
    const auto new_page =
        layer_page({{"A", layer("A", 0.5f)}, {"B", cut}, {"C", layer("C", 1.0f, 7)}, {"D", layer("D", 1.0f)}});
    const prp::PagePair pairs[] = {{&old_page, &new_page}};
    const auto pages = prp::compare_pages(pairs);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].difference, prp::page_difference(old_page, new_page));
    const std::vector<prp::ObjectComparison>& compared = pages[0].objects;
    // D exists only in the new page and has no partner to be compared with, so three pairs remain.
    ASSERT_EQ(compared.size(), 3u);
    // The opacity alone differs.
    ASSERT_TRUE(compared[0].fields.has_value());
    ASSERT_EQ(compared[0].fields->size(), 1u);
    EXPECT_EQ((*compared[0].fields)[0].path, "opacity");
    // Exact equality is fine here, as 0.5 is the same number in float and double.
    EXPECT_EQ(std::get<double>((*compared[0].fields)[0].new_value.value), 0.5);
    // A view that no longer decodes, and bytes that differ in a key's id alone: left to the caller.
    EXPECT_FALSE(compared[1].fields.has_value());
    EXPECT_EQ(compared[1].first_difference, cut.size());
    EXPECT_FALSE(compared[2].fields.has_value());
    EXPECT_TRUE(pages[0].difference.keys_only[2].has_value());
}

TEST(ObjectComparison, AClassWithoutAViewHasNoFields) {
    PageDef old_def = well_formed({{"Lamp", 0x56, {0x56, 0, 1, 2, 3}}, {"Well", 0x56, {0x56, 0, 1}}});
    PageDef new_def = well_formed({{"Lamp", 0x56, {0x56, 0, 1, 9, 3}}, {"Well", 0x56, {0x56, 0, 1, 4}}});
    auto old_page = prp::PrpPage::from_bytes(ByteBuffer::copy_of(old_def.encode()));
    auto new_page = prp::PrpPage::from_bytes(ByteBuffer::copy_of(new_def.encode()));
    ASSERT_TRUE(old_page && new_page);
    const auto compared = prp::compare_page(*old_page, *new_page).objects;
    ASSERT_EQ(compared.size(), 2u);
    ASSERT_TRUE(compared[0].fields.has_value());
    // The list is present but empty, unlike the unset one that B and C get in the test above.
    EXPECT_TRUE(compared[0].fields->empty());
    // Counting from 0, the bytes agree at 0, 1 and 2 and part at 3, where 2 became 9.
    EXPECT_EQ(compared[0].first_difference, 3u);
    // One begins the other: the shorter one's length.
    EXPECT_EQ(compared[1].first_difference, 3u);
}

// Pages enough to be spread over the cores, each pair differing in its own way: handed in order, each
// as compare_page makes it; a `take` that answers false stops the handing, and one that throws has its
// exception thrown again.
TEST(ObjectComparison, PagesComparedInOrderAreHandedInTheirOrder) {
    std::vector<prp::PrpPage> old_pages;
    std::vector<prp::PrpPage> new_pages;
    for (std::size_t p = 0; p < 40; ++p) {
        std::vector<std::pair<std::string, ByteVec>> before;
        std::vector<std::pair<std::string, ByteVec>> after;
        // With 60 layers and page numbers up to 39, every page has enough layers for its number of
        // changes; page 0 has none changed.
        for (std::size_t i = 0; i < 60; ++i) {
            const std::string name = "L" + std::to_string(i);
            before.emplace_back(name, layer(name, 1.0f));
            after.emplace_back(name, layer(name, i < p ? 0.5f : 1.0f));  // page p: its first p layers changed
        }
        old_pages.push_back(layer_page(before));
        new_pages.push_back(layer_page(after));
    }
    std::vector<prp::PagePair> pairs;
    // Takes the addresses only once both vectors are full, since a later push_back could move the
    // pages and leave the pointers dangling.
    for (std::size_t p = 0; p < old_pages.size(); ++p) pairs.emplace_back(&old_pages[p], &new_pages[p]);
    std::vector<std::size_t> handed;
    // The callback appends to handed without a lock, so it relies on being called for one pair at
    // a time, even if the comparing itself is spread out.
    prp::compare_pages_in_order(pairs, [&](std::size_t i, const prp::PageComparison& compared) {
        handed.push_back(i);
        EXPECT_EQ(compared.difference, prp::page_difference(old_pages[i], new_pages[i]));
        // Page i changed its first i layers and no others, so the count names the page: pair 3
        // reports L0, L1 and L2. A result handed over under the wrong index would not match.
        EXPECT_EQ(compared.objects.size(), i);
        return true;
    });
    std::vector<std::size_t> every(pairs.size());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    EXPECT_EQ(handed, every);
    handed.clear();
    prp::compare_pages_in_order(pairs, [&](std::size_t i, const prp::PageComparison&) {
        handed.push_back(i);
        // The index is recorded before the answer is given, so pair 5, which answers false, is
        // still in the list and pair 6 is not.
        return i < 5;
    });
    EXPECT_EQ(handed, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_THROW(prp::compare_pages_in_order(pairs,
                                             [](std::size_t i, const prp::PageComparison&) -> bool {
                                                 if (i == 3) throw std::runtime_error("taken badly");
                                                 return true;
                                             }),
                 std::runtime_error);
}

}  // namespace
}  // namespace tessaly::testing
