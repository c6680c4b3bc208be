// References found in the bytes of objects without a view: exact keys of the set only, looking on
// past each match, wherever in an object's bytes a key lies.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "object_builder.hpp"
#include "page_builder.hpp"
#include "resource/prp/found_references.hpp"
#include "resource/prp/install_keys.hpp"
#include "resource/prp/page_set.hpp"
#include "resource/prp/references.hpp"

namespace tessaly::testing {
namespace {

using prp::PageSet;

constexpr std::uint32_t kYard = 0x00010021;
constexpr std::uint32_t kHall = 0x00010022;
constexpr std::uint32_t kElsewhere = 0x00070021;
constexpr std::uint16_t kDrawInterface = 0x0016;  // a class without a view
constexpr std::uint16_t kMaterial = 0x0007;

KeyRef at(std::uint32_t location, std::string name, std::uint16_t class_type, std::uint32_t id) {
    return KeyRef{.name = std::move(name), .class_type = class_type, .object_id = id, .location_sequence = location};
}

const KeyRef kStone = at(kYard, "Stone", kMaterial, 1);
const KeyRef kScript = at(kHall, "cPythDoor", 0x00A2, 1);

PageSet::Page page_of(std::uint32_t location, const std::vector<ObjDef>& objects, bool one_group = false) {
    PageDef def = well_formed(objects);
    if (one_group) {  // every key in the first class's group, whatever its class
        for (std::size_t g = 1; g < def.groups.size(); ++g) {
            def.groups[0].keys.insert(def.groups[0].keys.end(), def.groups[g].keys.begin(), def.groups[g].keys.end());
        }
        def.groups.resize(1);
    }
    def.header.sequence_number = location;
    for (GroupDef& group : def.groups) {
        for (KeyDef& key : group.keys) key.location_sequence = location;
    }
    auto page = prp::PrpPage::from_bytes(ByteBuffer::copy_of(def.encode()));
    EXPECT_TRUE(page.has_value());
    return std::make_shared<const prp::PrpPage>(std::move(*page));
}

// A draw interface's bytes: its class, its own key (id 2 of the yard), then `rest`.
ByteVec draw_interface(const ByteVec& rest) {
    Blob b;
    b.u16(kDrawInterface).raw(at(kYard, "Door", kDrawInterface, 2).encode()).raw(rest);
    return b.bytes();
}
constexpr std::uint32_t kAfterOwnKey = 2 + 16 + 4;  // "Door"

// The yard (the stone, then the door's draw interface holding `rest`) and the hall (its script).
PageSet yard_and_hall(const ByteVec& rest) {
    return PageSet({page_of(kYard, {{"Stone", kMaterial, MaterialFields{.self = kStone}.encode()},
                                    {"Door", kDrawInterface, draw_interface(rest)}}),
                    page_of(kHall, {{"cPythDoor", 0x00A2, ByteVec{0xA2, 0x00}}})});
}

// (offset, name) of each reference found in the door's bytes.
std::vector<std::pair<std::uint32_t, std::string>> found_in(const PageSet& set) {
    auto refs = set.references_of({0, 1});
    EXPECT_TRUE(refs.has_value());
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const prp::ObjectReference& r : *refs) {
        EXPECT_EQ(r.field.field, prp::ReferenceField::Data);
        out.emplace_back(r.field.first, r.key.name);
    }
    return out;
}

ByteVec cat_all(const std::vector<ByteVec>& parts) {
    Blob b;
    for (const ByteVec& part : parts) b.raw(part);
    return b.bytes();
}

using Found = std::vector<std::pair<std::uint32_t, std::string>>;

TEST(FoundReferences, FieldTextIsTheOffsetInLowercaseHex) {
    EXPECT_EQ(prp::field_text({prp::ReferenceField::Data, 0x1a}), "data[0x1a]");
    EXPECT_EQ(prp::field_text({prp::ReferenceField::Data, 0}), "data[0x0]");
    EXPECT_EQ(prp::field_text({prp::ReferenceField::Data, 0xFFFFFFFF}), "data[0xffffffff]");
    EXPECT_FALSE(prp::decoded_field({prp::ReferenceField::Data, 3}));
    EXPECT_TRUE(prp::decoded_field({prp::ReferenceField::Modifiers, 3}));
    EXPECT_TRUE(prp::has_found_references(kDrawInterface));
    EXPECT_FALSE(prp::has_found_references(kMaterial));
    EXPECT_FALSE(prp::has_found_references(0x0004));  // a mipmap has a view, without references
}

TEST(FoundReferences, OnlyExactKeysOfTheSetCount) {
    KeyRef wrong_name = kStone;
    wrong_name.name = "Ston";
    KeyRef wrong_id = kStone;
    wrong_id.object_id = 2;
    KeyRef wrong_class = kStone;
    wrong_class.class_type = 0x0006;
    KeyRef nowhere = kStone;
    nowhere.location_sequence = kElsewhere;
    KeyRef wrong_page = kStone;
    wrong_page.location_sequence = kHall;
    // Flags, load mask and clone ids do not take part; a name stored plain is the same name.
    KeyRef decorated = kScript;
    decorated.non_null = 0x07;
    decorated.location_flags = 0x0004;
    decorated.load_mask = 0x12;
    decorated.clone = std::pair<std::uint16_t, std::uint32_t>{3, 9};
    Blob plain;
    plain.u8(1).u8(0).u32(kYard).u16(0).u16(kMaterial).u32(1).plain("Stone");
    const ByteVec rest = cat_all({{0x00, 0x11},
                                  wrong_name.encode(),
                                  wrong_id.encode(),
                                  wrong_class.encode(),
                                  nowhere.encode(),
                                  wrong_page.encode(),
                                  kStone.encode(),
                                  {0x00},
                                  decorated.encode(),
                                  plain.bytes(),
                                  {0x00, 0x00, 0x00}});
    const std::uint32_t stone_at = kAfterOwnKey + 2 + 20 + 4 * 21;
    const std::uint32_t script_at = stone_at + 21 + 1;
    const std::uint32_t plain_at = script_at + 16 + 9 + 1 + 8;
    EXPECT_EQ(found_in(yard_and_hall(rest)),
              (Found{{stone_at, "Stone"}, {script_at, "cPythDoor"}, {plain_at, "Stone"}}));
}

TEST(FoundReferences, LookingResumesPastAMatchAndNotPastAMiss) {
    // A key whose clone ids begin another key of the set: the second is part of the first.
    KeyRef cloned = kStone;
    cloned.clone = std::pair<std::uint16_t, std::uint32_t>{0x0001, 0x00000001};
    cloned.reserved = 0x0021;  // with the clone id and the player's low half: 01 00 21 00 01 00, the yard
    Blob tail;
    tail.u16(kMaterial).u32(1).safe("Stone");
    const ByteVec overlapping = cat_all({cloned.encode(), tail.bytes()});
    EXPECT_EQ(found_in(yard_and_hall(overlapping)), (Found{{kAfterOwnKey, "Stone"}}));
    // Without the first, the second is found where it begins.
    KeyRef unknown = cloned;
    unknown.object_id = 5;
    EXPECT_EQ(found_in(yard_and_hall(cat_all({unknown.encode(), tail.bytes()}))),
              (Found{{kAfterOwnKey + 16 + 7 - 2, "Stone"}}));
    // A key of no object whose name holds a key of the set: the inner one is found.
    Blob outer;
    outer.u8(1).u8(0).u32(kYard).u16(0).u16(kMaterial).u32(1).plain(as_text(kStone.encode()));
    EXPECT_EQ(found_in(yard_and_hall(outer.bytes())), (Found{{kAfterOwnKey + 16, "Stone"}}));
}

TEST(FoundReferences, AKeyAtAnyPlaceUpToTheVeryEnd) {
    for (std::size_t pad = 0; pad <= 40; ++pad) {
        for (const std::uint8_t filler : {std::uint8_t{0x00}, std::uint8_t{0x21}, std::uint8_t{0x01}}) {
            SCOPED_TRACE(std::to_string(pad) + " bytes of " + std::to_string(filler));
            Blob rest;
            rest.fill(pad, filler).raw(kStone.encode());
            const auto pad32 = static_cast<std::uint32_t>(pad);
            EXPECT_EQ(found_in(yard_and_hall(rest.bytes())), (Found{{kAfterOwnKey + pad32, "Stone"}}));
            rest.fill(pad, filler);
            EXPECT_EQ(found_in(yard_and_hall(rest.bytes())), (Found{{kAfterOwnKey + pad32, "Stone"}}));
        }
    }
}

TEST(FoundReferences, AKeyCutShortIsNone) {
    KeyRef cloned = kStone;
    cloned.clone = std::pair<std::uint16_t, std::uint32_t>{1, 2};
    for (const KeyRef& key : {kStone, cloned}) {
        const ByteVec whole = key.encode();
        for (std::size_t cut = 1; cut < whole.size(); ++cut) {
            SCOPED_TRACE(cut);
            EXPECT_EQ(found_in(yard_and_hall(ByteVec(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut)))),
                      Found{});
        }
    }
}

TEST(FoundReferences, NothingBeforeTheEndOfTheOwnKeyNorInAnObjectWhoseKeyDoesNotRead) {
    // The own key's own name, and a key in place of it.
    const ByteVec stone = kStone.encode();
    const PageSet set({page_of(kYard, {{"Stone", kMaterial, MaterialFields{.self = kStone}.encode()},
                                       {"Door", kDrawInterface, cat_all({{0x16, 0x00}, stone, stone})},
                                       {"Cut", kDrawInterface, cat_all({{0x16, 0x00}, {0x01, 0x00, 0x21}})},
                                       {"Null", kDrawInterface, cat_all({{0x16, 0x00, 0x00}, stone})}})});
    const auto offsets = [&](std::uint32_t key) {
        std::vector<std::uint32_t> out;
        const auto refs = set.references_of({0, key});
        for (const auto& r : *refs) out.push_back(r.field.first);
        return out;
    };
    EXPECT_EQ(offsets(1), std::vector<std::uint32_t>{23});
    EXPECT_EQ(offsets(2), std::vector<std::uint32_t>{});
    EXPECT_EQ(offsets(3), std::vector<std::uint32_t>{3});
    // An object of a view's class is read by its view alone.
    const auto material = set.references_of({0, 0});
    ASSERT_TRUE(material.has_value());
    EXPECT_TRUE(material->empty());
}

TEST(FoundReferences, TheIndexHoldsThemAsReferencesOfTheirObjects) {
    // Enough objects for the build to go on every core: each draw interface holds the stone twice
    // and the script once.
    const ByteVec rest = cat_all({kStone.encode(), {0x00, 0x00}, kScript.encode(), kStone.encode()});
    std::vector<ObjDef> yard = {{"Stone", kMaterial, MaterialFields{.self = kStone}.encode()}};
    for (std::size_t i = 0; i < 3000; ++i) yard.push_back({"Door", kDrawInterface, draw_interface(rest)});
    const PageSet set({page_of(kYard, yard), page_of(kHall, {{"cPythDoor", 0x00A2, ByteVec{0xA2, 0x00}}})});
    const prp::ReferenceIndex& index = set.index();
    ASSERT_EQ(index.references.size(), 9000u);
    EXPECT_TRUE(index.dangling.empty());
    EXPECT_EQ(index.target_start[1] - index.target_start[0], 6000u);  // the stone
    EXPECT_EQ(index.target_start[3002] - index.target_start[3001], 3000u);  // the script
    for (std::size_t i = 0; i < index.references.size(); ++i) {
        const prp::IndexedReference& r = index.references[i];
        EXPECT_EQ(r.source, 1 + i / 3);
        EXPECT_EQ(r.ordinal, i % 3);
        EXPECT_EQ(r.target, i % 3 == 1 ? 3001u : 0u);
    }
    const auto again = set.references_of(set.object_at(1));
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->size(), 3u);
    EXPECT_EQ((*again)[1].field.first, kAfterOwnKey + 21 + 2);
    EXPECT_EQ((*again)[1].key.name, "cPythDoor");
}

// Objects are looked through by their keys' classes, whatever group lists them: where every object
// without a view is listed in a material's group, the key tables are still built before they are read.
// (Else the yard's draw interfaces, read first, would look up the hall's table, slow to build, before
// it is there.)
TEST(FoundReferences, ObjectsListedInAGroupOfAnotherClassAreLookedThrough) {
    std::vector<ObjDef> yard = {{"Stone", kMaterial, MaterialFields{.self = kStone}.encode()}};
    for (std::size_t i = 0; i < 3000; ++i) yard.push_back({"Door", kDrawInterface, draw_interface(kScript.encode())});
    std::vector<ObjDef> hall = {{"cPythDoor", 0x00A2, ByteVec{0xA2, 0x00}}};
    for (std::size_t i = 0; i < 100000; ++i) hall.push_back({"Empty", 0x00A2, ByteVec{}});
    const PageSet set({page_of(kYard, yard, true), page_of(kHall, hall)});
    ASSERT_EQ(set.pages()[0]->type_groups().size(), 1u);
    const prp::ReferenceIndex& index = set.index();
    ASSERT_EQ(index.references.size(), 3000u);
    EXPECT_EQ(index.target_start[3002] - index.target_start[3001], 3000u);  // the script
}

// The yard alone, a set of one age of an install that holds the hall too.
PageSet yard_of_install(const ByteVec& rest) {
    const PageSet whole = yard_and_hall(rest);
    std::vector<const prp::PrpPage*> pages;
    for (const PageSet::Page& page : whole.pages()) pages.push_back(page.get());
    return PageSet({whole.pages()[0]}, std::make_shared<const prp::InstallKeys>(prp::InstallKeys::of(pages)));
}

// A key of the install's other page is found as in the whole install (exactly, looking on past it), and
// the index keeps it as one that resolves elsewhere.
TEST(FoundReferences, AKeyOfAPageOfTheInstallOutsideTheSetIsFoundToo) {
    KeyRef wrong_name = kScript;
    wrong_name.name = "cPythDoo";
    KeyRef wrong_class = kScript;
    wrong_class.class_type = 0x00A3;
    KeyRef nowhere = kScript;
    nowhere.location_sequence = kElsewhere;  // no page of the install
    KeyRef cloned = kScript;  // its clone ids begin the stone's key
    cloned.clone = std::pair<std::uint16_t, std::uint32_t>{0x0001, 0x00000001};
    cloned.reserved = 0x0021;
    Blob stone_tail;
    stone_tail.u16(kMaterial).u32(1).safe("Stone");
    const ByteVec rest = cat_all({wrong_name.encode(), wrong_class.encode(), nowhere.encode(), kScript.encode(),
                                  kStone.encode(), cloned.encode(), stone_tail.bytes()});
    const std::uint32_t script_at = kAfterOwnKey + 3 * 25 - 1;
    const std::uint32_t stone_at = script_at + 25;
    const Found found{{script_at, "cPythDoor"}, {stone_at, "Stone"}, {stone_at + 21, "cPythDoor"}};
    EXPECT_EQ(found_in(yard_and_hall(rest)), found);
    const PageSet yard = yard_of_install(rest);
    EXPECT_EQ(found_in(yard), found);
    const prp::ReferenceIndex& index = yard.index();
    std::vector<std::uint32_t> targets;
    for (const prp::IndexedReference& r : index.references) targets.push_back(r.target);
    EXPECT_EQ(targets, (std::vector<std::uint32_t>{prp::kElsewhere, 0, prp::kElsewhere}));
    EXPECT_TRUE(index.dangling.empty());
    // Without the cloned key's match, the stone within it is found where it begins.
    KeyRef unknown = cloned;
    unknown.object_id = 5;
    EXPECT_EQ(found_in(yard_of_install(cat_all({unknown.encode(), stone_tail.bytes()}))),
              (Found{{kAfterOwnKey + 25, "Stone"}}));
    // Without the install's keys the hall's script is none of the set's, and the stone within the
    // cloned key is found.
    const PageSet alone({yard.pages()[0]});
    EXPECT_EQ(found_in(alone), (Found{{stone_at, "Stone"}, {stone_at + 21 + 25, "Stone"}}));
}

TEST(FoundReferences, ASetWithoutPagesFindsNone) {
    const PageSet set({});
    const ByteVec bytes = draw_interface(kStone.encode());
    const auto found = set.references_in(kDrawInterface, bytes);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());
}

TEST(LocationFilter, FindsItsLocationsAndSpansTheirBytes) {
    const prp::LocationFilter filter({{0x00010021, 0}, {0x0003002F, 1}, {0x00010021, 2}, {0x00020025, 3}});
    EXPECT_EQ(filter.find(0x00010021), 0u);
    EXPECT_EQ(filter.find(0x0003002F), 1u);
    EXPECT_EQ(filter.find(0x00020025), 3u);
    EXPECT_FALSE(filter.find(0x00010022).has_value());
    EXPECT_EQ(filter.low(), (std::array<std::uint8_t, 4>{0x21, 0x00, 0x01, 0x00}));
    EXPECT_EQ(filter.span(), (std::array<std::uint8_t, 4>{0x0E, 0x00, 0x02, 0x00}));
    EXPECT_TRUE(prp::LocationFilter().empty());
    EXPECT_FALSE(prp::LocationFilter().find(0).has_value());
}

}  // namespace
}  // namespace tessaly::testing
