/*
 * Tests reading page keys across a whole install, resolving references against them, and the file
 * helpers beneath. Pages are built in memory by page_bytes and hall, then either written to a
 * temporary folder and read back as key lists, or parsed by page_of and handed to a PageSet. The
 * expected keys are checked through one shared function, so reading files and taking keys from
 * loaded pages must agree. The set test loads one page but gives it the keys of two, which
 * separates a target held elsewhere from one that is missing. The last three tests cover partial
 * reads, pipes and folder listings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "object_builder.hpp"
#include "page_builder.hpp"
#include "resource/prp/install_keys.hpp"
#include "resource/prp/page_set.hpp"
#include "util/file.hpp"

namespace tessaly::testing {
namespace {

using prp::InstallKeys;
using prp::PageSet;

// The same location the object builder gives a key that names none, so such keys count as lying in
// the yard.
constexpr std::uint32_t kYard = 0x00010021;
constexpr std::uint32_t kHall = 0x00070021;  // a page of another age
constexpr std::uint32_t kFar = 0x00090021;  // no page of the install

// A well-formed page whose header and keys name `location`.
ByteVec page_bytes(std::uint32_t location, const std::vector<ObjDef>& objects) {
    PageDef def = well_formed(objects);
    // Header and keys must carry the same location: the page is found by the one and its objects
    // by the other. Both are set before encode, which fixes the bytes.
    def.header.sequence_number = location;
    for (GroupDef& group : def.groups) {
        for (KeyDef& key : group.keys) key.location_sequence = location;
    }
    return def.encode();
}

PageSet::Page page_of(const ByteVec& bytes) {
    auto page = prp::PrpPage::from_bytes(ByteBuffer::copy_of(bytes));
    EXPECT_TRUE(page.has_value());
    return std::make_shared<const prp::PrpPage>(std::move(*page));
}

KeyRef at(std::uint32_t location, std::string name, std::uint16_t class_type, std::uint32_t id) {
    return KeyRef{.name = std::move(name), .class_type = class_type, .object_id = id, .location_sequence = location};
}

// The hall: two objects, and a key listed in a group of another class (which resolving never finds).
ByteVec hall() {
    PageDef def = well_formed({{"Lamp", 0x0016, ByteVec{0x16, 0}}, {"Gate", 0x0001, ByteVec{0x01, 0}}});
    def.header.sequence_number = kHall;
    // Stray goes into Lamp's group although its own class is 0x0001. The loop below runs after
    // this so that Stray gets the hall's location too, and a failed lookup can only come from its
    // group.
    def.groups[0].keys.push_back(KeyDef{.name = "Stray", .class_type = 0x0001, .object_id = 9});
    for (GroupDef& group : def.groups) {
        for (KeyDef& key : group.keys) key.location_sequence = kHall;
    }
    return def.encode();
}

// Each failing lookup of Gate changes one part of a key that is found: the case of the name, the
// id (3 for 2) or the location. The count of 2 shows that Stray is left out of the total as well
// as out of the lookups.
void expect_hall_keys(const InstallKeys& keys) {
    EXPECT_TRUE(keys.has_page_at(kHall));
    EXPECT_FALSE(keys.has_page_at(kFar));
    EXPECT_TRUE(keys.holds(kHall, 0x0016, 1, "Lamp"));
    EXPECT_TRUE(keys.holds(kHall, 0x0001, 2, "Gate"));
    EXPECT_FALSE(keys.holds(kHall, 0x0001, 2, "gate"));  // names compare exactly
    EXPECT_FALSE(keys.holds(kHall, 0x0001, 3, "Gate"));
    EXPECT_FALSE(keys.holds(kYard, 0x0001, 2, "Gate"));
    EXPECT_FALSE(keys.holds(kHall, 0x0001, 9, "Stray"));  // in the group of another class
    EXPECT_EQ(keys.key_count(), 2u);
}

TEST(InstallKeys, ReadFromTheKeyIndexAloneTheyAreThoseOfTheLoadedPages) {
    TempDir dir;
    write_file(dir.file("hall.prp"), hall());
    // Five bytes are too few for a page, and none.prp is never written. Neither may stop the read
    // or add keys, so the result must equal that of the hall alone.
    write_file(dir.file("broken.prp"), ByteVec{6, 0, 0, 0, 1});
    const InstallKeys read = InstallKeys::read({dir.file("hall.prp"), dir.file("broken.prp"), dir.file("none.prp")});
    expect_hall_keys(read);
    // The page is a temporary that lives to the end of the full expression, so the raw pointer
    // stays valid through both the collecting and the checks.
    expect_hall_keys(InstallKeys::of({page_of(hall()).get()}));
    EXPECT_FALSE(InstallKeys().holds(kHall, 0x0016, 1, "Lamp"));
    EXPECT_FALSE(InstallKeys().has_page_at(kHall));
}

TEST(InstallKeys, AnIndexCutShortKeepsTheKeysRead) {
    TempDir dir;
    ByteVec cut = page_bytes(kHall, {{"Lamp", 0x0016, ByteVec{0x16, 0}}, {"Lamp2", 0x0016, ByteVec{0x16, 0}}});
    // The key index ends the page, so dropping six bytes cuts into the entry of Lamp2, the last
    // key. Lamp's entry lies wholly before the cut and must survive.
    cut.resize(cut.size() - 6);
    write_file(dir.file("cut.prp"), cut);
    const InstallKeys keys = InstallKeys::read({dir.file("cut.prp")});
    EXPECT_TRUE(keys.holds(kHall, 0x0016, 1, "Lamp"));
    EXPECT_FALSE(keys.holds(kHall, 0x0016, 2, "Lamp2"));
}

// A set of one age with the install's keys: a key into another age's page resolves there or dangles,
// one into no page of the install lies outside; the index keeps no reference that resolves elsewhere
// among the dangling ones.
TEST(PageSet, ResolvesIntoTheRestOfItsInstall) {
    const ByteVec hall_page = hall();
    const ByteVec yard_page =
        page_bytes(kYard, {{"Door", 0x0001,
                            SceneObjectFields{.self = at(kYard, "Door", 0x0001, 1),
                                              .modifiers = {at(kHall, "Gate", 0x0001, 2), at(kHall, "Gone", 0x0001, 7),
                                                            at(kFar, "Far", 0x0001, 1), at(kYard, "Door", 0x0001, 1)}}
                                .encode()}});
    auto yard = page_of(yard_page);
    auto hall_set = page_of(hall_page);
    auto install = std::make_shared<const InstallKeys>(InstallKeys::of({yard.get(), hall_set.get()}));
    // Only the yard is loaded; the hall is known to the set by its keys alone.
    const PageSet set({yard}, install);
    EXPECT_EQ(set.resolve_ordinal({kHall, 0x0001, 2, "Gate"}), prp::kElsewhere);
    EXPECT_EQ(set.resolve_ordinal({kHall, 0x0001, 7, "Gone"}), prp::kDangling);
    EXPECT_EQ(set.resolve_ordinal({kFar, 0x0001, 1, "Far"}), prp::kExternal);
    // Ordinals count from 0 while object ids count from 1, so Door with id 1 is object 0.
    EXPECT_EQ(set.resolve_ordinal({kYard, 0x0001, 1, "Door"}), 0u);
    // A key held elsewhere gives no object, since the hall's page is not in the set, yet holds_key
    // accepts it. Callers must not take holds_key as a promise that resolve succeeds.
    EXPECT_FALSE(set.resolve({kHall, 0x0001, 2, "Gate"}).has_value());
    EXPECT_TRUE(set.holds_key({kHall, 0x0001, 2, "Gate"}));
    EXPECT_TRUE(set.holds_key({kYard, 0x0001, 1, "Door"}));
    EXPECT_FALSE(set.holds_key({kHall, 0x0001, 7, "Gone"}));
    EXPECT_FALSE(set.holds_key({kFar, 0x0001, 1, "Far"}));
    const prp::ReferenceIndex& index = set.index();
    ASSERT_EQ(index.references.size(), 4u);
    std::vector<std::uint32_t> targets;
    for (const prp::IndexedReference& r : index.references) targets.push_back(r.target);
    EXPECT_EQ(targets, (std::vector<std::uint32_t>{prp::kElsewhere, prp::kDangling, prp::kExternal, 0}));
    // The lists hold positions in references, not targets: 1 is Gone and 3 is Door. Gate at 0 and
    // Far at 2 appear in neither.
    EXPECT_EQ(index.dangling, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(index.by_target, (std::vector<std::uint32_t>{3}));
    // Without the install's keys the hall lies outside the set.
    const PageSet alone({yard});
    EXPECT_EQ(alone.resolve_ordinal({kHall, 0x0001, 2, "Gate"}), prp::kExternal);
    EXPECT_FALSE(alone.holds_key({kHall, 0x0001, 2, "Gate"}));
}

TEST(File, ReadsPartOfAFile) {
    TempDir dir;
    write_file(dir.file("ten"), ByteVec{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const auto as_vector = [](const ByteBuffer& b) { return ByteVec(b.bytes().begin(), b.bytes().end()); };
    auto middle = file::read_part(dir.file("ten"), 3, 4);
    ASSERT_TRUE(middle.has_value());
    EXPECT_EQ(as_vector(*middle), (ByteVec{3, 4, 5, 6}));
    // The largest size means to the end of the file. Adding it to the offset would wrap (7 plus
    // the maximum is 6), so the length has to be limited by what is left, here 3 bytes.
    auto tail = file::read_part(dir.file("ten"), 7, static_cast<std::size_t>(-1));
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(as_vector(*tail), (ByteVec{7, 8, 9}));
    // An offset equal to the file's size is a valid read of nothing, not an error.
    auto past = file::read_part(dir.file("ten"), 10, 4);
    ASSERT_TRUE(past.has_value());
    EXPECT_EQ(past->size(), 0u);
    write_file(dir.file("empty"), ByteVec{});
    auto empty = file::read_part(dir.file("empty"), 0, 4);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size(), 0u);
    auto missing = file::read_part(dir.file("none"), 0, 4);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().system_code, ENOENT);
}

// A file that is not a regular one, of no size to measure, is read in steps to its end.
TEST(File, ReadsAPipeToItsEnd) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ByteVec sent(150000);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
    // Opening a pipe for writing waits for a reader, and 150000 bytes exceed the usual pipe
    // capacity, so writing on the test's own thread would block for good.
    std::thread writer([&] { write_file(fifo, sent); });
    auto read = file::read_part(fifo, 0, static_cast<std::size_t>(-1));
    // Joined before any assertion that can return early, because destroying a thread that is still
    // joinable ends the program.
    writer.join();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(ByteVec(read->bytes().begin(), read->bytes().end()), sent);
}

TEST(File, ListsFoldersAndAgeFiles) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("Dat"));
    std::filesystem::create_directory(dir.file("sdl"));
    write_file(dir.file("a.AGE"), ByteVec{});
    write_file(dir.file("b.age"), ByteVec{});
    write_file(dir.file("c.age.txt"), ByteVec{});
    std::filesystem::create_directory(dir.file("d.age"));
    auto folders = file::folder_names(dir.path());
    ASSERT_TRUE(folders.has_value());
    // Names come in byte order: upper case sorts first, so Dat precedes d.age. Ignoring case would
    // reverse them, as the dot sorts before the letter a.
    EXPECT_EQ(*folders, (std::vector<std::string>{"Dat", "d.age", "sdl"}));
    auto ages = prp::age_file_names(dir.path());
    ASSERT_TRUE(ages.has_value());
    // The extension matches in either case and must be the last one, which drops c.age.txt. The
    // folder d.age is dropped because it is not a file.
    EXPECT_EQ(*ages, (std::vector<std::string>{"a.AGE", "b.age"}));
}

}  // namespace
}  // namespace tessaly::testing
