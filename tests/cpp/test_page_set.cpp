/*
 * Checks references between objects of several pages: reading them from one object, resolving them
 * within a page set, and indexing them by target. It also covers the checks on duplicate key names
 * and key locations, the parallel loop, and the finding and loading of page files. The page
 * builders encode a page, load it again and share it as a constant page. A set numbers the objects
 * of its pages in one run, and these ordinals link resolve, object_at and the index. A reference
 * that finds no object ends as kDangling or kExternal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "logic_builder.hpp"
#include "object_builder.hpp"
#include "page_builder.hpp"
#include "resource/prp/object_checks.hpp"
#include "resource/prp/object_classes.hpp"
#include "resource/prp/objects/scene_object.hpp"
#include "resource/prp/page_checks.hpp"
#include "resource/prp/page_set.hpp"
#include "resource/prp/references.hpp"
#include "util/parallel.hpp"
#include "util/text.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tessaly::testing {
namespace {

using prp::FieldPath;
using prp::ObjectAt;
using prp::PageSet;
using prp::ReferenceField;

constexpr std::uint32_t kYard = 0x00010021;
constexpr std::uint32_t kHall = 0x00010022;
// TwoPages has no page with this location, so a reference to it resolves to kExternal there.
constexpr std::uint32_t kElsewhere = 0x00070021;

KeyRef at(std::uint32_t location, std::string name, std::uint16_t class_type, std::uint32_t id) {
    return KeyRef{.name = std::move(name), .class_type = class_type, .object_id = id, .location_sequence = location};
}

// A well-formed page whose header and keys name `location`.
PageSet::Page page_of(std::uint32_t location, const std::vector<ObjDef>& objects) {
    // Header and keys must carry the same location: a reference picks its page by the header's
    // location and is then matched against the key's location as well.
    PageDef def = well_formed(objects);
    def.header.sequence_number = location;
    for (GroupDef& group : def.groups) {
        for (KeyDef& key : group.keys) key.location_sequence = location;
    }
    auto page = prp::PrpPage::from_bytes(ByteBuffer::copy_of(def.encode()));
    EXPECT_TRUE(page.has_value());
    return std::make_shared<const prp::PrpPage>(std::move(*page));
}

ByteVec scene_object(std::vector<OptRef> modifiers, OptRef draw = {}) {
    return SceneObjectFields{.self = at(kYard, "Door", 0x0001, 1), .draw = std::move(draw), .modifiers = modifiers}
        .encode();
}

// The self key names the yard even when TwoPages puts the material on the hall's page; a self key
// is no reference, so the index does not see it.
ByteVec material(std::vector<OptRef> layers) {
    return MaterialFields{.self = at(kYard, "Stone", 0x0007, 2), .layers = std::move(layers)}.encode();
}

TEST(References, FieldTexts) {
    // Up to three indexes follow the field, outermost first: CommandReceivers with 0, 2, 0 is
    // state 0, command 2, receiver 0. A field that is a single key shows no index.
    const std::vector<std::pair<FieldPath, std::string>> cases = {
        {{ReferenceField::DrawInterface}, "draw_interface"},
        {{ReferenceField::SimInterface}, "sim_interface"},
        {{ReferenceField::CoordInterface}, "coord_interface"},
        {{ReferenceField::AudioInterface}, "audio_interface"},
        {{ReferenceField::GenericInterfaces, 2}, "generic_interfaces[2]"},
        {{ReferenceField::Modifiers, 1}, "modifiers[1]"},
        {{ReferenceField::SceneNode}, "scene_node"},
        {{ReferenceField::Layers, 0}, "layers[0]"},
        {{ReferenceField::Texture}, "texture"},
        {{ReferenceField::Underlay}, "underlay"},
        {{ReferenceField::ParamValue, 3}, "params[3].typed_value"},
        {{ReferenceField::Receivers, 4}, "receivers[4]"},
        {{ReferenceField::CommandReceivers, 0, 2, 0}, "states[0].commands[2].receivers[0]"},
        {{ReferenceField::CommandNotifyReceivers, 1, 0, 3}, "states[1].commands[0].notify_receivers[3]"},
        {{ReferenceField::CallbackKey, 0, 1, 0}, "states[0].commands[1].callbacks[0].key"},
        {{ReferenceField::Buffer}, "buffer"},
        {{ReferenceField::FirstReference}, "first_reference"},
    };
    for (const auto& [path, text] : cases) EXPECT_EQ(prp::field_text(path), text);
}

TEST(References, ListsNameStoredPositionsAndSkipNulls) {
    // The null modifier in the middle gives no reference but keeps its place, so the last one is
    // modifiers[2] and not modifiers[1].
    const ByteVec bytes = scene_object({at(kHall, "cPythDoor", 0x00A2, 61), std::nullopt, at(kYard, "Resp", 0x007C, 3)},
                                       at(kYard, "Door", 0x0016, 4));
    auto refs = prp::object_references(0x0001, bytes);
    ASSERT_TRUE(refs.has_value());
    ASSERT_EQ(refs->size(), 3u);
    EXPECT_EQ(prp::field_text((*refs)[0].field), "draw_interface");
    EXPECT_EQ(prp::field_text((*refs)[1].field), "modifiers[0]");
    EXPECT_EQ((*refs)[1].key.name, "cPythDoor");
    EXPECT_EQ((*refs)[1].key.location_sequence, kHall);
    EXPECT_EQ(prp::field_text((*refs)[2].field), "modifiers[2]");
    // The self key is no reference; classes without references give none.
    auto none = prp::object_references(0x0004, MipmapFields{.self = at(kYard, "t", 4, 9)}.encode());
    // A class without references gives an empty list and not an error.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(prp::has_references(0x0004));
    EXPECT_TRUE(prp::has_references(0x0096));
}

TEST(References, AnObjectThatDoesNotDecodeFails) {
    ByteVec bytes = material({at(kYard, "Layer", 0x0006, 5)});
    // An object cut short gives an error, not the references read up to the cut.
    bytes.resize(bytes.size() - 2);
    EXPECT_FALSE(prp::object_references(0x0007, bytes).has_value());
}

// What visit_references hands over, as object_references gives it.
Result<std::vector<prp::ObjectReference>> visited(std::uint16_t class_type, io::Bytes object) {
    std::vector<prp::ObjectReference> out;
    std::string buffer;
    const Status read =
        prp::visit_references(class_type, object, [&](const FieldPath& field, const prp::VisitedKey& k) {
            Uoid key;
            key.location_sequence = k.location_sequence;
            key.class_type = k.class_type;
            key.object_id = k.object_id;
            // One buffer serves the names of all visited keys, so each name is copied into its own
            // string before the next key arrives.
            key.name = std::string(k.name(buffer));
            out.push_back({field, std::move(key)});
        });
    // The visitor may already have handed over keys when it meets the error; they are dropped
    // here, so a failure looks the same as one from object_references.
    if (!read) return std::unexpected(read.error());
    return out;
}

TEST(References, TheVisitorAgreesWithTheRecordsOnEveryCutOfEveryClass) {
    const KeyRef named = at(kHall, "Named", 0x0006, 7);
    // This key also carries a load mask and clone ids, which the visitor must step over to find
    // the fields after the key.
    KeyRef cloned = at(kYard, "Cloned_Long_Name", 0x0004, 8);
    cloned.load_mask = 0x11;
    cloned.clone = std::pair<std::uint16_t, std::uint32_t>{3, 99};
    LayerFields layer{.self = at(kYard, "L", 0x0006, 1), .underlay = named, .texture = cloned};
    LayerFields flagged = layer;
    flagged.matrix_flag = 1;
    flagged.underlay.reset();
    // The cases mix present and null keys, lists with gaps, keys with and without clone ids, and
    // parameters whose values are not keys, so a reader that skips a field by the wrong length
    // shows up.
    const std::vector<std::pair<std::uint16_t, ByteVec>> cases = {
        {0x0001, SceneObjectFields{.self = at(kYard, "Door", 1, 1),
                                   .synched = SynchedFields{.flags = 0x50, .first = {"a"}, .second = {"b", "c"}},
                                   .draw = named,
                                   .audio = cloned,
                                   .generic = {std::nullopt, named},
                                   .modifiers = {cloned, std::nullopt},
                                   .scene_node = named}
                     .encode()},
        {0x0006, layer.encode()},
        {0x0006, flagged.encode()},
        {0x0007,
         MaterialFields{.self = at(kYard, "M", 7, 2), .layers = {named, std::nullopt, cloned}, .piggybacks = {named}}
             .encode()},
        {0x0096, SoundFields{.self = at(kYard, "S", 0x96, 3), .first = named, .buffer = cloned}.encode()},
        {0x0049, SoundFields{.first = std::nullopt, .buffer = named}.encode()},
        {0x00A2, PythonFileModFields{.self = at(kYard, "P", 0xA2, 4),
                                     .flag_words = {1, 2},
                                     .python_file = "xDoor",
                                     .receivers = {named, std::nullopt, cloned},
                                     .params = {{1, 5, param_key(named)},
                                                {2, 4, param_string("kOpen")},
                                                {3, 99, {}},
                                                {4, 8, param_key(std::nullopt)},
                                                {5, 1, param_word(3)},
                                                {6, 23, param_key(cloned)}}}
                     .encode()},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const auto& [class_type, bytes] = cases[c];
        const auto whole = prp::object_references(class_type, bytes);
        ASSERT_TRUE(whole.has_value()) << c;
        EXPECT_FALSE(whole->empty()) << c;
        // Size 0 and the whole object are both included. The two readers must fail at the same
        // cuts and, where they succeed, agree on each reference.
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            const io::Bytes cut = io::Bytes(bytes).first(size);
            const auto expected = prp::object_references(class_type, cut);
            const auto got = visited(class_type, cut);
            ASSERT_EQ(got.has_value(), expected.has_value()) << c << " cut at " << size;
            // Where the table says a view decodes exactly when its references read, the object checks
            // rely on it.
            if (const prp::ObjectClass* row = prp::find_object_class(class_type); row->decodes_with_references) {
                ASSERT_EQ(row->check(cut).decodes.has_value(), got.has_value()) << c << " cut at " << size;
            }
            if (!got) continue;
            ASSERT_EQ(got->size(), expected->size()) << c << " cut at " << size;
            for (std::size_t i = 0; i < got->size(); ++i) {
                const Uoid& a = (*got)[i].key;
                const Uoid& b = (*expected)[i].key;
                EXPECT_EQ((*got)[i].field, (*expected)[i].field) << c << " reference " << i;
                // visited fills only these four parts of a Uoid, so the load mask and clone ids
                // are left out of the comparison.
                EXPECT_EQ(std::tie(a.location_sequence, a.class_type, a.object_id, a.name),
                          std::tie(b.location_sequence, b.class_type, b.object_id, b.name))
                    << c << " reference " << i;
            }
        }
    }
    // A null object's prefix fails both, where they check it.
    LayerFields null_layer = layer;
    null_layer.prefix = 0x8000;
    for (const auto& [class_type, bytes] : std::vector<std::pair<std::uint16_t, ByteVec>>{
             {0x0007, MaterialFields{.prefix = 0x8000, .layers = {named}}.encode()}, {0x0006, null_layer.encode()}}) {
        EXPECT_FALSE(prp::object_references(class_type, bytes).has_value());
        EXPECT_FALSE(visited(class_type, bytes).has_value());
    }
}

// Two pages: the yard's door refers to the hall's script, to a missing object
// of the yard and to another age; the hall's material refers back to the door.
struct TwoPages {
    // The objects get the ordinals Door 0, cPythDoor 1 and Stone 2. The set holds four references:
    // three from the door and one from the material, whose second layer is null. The script
    // consists of its class id alone, so it can be found as a target but its own references cannot
    // be read.
    PageSet set;
    TwoPages()
        : set({page_of(kYard, {{"Door", 0x0001,
                                scene_object({at(kHall, "cPythDoor", 0x00A2, 1), at(kYard, "Gone", 0x0001, 9),
                                              at(kElsewhere, "Far", 0x0001, 1)})}}),
               page_of(kHall, {{"cPythDoor", 0x00A2, ByteVec{0xA2, 0x00}},
                               {"Stone", 0x0007, material({at(kYard, "Door", 0x0001, 1), std::nullopt})}})}) {}
};

TEST(PageSet, ResolvesAcrossPages) {
    TwoPages two;
    const PageSet& set = two.set;
    EXPECT_EQ(set.object_count(), 3u);
    EXPECT_EQ(set.page_at(kHall), 1u);
    EXPECT_FALSE(set.page_at(kElsewhere).has_value());
    // Class and id are not enough: the name must match in full, as the two failing lookups below
    // show for a shortened name and for another id.
    EXPECT_EQ(set.resolve({kHall, 0x00A2, 1, "cPythDoor"}), (ObjectAt{1, 0}));
    EXPECT_FALSE(set.resolve({kHall, 0x00A2, 1, "cPythDoo"}).has_value());
    EXPECT_FALSE(set.resolve({kHall, 0x00A2, 2, "cPythDoor"}).has_value());
    // The yard is in the set but has no such object, so this reference dangles; no page has the
    // location of the next one, so that is external.
    EXPECT_EQ(set.resolve_ordinal({kYard, 0x0001, 9, "Gone"}), prp::kDangling);
    EXPECT_EQ(set.resolve_ordinal({kElsewhere, 0x0001, 1, "Far"}), prp::kExternal);
    // Page 0 holds one object, so ordinal 2 is the second key of page 1.
    EXPECT_EQ(set.object_at(2), (ObjectAt{1, 1}));
    EXPECT_EQ(set.ordinal({1, 1}), 2u);
    EXPECT_EQ(set.locate(set.pages()[1].get(), &set.pages()[1]->keys()[1]), (ObjectAt{1, 1}));
    // The key must lie in the page it is given with; a key of another page is not located.
    EXPECT_FALSE(set.locate(set.pages()[1].get(), &set.pages()[0]->keys()[0]).has_value());
}

TEST(PageSet, IndexesEveryReferenceByTarget) {
    TwoPages two;
    const prp::ReferenceIndex& index = two.set.index();
    ASSERT_EQ(index.references.size(), 4u);
    // Each pair is a source and a target ordinal. References come in the order of their sources
    // and, within the door, in the order of its modifiers.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0, 1},
                                                                           {0, prp::kDangling},
                                                                           {0, prp::kExternal},
                                                                           {2, 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(index.references[i].source, expected[i].first);
        EXPECT_EQ(index.references[i].target, expected[i].second);
    }
    // The references to object t are by_target from target_start[t] up to but not including
    // target_start[t + 1], so there is one start more than objects. Object 0 has entry 0,
    // reference 3 from the material; object 1 has entry 1, reference 0 from the door; object 2
    // starts and ends at 2 and has none. The external reference 2 is in neither by_target nor
    // dangling.
    EXPECT_EQ(index.target_start, (std::vector<std::uint32_t>{0, 1, 2, 2}));
    EXPECT_EQ(index.by_target, (std::vector<std::uint32_t>{3, 0}));
    EXPECT_EQ(index.dangling, (std::vector<std::uint32_t>{1}));
    // The hall's script, two bytes of its class alone, holds none: its view does not decode.
    EXPECT_EQ(std::vector<bool>({index.is_undecodable(0), index.is_undecodable(1), index.is_undecodable(2)}),
              std::vector<bool>({false, true, false}));
    EXPECT_EQ(&two.set.index(), &index);  // built once
    EXPECT_LE(index.memory_bytes(), 48u * index.references.size());
}

// Keys sharing class and id: the first in index order whose location and name match is found,
// by resolve and by the index alike, however many references the index resolves at once.
TEST(PageSet, KeysSharingClassAndIdResolveInIndexOrder) {
    std::vector<ObjDef> objects = {{"Door", 0x0001, ByteVec{0x01, 0}},
                                   {"Gate", 0x0001, ByteVec{0x01, 0}},
                                   {"Door", 0x0001, ByteVec{0x01, 0}},
                                   {"Door", 0x0001, ByteVec{0x01, 0}}};
    const std::vector<KeyRef> wanted = {at(kYard, "Gate", 0x0001, 1), at(kYard, "Door", 0x0001, 1),
                                        at(kYard, "Late", 0x0001, 1), at(kYard, "Nope", 0x0001, 1),
                                        at(kYard, "Door", 0x0001, 2), at(kHall, "Door", 0x0001, 1)};
    std::vector<OptRef> layers;
    // Seven rounds of the six wanted keys give 42 layers, so layer i repeats wanted[i % 6].
    for (int round = 0; round < 7; ++round) layers.insert(layers.end(), wanted.begin(), wanted.end());
    objects.push_back({"Stone", 0x0007, material(layers)});
    PageDef def = well_formed(objects);
    def.header.sequence_number = kYard;
    for (GroupDef& group : def.groups) {
        for (KeyDef& key : group.keys) {
            key.location_sequence = kYard;
            // The four keys of this class now share their id, so only location and name can tell
            // them apart.
            if (key.class_type == 0x0001) key.object_id = 1;
        }
    }
    def.groups[0].keys[3].location_sequence = kHall;  // the last door names another page's location
    // A second group of the class, after the material's, whose key shares the others' id.
    KeyDef late = def.groups[0].keys[1];
    // The copy was taken after the loop, so it already has the yard's location and the shared id.
    late.name = "Late";
    def.groups.push_back(GroupDef{.class_type = 0x0001, .keys = {late}});
    auto page = prp::PrpPage::from_bytes(ByteBuffer::copy_of(def.encode()));
    ASSERT_TRUE(page.has_value());
    PageSet set({std::make_shared<const prp::PrpPage>(std::move(*page))});

    // Key index order: Door, Gate, Door, Door (the hall's), Stone, Late.
    const std::vector<std::uint32_t> expected = {1, 0, 5, prp::kDangling, prp::kDangling, prp::kDangling};
    // Gate is found behind the first Door, Door stops at key 0 although key 2 matches too, and
    // Late is reached in the second group. Nope names no key and id 2 has none, so both dangle.
    // The hall's door is external although key 3 names that location, since the header does not;
    // kExternal takes the place of the last table entry.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const KeyRef& key = wanted[i];
        EXPECT_EQ(set.resolve_ordinal({key.location_sequence, key.class_type, key.object_id, key.name}),
                  i == 5 ? prp::kExternal : expected[i])
            << key.name;
    }
    const prp::ReferenceIndex& index = set.index();
    ASSERT_EQ(index.references.size(), layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(index.references[i].source, 4u);
        EXPECT_EQ(index.references[i].ordinal, i);
        EXPECT_EQ(index.references[i].target, i % 6 == 5 ? prp::kExternal : expected[i % 6]) << i;
    }
}

// Duplicate keys are keys of one class whose names read the same: whichever form stores them, a
// terminator or not, however long; a name that is not ASCII leaves its page unchecked.
TEST(ObjectChecks, DuplicateKeysAreNamesThatReadTheSame) {
    const auto plain = [](std::string_view body) { return Blob().plain(body).bytes(); };
    const auto complemented = [](std::string_view text) { return Blob().safe(text).bytes(); };
    // An entry's place plus one is the object id its key will get, so entries 0, 1 and 2 come back
    // below as ids 1, 2 and 3.
    const std::vector<std::pair<std::uint16_t, std::optional<ByteVec>>> names = {
        {0x0016, plain("Rock")},  // 0
        {0x0016, complemented("Rock")},  // 1: the same name, the other form
        {0x0016, plain(std::string_view("Rock\0", 5))},  // 2: with a terminator
        {0x0015, plain("Rock")},  // 3: another class
        {0x0016, plain("Rocks")},  // 4
        {0x0016, plain("A_Long_Name_Of_Moss_1")},  // 5
        {0x0016, complemented("A_Long_Name_Of_Moss_2")},  // 6: differs in its last byte only
        {0x0016, complemented("A_Long_Name_Of_Moss_1")},  // 7
    };
    const auto page_with = [&](const std::vector<std::pair<std::uint16_t, std::optional<ByteVec>>>& stored) {
        std::vector<ObjDef> objects;
        for (const auto& [class_type, name] : stored) objects.push_back({"x", class_type, ByteVec{0x16, 0}});
        PageDef def = well_formed(objects);
        std::size_t n = 0;
        for (GroupDef& group : def.groups) {
            // Keys are grouped by class when the page is built, so the stored name is found by
            // object id and not by position. The count n shows that each entry got its key.
            for (KeyDef& key : group.keys) key.stored_name = stored[key.object_id - 1].second;
            n += group.keys.size();
        }
        EXPECT_EQ(n, stored.size());
        auto page = prp::PrpPage::from_bytes(ByteBuffer::copy_of(def.encode()));
        EXPECT_TRUE(page.has_value());
        return std::make_shared<const prp::PrpPage>(std::move(*page));
    };
    // This page repeats the duplicates of the first and adds one name outside ASCII, so it would
    // report the same groups if that name did not exclude the whole page.
    auto not_ascii = names;
    not_ascii.push_back({0x0016, plain("Moss\xE9")});
    PageSet set({page_with(names), page_with(not_ascii)});
    const prp::ObjectChecks checks = prp::check_objects(set);
    const prp::PrpPage& page = *set.pages()[0];
    std::vector<std::vector<std::uint32_t>> ids;
    for (const prp::DuplicateKeys& group : checks.duplicates) {
        EXPECT_EQ(group.page, 0u);
        std::vector<std::uint32_t>& these = ids.emplace_back();
        for (std::uint32_t key : group.keys) these.push_back(page.keys()[key].object_id);
    }
    // Rock in three stored forms is one group and the long name ending in 1 in two forms the
    // other. The fourth entry stays out for its class, the fifth for its longer text and the
    // seventh for its last byte.
    EXPECT_EQ(ids, (std::vector<std::vector<std::uint32_t>>{{1, 2, 3}, {6, 8}}));
    EXPECT_EQ(checks.unchecked_pages, std::vector<std::uint32_t>{1});
}

// A page whose header names `header` and whose keys name `keys`, one object each, in order.
PageSet::Page page_naming(std::uint32_t header, const std::vector<std::uint32_t>& keys) {
    std::vector<ObjDef> objects;
    for (std::size_t i = 0; i < keys.size(); ++i) objects.push_back({"Door" + std::to_string(i), 0x0016, {0x16, 0}});
    PageDef def = well_formed(objects);
    def.header.sequence_number = header;
    for (GroupDef& group : def.groups) {
        // Object ids count from 1 in the order of the objects, so id 1 takes keys[0].
        for (KeyDef& key : group.keys) key.location_sequence = keys[key.object_id - 1];
    }
    auto page = prp::PrpPage::from_bytes(ByteBuffer::copy_of(def.encode()));
    EXPECT_TRUE(page.has_value());
    return std::make_shared<const prp::PrpPage>(std::move(*page));
}

// A page's keys name another location than its header when one is named more often than the header's:
// the most often named, the lowest of those named as often.
TEST(PageChecks, TheLocationMostKeysNameAgainstTheHeaders) {
    using Found = std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>;
    // The expected tuple is header location, key location and the number of keys naming it. In the
    // fourth case the hall is named three times and the header's yard once. In the fifth, hall and
    // elsewhere have two keys each and the hall wins as the lower number. In the sixth the yard
    // has as many as the hall, so nothing is reported.
    const std::vector<std::tuple<std::uint32_t, std::vector<std::uint32_t>, Found>> cases = {
        {kYard, {kYard, kYard}, std::nullopt},
        {kYard, {}, std::nullopt},
        {kYard + 0x100, {kYard, kYard, kYard}, std::tuple{kYard + 0x100, kYard, 3u}},
        {kYard, {kHall, kYard, kHall, kElsewhere, kHall}, std::tuple{kYard, kHall, 3u}},
        {kYard, {kHall, kElsewhere, kElsewhere, kHall}, std::tuple{kYard, kHall, 2u}},  // as often: the lowest
        {kYard, {kHall, kYard, kHall, kYard, kElsewhere}, std::nullopt},  // the header's as often as any
        {kYard, {kHall, kElsewhere, kYard}, std::nullopt},
    };
    std::vector<PageSet::Page> pages;
    for (const auto& [header, keys, expected] : cases) {
        pages.push_back(page_naming(header, keys));
        // The 7 is a page number that is merely handed back in the result, as checked below.
        const auto found = prp::location_mismatch(*pages.back(), 7);
        ASSERT_EQ(found.has_value(), expected.has_value()) << pages.size() - 1;
        if (!found) continue;
        EXPECT_EQ(found->page, 7u);
        EXPECT_EQ(std::tuple(found->header_location, found->key_location, found->keys), *expected) << pages.size() - 1;
    }
    std::vector<std::uint32_t> flagged;
    // Over a whole set the page number is the position in the set, so the flagged pages are the
    // three cases above that expect a result. Pages that share a header location are still checked
    // one by one.
    for (const prp::LocationMismatch& m : prp::location_mismatches(PageSet(pages))) flagged.push_back(m.page);
    EXPECT_EQ(flagged, (std::vector<std::uint32_t>{2, 3, 4}));
}

TEST(PageSet, TheFirstPageOfALocationWinsAndEmptyPagesShareTheirStart) {
    auto empty = page_of(kHall, {});
    auto yard = page_of(kYard, {{"Door", 0x0016, ByteVec{0x16, 0}}});
    auto twin = page_of(kYard, {{"Door", 0x0016, ByteVec{0x16, 0}}});
    // Pages 0 and 1 both start at ordinal 0, since page 0 has no objects, so object_at must pass
    // over the empty page. The twin's door keeps its own ordinal 1, but resolve does not reach it,
    // because page 1 comes first for the yard.
    PageSet set({empty, yard, twin, empty});
    EXPECT_EQ(set.page_at(kYard), 1u);
    EXPECT_EQ(set.object_at(0), (ObjectAt{1, 0}));
    EXPECT_EQ(set.object_at(1), (ObjectAt{2, 0}));
    EXPECT_EQ(set.resolve({kYard, 0x0016, 1, "Door"}), (ObjectAt{1, 0}));
    EXPECT_TRUE(set.index().references.empty());
    EXPECT_EQ(PageSet({}).object_count(), 0u);
}

TEST(Parallel, RunsEveryIndexOnceAndRethrows) {
    std::vector<std::atomic<int>> runs(1000);
    parallel::for_each_index(runs.size(), [&](std::size_t i) { ++runs[i]; });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    // An exception thrown inside one task must arrive in the calling thread.
    EXPECT_THROW(parallel::for_each_index(100,
                                          [](std::size_t i) {
                                              if (i == 37) throw std::runtime_error("task 37");
                                          }),
                 std::runtime_error);
}

TEST(Parallel, KeptThreadsServeCallAfterCallNestedCallsAndForkedChildren) {
    // Each of the 64 outer tasks runs three inner ones that add to its counter, so 3 shows that
    // nothing was lost or run twice. Repeating the call 50 times puts the kept threads to use
    // again.
    for (int call = 0; call < 50; ++call) {
        std::vector<std::atomic<int>> runs(64);
        // A call made from inside a task runs on that task's thread.
        parallel::for_each_index(runs.size(),
                                 [&](std::size_t i) { parallel::for_each_index(3, [&](std::size_t) { ++runs[i]; }); });
        for (const auto& r : runs) ASSERT_EQ(r.load(), 3) << "call " << call;
    }
#ifndef _WIN32
    // A child process has none of its parent's threads: it starts its own.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::vector<std::atomic<int>> runs(100);
        parallel::for_each_index(runs.size(), [&](std::size_t i) { ++runs[i]; });
        for (const auto& r : runs) {
            // ::_exit ends the child at once, without exit handlers or test reports, so the exit
            // status is all it tells the parent.
            if (r.load() != 1) ::_exit(1);
        }
        ::_exit(0);
    }
    // The wait collects the child, and a child ended by a signal counts as a failure just as a
    // status of 1 does.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

TEST(PageSet, LoadsPagesInTheirOrderAndListsPageFiles) {
    TempDir dir;
    const ByteVec page = well_formed({{"Door", 0x0016, ByteVec{0x16, 0}}}).encode();
    write_file(dir.file("b.PRP"), page);
    write_file(dir.file("a.prp"), page);
    write_file(dir.file("c.prp.txt"), page);
    write_file(dir.file("broken.prp"), ByteVec{1, 2, 3});
    // A directory is left out even with the right extension. The list takes .PRP as well as .prp,
    // leaves out .prp.txt and does not look inside the files, so broken.prp is in it.
    std::filesystem::create_directory(dir.file("d.prp"));
    auto names = prp::page_file_names(dir.path());
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"a.prp", "b.PRP", "broken.prp"}));
    // There is one result per path, in the order given: a broken or missing file fails in its own
    // place and the others still load.
    auto loaded = prp::load_pages({dir.file("a.prp"), dir.file("broken.prp"), dir.file("none.prp")});
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_TRUE(loaded[0].has_value());
    ASSERT_FALSE(loaded[1].has_value());
    EXPECT_EQ(loaded[1].error().message, "Failed to parse header of \"" + dir.file("broken.prp") + "\"");
    ASSERT_FALSE(loaded[2].has_value());
    EXPECT_EQ(loaded[2].error().message, "Failed to read \"" + dir.file("none.prp") + "\"");
    EXPECT_FALSE(prp::page_file_names(dir.file("none")).has_value());
    // A missing file keeps its errno; a read page its path.
    EXPECT_EQ(loaded[2].error().innermost().system_code, ENOENT);
    EXPECT_EQ(loaded[0]->path(), std::optional<std::string>(dir.file("a.prp")));
}

TEST(PageSet, FindsAFileByItsNameOrItsSimplyFoldedName) {
    const std::vector<std::string> names = {"A_District_LOGIC.prp", "A_District_Logic.prp", "A_District_STRASSE.prp",
                                            "A_District_\u00C4RGER.prp"};
    // An exact match goes before a folded one: the second name is found although the first folds
    // to the same text. Without an exact match, the first name that folds alike is taken. Simple
    // folding maps one character to one, so the sharp s does not match SS.
    EXPECT_EQ(prp::find_file_name(names, "A_District_Logic.prp"), "A_District_Logic.prp");
    EXPECT_EQ(prp::find_file_name(names, "a_district_logic.PRP"), "A_District_LOGIC.prp");
    EXPECT_EQ(prp::find_file_name(names, "A_District_\u00E4rger.prp"), "A_District_\u00C4RGER.prp");
    EXPECT_EQ(prp::find_file_name(names, "A_District_Stra\u00DFe.prp"), std::nullopt);
    EXPECT_EQ(prp::find_file_name({}, "x"), std::nullopt);
}

TEST(PageSet, APageNameWithASeparatorDriveOrNulIsNoFileName) {
    // The last name is given with its length, since a view made from the bare literal would end at
    // the NUL.
    for (const std::string_view name :
         {std::string_view("/../x"), std::string_view("a\\b"), std::string_view("C:x"), std::string_view("a\0b", 3)}) {
        const std::optional<Error> problem = prp::page_name_problem(name);
        ASSERT_TRUE(problem.has_value()) << name;
        EXPECT_EQ(problem->message, text::path_form(name) + " is not a file name");
    }
    EXPECT_EQ(prp::page_name_problem("..").has_value(), false);
    EXPECT_EQ(prp::page_name_problem("Stra\u00DFe .x").has_value(), false);
}

}  // namespace
}  // namespace tessaly::testing
