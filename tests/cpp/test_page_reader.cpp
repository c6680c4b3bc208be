/*
 * Builds .prp pages byte by byte with the definitions of page_builder.hpp and checks what the
 * reader makes of them. Reading goes in order: the header with its version check, a seek to
 * index_start, then groups of keys, after which object_bytes hands out ranges of the kept page
 * data. Errors depend on the stage: a header failure is wrapped in an error that carries the
 * cause, while a key index failure comes out bare. Damage inside a group costs keys of that group,
 * but a group header that can't be read fails the page.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/safe_string.hpp"
#include "page_builder.hpp"
#include "resource/prp/prp_page.hpp"

namespace {

using tessaly::io::Reader;
using tessaly::prp::ObjectKey;
using tessaly::prp::PageHeader;
using tessaly::prp::PrpPage;
using tessaly::prp::TypeGroup;
using namespace tessaly::testing;

// The message of a read past the end. Header tests find it as the cause of a wrapping error, key
// index tests as the error itself.
constexpr const char* kEndOfData = "failed to fill whole buffer";

// Turns definitions into the form loaded_keys gives for a page, so that both lists compare in
// index order.
std::vector<LoadedKey> keys_of(const std::vector<KeyDef>& defs) {
    std::vector<LoadedKey> out;
    for (const KeyDef& s : defs) out.push_back(s.key());
    return out;
}

// Keys of the index tests; each is told apart by its name and id.
const KeyDef kOne{
    .name = "one", .class_type = 1, .object_id = 1, .location_sequence = 0x10021, .data_offset = 40, .data_len = 4};
// An empty object: its offset 44 is where the data of kOne ends (40 + 4), and its length is 0. The
// load mask is one of the optional key fields.
const KeyDef kTwo{.name = "two",
                  .class_type = 1,
                  .object_id = 2,
                  .location_sequence = 0x10021,
                  .load_mask = 0x0C,
                  .data_offset = 44,
                  .data_len = 0};
// Starts at 44 too, since kTwo takes no bytes, and ends at 53, where kFour starts. It carries the
// clone fields.
const KeyDef kThree{.name = "three",
                    .class_type = 7,
                    .object_id = 3,
                    .clone_id = 5,
                    .clone_player_id = 77,
                    .data_offset = 44,
                    .data_len = 9};
const KeyDef kFour{
    .name = "four", .class_type = 7, .object_id = 4, .location_flags = 0x0004, .data_offset = 53, .data_len = 1};

// ---- Header ----

TEST(PageReader, ReadsHeaderFields) {
    // The pair {1, 5} is listed twice on purpose: the versions are kept as a list in stored order,
    // with duplicates, and not as a map by class.
    const HeaderDef def{.age = "Teledahn",
                        .page = "Textures",
                        .sequence_number = 0x12345678,
                        .flags = 0x0104,
                        .major_version = 0x46,
                        .checksum = 0xDEADBEEF,
                        .data_start = 0x40,
                        .index_start = 0x1234,
                        .class_versions = {{1, 5}, {0x4C, 9}, {1, 5}}};
    // Two bytes that don't belong to the header follow it, so the position check at the end shows
    // that the reader stops exactly behind the last class version.
    const ByteVec bytes = cat({def.encode(), hex("77 77")});
    Reader in(bytes);
    auto header = PageHeader::read(in);
    ASSERT_TRUE(header) << header.error().message;
    EXPECT_EQ(header->version, 6u);
    EXPECT_EQ(header->sequence_number, 0x12345678u);
    EXPECT_EQ(header->flags, 0x0104);
    EXPECT_EQ(header->age_name, "Teledahn");
    EXPECT_EQ(header->page_name, "Textures");
    EXPECT_EQ(header->major_version, 0x46);
    EXPECT_EQ(header->checksum, 0xDEADBEEFu);
    EXPECT_EQ(header->data_start, 0x40u);
    EXPECT_EQ(header->index_start, 0x1234u);
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> versions{{1, 5}, {0x4C, 9}, {1, 5}};
    EXPECT_EQ(header->class_versions, versions);
    EXPECT_EQ(in.position(), bytes.size() - 2);
}

TEST(PageReader, DataStartZeroReadsNoClassVersions) {
    // What follows index_start would read as a class version list of one pair.
    const HeaderDef def{.age = "A", .page = "B", .data_start = 0, .index_start = 99};
    // Read as a class version list, these bytes would be the count 1 and the pair {5, 7}. They
    // must stay unread, which leaves the position six bytes before the end.
    const ByteVec bytes = cat({def.encode(), hex("01 00 05 00 07 00")});
    Reader in(bytes);
    auto header = PageHeader::read(in);
    ASSERT_TRUE(header) << header.error().message;
    EXPECT_EQ(header->data_start, 0u);
    EXPECT_EQ(header->index_start, 99u);
    EXPECT_TRUE(header->class_versions.empty());
    EXPECT_EQ(in.position(), bytes.size() - 6);
}

TEST(PageReader, DataStartZeroStillReadsTheKeyIndex) {
    HeaderDef def{.data_start = 0};
    // The header is encoded once to learn its size. Setting index_start afterwards doesn't change
    // that size, as the field has a fixed width, so the index lies right behind the three filler
    // bytes.
    def.index_start = static_cast<std::uint32_t>(def.encode().size() + 3);
    const ByteVec bytes = cat({def.encode(), hex("AA BB CC"), key_index({{.class_type = 1, .keys = {kOne}}})});
    auto page = load(bytes);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_TRUE(page->header().class_versions.empty());
    // header_end is where the header's own bytes stop, three bytes before index_start here.
    EXPECT_EQ(page->header_end(), def.encode().size());
    EXPECT_EQ(loaded_keys(*page), keys_of({kOne}));
}

TEST(PageReader, RefusesOtherVersions) {
    struct Case {
        std::uint32_t version;
        const char* cause;
    };
    // The version is printed as an unsigned number, so 0xFFFFFFFF shows as 4294967295 and not as
    // -1. Versions below and above 6 are refused alike.
    const Case cases[] = {
        {7, "Unsupported .prp version: 7 (expected 6)"},
        {5, "Unsupported .prp version: 5 (expected 6)"},
        {0, "Unsupported .prp version: 0 (expected 6)"},
        {0xFFFFFFFF, "Unsupported .prp version: 4294967295 (expected 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The rest of the page is well formed, which leaves the version as the sole reason for the
        // failure.
        PageDef def = well_formed({{"obj", 1, hex("01 02")}});
        def.header.version = c.version;
        auto page = load(def.encode());
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().message, "Failed to parse PRP header from bytes");
        // Stops the test before the next lines dereference a missing cause.
        ASSERT_NE(page.error().cause, nullptr);
        EXPECT_EQ(page.error().cause->message, c.cause);
        EXPECT_EQ(page.error().cause->cause, nullptr);
        // The wrapping error keeps the offset of the read that failed: the version's.
        EXPECT_EQ(page.error().offset, 0u);
        EXPECT_EQ(page.error().cause->offset, 0u);
    }
}

TEST(PageReader, HeaderCutShortFailsInTheHeader) {
    // Version 4, sequence 4, flags 2, "Alpha" 7, "Beta" 6, major 2, checksum,
    // data_start and index_start 4 each: 37 bytes, then the count and two pairs.
    const HeaderDef def{.data_start = 47, .index_start = 47, .class_versions = {{1, 5}, {7, 2}}};
    const ByteVec full = def.encode();
    ASSERT_EQ(full.size(), 47u);
    // The cuts fall on and between field boundaries: 0 and 3 in the version, 4 right after it, 12
    // in the age name (bytes 10 to 16), 36 in the last byte of index_start, 37 before the count
    // and 38 inside it, 41 in the first pair, 43 between the pairs and 46 in the last byte.
    for (std::size_t cut : {0u, 3u, 4u, 12u, 36u, 37u, 38u, 41u, 43u, 46u}) {
        SCOPED_TRACE(cut);
        auto page = load(std::span(full).first(cut));
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().message, "Failed to parse PRP header from bytes");
        ASSERT_NE(page.error().cause, nullptr);
        EXPECT_EQ(page.error().cause->message, kEndOfData);
        EXPECT_TRUE(page.error().offset.has_value());
    }
}

// ---- Key index ----

struct IndexCase {
    const char* name;
    std::vector<GroupDef> groups;
    // The stored number of groups, when it should differ from what the builder would write for the
    // list above.
    std::optional<std::uint32_t> group_count;
    // Raw bytes placed after the last group.
    ByteVec trailing;
    std::vector<KeyDef> keys;
    // The expected entries read as class type, flags, position of the group's first key in the
    // page's key list, and number of keys actually read from it.
    std::vector<TypeGroup> type_groups;
};

// The expected key counts are those of keys read, not those stored. In the row with key count 5
// the group holds two keys, so reading stops at its end: the first entry says 2 and the next group
// starts at key 2. Where the second key fails, one key remains and the next group starts at key 1.
// A group with no keys still gets an entry, whose start equals that of the group after it.
const IndexCase kIndexCases[] = {
    {"no groups", {}, {}, {}, {}, {}},
    {"key count 0",
     {{.class_type = 1, .flags = 0x11}, {.class_type = 7, .keys = {kThree}}},
     {},
     {},
     {kThree},
     {{1, 0x11, 0, 0}, {7, 0, 0, 1}}},
    {"key count 0 over stored keys: the group end is where reading goes on",
     {{.class_type = 1, .keys = {kOne, kTwo}, .key_count = 0}, {.class_type = 7, .keys = {kThree}}},
     {},
     {},
     {kThree},
     {{1, 0, 0, 0}, {7, 0, 0, 1}}},
    {"key count larger than the group holds",
     {{.class_type = 1, .keys = {kOne, kTwo}, .key_count = 5}, {.class_type = 7, .keys = {kThree}}},
     {},
     {},
     {kOne, kTwo, kThree},
     {{1, 0, 0, 2}, {7, 0, 2, 1}}},
    {"group length with surplus bytes",
     {{.class_type = 1, .keys = {kOne}, .tail = hex("EE EE EE")}, {.class_type = 7, .keys = {kThree}}},
     {},
     {},
     {kOne, kThree},
     {{1, 0, 0, 1}, {7, 0, 1, 1}}},
    // The group ends at the data offset of its second key: that key is still
    // read whole, and the next group header is read from its last 8 bytes
    // (class 0x0063, length 0, flags 0) and the 3 trailing bytes (key count 0).
    {"group length ending inside its second key",
     {{.class_type = 1,
       .keys = {kOne, {.name = "short", .class_type = 1, .object_id = 9, .data_offset = 0x63, .data_len = 0}},
       .length_delta = -8}},
     2,
     hex("00 00 00"),
     {kOne, {.name = "short", .class_type = 1, .object_id = 9, .data_offset = 0x63, .data_len = 0}},
     {{1, 0, 0, 2}, {0x63, 0, 2, 0}}},
    {"keys of different groups sharing a class type",
     {{.class_type = 1, .keys = {kOne}, .flags = 1},
      {.class_type = 7, .keys = {kThree, kFour}, .flags = 2},
      {.class_type = 1, .keys = {kTwo}, .flags = 3}},
     {},
     {},
     {kOne, kThree, kFour, kTwo},
     {{1, 1, 0, 1}, {7, 2, 1, 2}, {1, 3, 3, 1}}},
    {"a key's class type is kept as stored", {{.class_type = 1, .keys = {kThree}}}, {}, {}, {kThree}, {{1, 0, 0, 1}}},
    // The second key's name claims 4095 bytes: it fails, the third key is
    // skipped with it, and the next group is read at the group end.
    {"a key that fails ends only its own group",
     {{.class_type = 1, .keys = {kOne, {.name = "bad", .class_type = 1, .stored_name = hex("FF FF BE")}, kTwo}},
      {.class_type = 7, .keys = {kFour}}},
     {},
     {},
     {kOne, kFour},
     {{1, 0, 0, 1}, {7, 0, 1, 1}}},
    {"bytes after the last group",
     {{.class_type = 1, .keys = {kOne, kTwo}}},
     {},
     hex("DE AD BE EF 01"),
     {kOne, kTwo},
     {{1, 0, 0, 2}}},
};

TEST(PageReader, KeyIndexCases) {
    for (const IndexCase& c : kIndexCases) {
        SCOPED_TRACE(c.name);
        PageDef def;
        def.region = hex("00 11 22 33 44 55 66 77");
        def.groups = c.groups;
        def.group_count = c.group_count;
        def.trailing = c.trailing;
        const ByteVec bytes = def.encode();
        auto page = load(bytes);
        ASSERT_TRUE(page) << page.error().message;
        EXPECT_EQ(loaded_keys(*page), keys_of(c.keys));
        EXPECT_EQ(page->type_groups(), c.type_groups);
        // The page keeps its input whole, including surplus, unread and trailing bytes, because
        // keys refer to data by offsets from the start of the page.
        EXPECT_EQ(page->data().size(), bytes.size());
        EXPECT_TRUE(std::ranges::equal(page->data(), bytes));
    }
}

TEST(PageReader, ContentsBitsSelectOptionalFields) {
    // The values to store, the contents byte that decides which of them are written, and the key
    // that must come back.
    struct Case {
        std::uint8_t contents;
        std::uint8_t load_mask;  // stored only with bit 1
        std::uint16_t clone_id;  // these three stored only with bit 0
        std::uint16_t reserved;
        std::uint32_t clone_player_id;
        LoadedKey expected;
    };
    // Builds the expected key. The fields outside the contents byte's control are the same for
    // every row, and the three parameters are the optional ones. There is none for the reserved
    // word: it takes up space in the page but does not reach the key.
    auto key = [](std::uint8_t mask, std::uint16_t clone, std::uint32_t player) {
        ObjectKey k;
        k.object_id = 0x0A0B0C0D;
        k.data_offset = 0x20;
        k.data_len = 0x30;
        k.location_sequence = 0x10021;
        k.location_flags = 0x0008;
        k.class_type = 0x4C;
        k.load_mask = mask;
        k.clone_id = clone;
        k.clone_player_id = player;
        return LoadedKey{"k", k};
    };
    // A missing load mask reads as 0xFF, missing clone fields as 0. With contents 0x02 the mask
    // 0x33 is taken, but the clone values 4 and 5 aren't stored and the key shows 0 for both. 0xFC
    // has bits 0 and 1 clear, so it acts like 0x00, and 0xFF acts like 0x03.
    const Case cases[] = {
        {0x00, 0x33, 4, 1, 5, key(0xFF, 0, 0)},
        {0x02, 0x33, 4, 1, 5, key(0x33, 0, 0)},
        {0x01, 0x33, 4, 0xABCD, 5, key(0xFF, 4, 5)},
        {0x03, 0x33, 4, 0xABCD, 5, key(0x33, 4, 5)},
        // Stored values equal to the defaults give the same key as no fields.
        {0x03, 0xFF, 0, 0, 0, key(0xFF, 0, 0)},
        // Only bits 0 and 1 count.
        {0xFC, 0x33, 4, 1, 5, key(0xFF, 0, 0)},
        {0xFF, 0x33, 4, 1, 5, key(0x33, 4, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.contents});
        const KeyDef stored{.name = "k",
                            .class_type = 0x4C,
                            .object_id = 0x0A0B0C0D,
                            .location_sequence = 0x10021,
                            .location_flags = 0x0008,
                            .load_mask = c.load_mask,
                            .clone_id = c.clone_id,
                            .clone_player_id = c.clone_player_id,
                            .data_offset = 0x20,
                            .data_len = 0x30,
                            .contents = c.contents,
                            .reserved = c.reserved};
        PageDef def;
        // A second group follows, so each row also shows that the optional fields of the first key
        // don't disturb the keys behind it.
        def.groups = {{.class_type = 0x4C, .keys = {stored}}, {.class_type = 1, .keys = {kOne}}};
        auto page = load(def.encode());
        ASSERT_TRUE(page) << page.error().message;
        ASSERT_EQ(page->keys().size(), 2u);
        EXPECT_EQ(loaded(*page, page->keys()[0]), c.expected);
        EXPECT_EQ(loaded(*page, page->keys()[1]), kOne.key());
    }
}

TEST(PageReader, KeyCutShortInTheLastGroup) {
    PageDef def;
    // The cut hits the last of three keys in the last group, so the two before it must survive.
    def.groups = {{.class_type = 1, .keys = {kOne}}, {.class_type = 7, .keys = {kTwo, kThree, kFour}}};
    ByteVec bytes = def.encode();
    bytes.resize(bytes.size() - 3);  // inside the third key's data length
    auto page = load(bytes);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(loaded_keys(*page), keys_of({kOne, kTwo, kThree}));
    // The second group stores three keys but counts the two that were read whole. A page whose
    // last group is cut short therefore still loads, with fewer keys and no error.
    const std::vector<TypeGroup> groups{{1, 0, 0, 1}, {7, 0, 1, 2}};
    EXPECT_EQ(page->type_groups(), groups);
    EXPECT_EQ(page->data().size(), bytes.size());

    // With another group still to follow, its header lies past the end.
    def.group_count = 3;
    bytes = def.encode();
    bytes.resize(bytes.size() - 3);
    page = load(bytes);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message, kEndOfData);
    EXPECT_EQ(page.error().cause, nullptr);
}

// A failure outside the keys themselves, in the index offset, the group count or a group header,
// refuses the page. The cases share a header that reads without error, so the header stage can't
// be what fails.
TEST(PageReader, KeyIndexHeaderFailuresAreBare) {
    PageDef good;
    good.groups = {{.class_type = 1, .keys = {kOne}}};
    const ByteVec head = good.final_header().encode();
    // Changes the index offset and nothing else. The header keeps its length, so at_end stays
    // right for the headers built here.
    auto with_index_start = [&](std::uint32_t index_start) {
        HeaderDef h = good.final_header();
        h.index_start = index_start;
        return h.encode();
    };
    const std::uint32_t at_end = static_cast<std::uint32_t>(head.size());
    struct Case {
        const char* name;
        ByteVec bytes;
    };
    // The group count takes 4 bytes and a group header 11: class 2, length 4, flags 1, key count
    // 4. The cut header has 9 of its 11 bytes. In the last row the count is 0xFFFFFFFF, one whole
    // header follows with the length 5 for its own flags and key count, and the read of the second
    // header meets the end.
    const Case cases[] = {
        {"index_start equal to the page length", with_index_start(at_end)},
        {"index_start one past the page length", with_index_start(at_end + 1)},
        {"index_start at the largest offset", with_index_start(0xFFFFFFFF)},
        {"group count cut short", cat({head, hex("01 00 00")})},
        {"group header cut short", cat({head, hex("01 00 00 00 01 00 05 00 00 00 00 00 00")})},
        {"more groups than stored", cat({head, hex("FF FF FF FF 01 00 05 00 00 00 00 00 00 00 00")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = load(c.bytes);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().message, kEndOfData);
        // No cause means that the error wasn't wrapped, unlike the header errors, which add their
        // own message on top.
        EXPECT_EQ(page.error().cause, nullptr);
    }
}

TEST(PageReader, ParseKeysSeeksToIndexStart) {
    // Five bytes stand before the index, so offsets in the result must count from the start of the
    // data and not from the start of the index.
    const ByteVec bytes = cat({hex("01 00 00 00 09"), key_index({{.class_type = 7, .keys = {kFour}, .flags = 4}})});
    Reader in(bytes);
    // Leaves the reader neither at the start nor at the index. The parser has to seek to the
    // offset it is given, whatever the position was.
    in.seek(2);
    auto index = tessaly::prp::parse_key_index(in, 5);
    ASSERT_TRUE(index) << index.error().message;
    ASSERT_EQ(index->keys.size(), 1u);
    // The name is stepped over; the key says where it lies: after the group
    // count, the group header and the key's fixed fields.
    EXPECT_EQ(index->keys[0].name_at, 5u + 4 + 11 + 13);
    // The name lies at 5 + 4 + 11 + 13 = 33. Reading it there with a fresh reader shows that
    // name_at points at the start of the stored string, ready for read_safe_string.
    Reader name(bytes);
    name.seek(index->keys[0].name_at);
    EXPECT_EQ(tessaly::io::read_safe_string(name).value(), "four");
    ObjectKey fields = index->keys[0];
    // The key made from the definition doesn't know where its name was stored, so the position is
    // cleared before the two are compared field by field.
    fields.name_at = 0;
    EXPECT_EQ(fields, kFour.key().key);
    const std::vector<TypeGroup> groups{{7, 4, 0, 1}};
    EXPECT_EQ(index->type_groups, groups);
}

// ---- Loading from a file ----

TEST(PageReader, FromFileLoadsTheSamePage) {
    TempDir dir;
    const ByteVec bytes = well_formed({{"a", 1, hex("01 02")}, {"b", 7, hex("03")}}).encode();
    const std::string path = dir.file("page.prp");
    write_file(path, bytes);
    auto page = PrpPage::from_file(path);
    ASSERT_TRUE(page) << page.error().message;
    auto same = load(bytes);
    ASSERT_TRUE(same);
    EXPECT_EQ(loaded_keys(*page), loaded_keys(*same));
    EXPECT_EQ(page->type_groups(), same->type_groups());
    EXPECT_EQ(page->header().age_name, "Alpha");
    EXPECT_EQ(page->header().index_start, same->header().index_start);
    EXPECT_TRUE(std::ranges::equal(page->data(), bytes));
}

TEST(PageReader, FromFileWrapsItsErrors) {
    TempDir dir;
    const std::string bad_version = dir.file("v7.prp");
    // The version is checked before the rest of the header is read, so eight bytes are enough to
    // get the version error and not an end of data error.
    write_file(bad_version, hex("07 00 00 00 00 00 00 00"));
    const std::string short_header = dir.file("short.prp");
    // The version 6 is accepted, then the sequence number finds one byte where it needs four.
    write_file(short_header, hex("06 00 00 00 01"));
    struct Case {
        std::string path;
        std::string message;
        std::string cause;
    };
    // Failing to get the bytes and failing to read the header have different messages, and both
    // name the path. Errors 2 and 21 are the POSIX codes for a missing file and for a directory,
    // which can be opened for reading but not read as a file.
    const Case cases[] = {
        {dir.file("a.prp"), "Failed to read \"" + dir.file("a.prp") + "\"", "No such file or directory (os error 2)"},
        // The path is shown in its escaped form.
        {dir.file("it's\tx.prp"), "Failed to read \"" + dir.path() + "/it\\'s\\tx.prp\"",
         "No such file or directory (os error 2)"},
        {dir.path(), "Failed to read \"" + dir.path() + "\"", "Is a directory (os error 21)"},
        {bad_version, "Failed to parse header of \"" + bad_version + "\"", "Unsupported .prp version: 7 (expected 6)"},
        {short_header, "Failed to parse header of \"" + short_header + "\"", kEndOfData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto page = PrpPage::from_file(c.path);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().message, c.message);
        ASSERT_NE(page.error().cause, nullptr);
        EXPECT_EQ(page.error().cause->message, c.cause);
        EXPECT_EQ(page.error().cause->cause, nullptr);
    }
}

TEST(PageReader, FromFileKeyIndexErrorIsBare) {
    TempDir dir;
    HeaderDef h{.data_start = 40};
    // The index offset equals the file's length: the header reads whole, and the group count then
    // finds no bytes. The error must come out as it does for a page in memory, without the path.
    h.index_start = static_cast<std::uint32_t>(h.encode().size());
    const std::string path = dir.file("noindex.prp");
    write_file(path, h.encode());
    auto page = PrpPage::from_file(path);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message, kEndOfData);
    EXPECT_EQ(page.error().cause, nullptr);
}

// ---- Object bytes ----

TEST(PageReader, ObjectBytesRange) {
    PageDef def;
    def.groups = {{.class_type = 1, .keys = {kOne}}};
    const ByteVec bytes = def.encode();
    auto page = load(bytes);
    ASSERT_TRUE(page);
    const auto n = static_cast<std::uint32_t>(bytes.size());
    struct Case {
        std::uint32_t offset;
        std::uint32_t length;
        bool valid;
    };
    // A range is valid when it ends at or before n, so an empty range at n is allowed while one at
    // n + 1 is not, although it has no bytes either. For offset 1 and length 0xFFFFFFFF a 32-bit
    // sum would wrap to 0 and look valid, so the check has to hold without wrapping.
    const Case cases[] = {
        {0, 0, true},      {0, n, true},      {5, 7, true},           {n - 3, 3, true},  // exactly at the end
        {n, 0, true},      {n - 3, 4, false},  // one past
        {n + 1, 0, false}, {0, n + 1, false}, {1, 0xFFFFFFFF, false}, {0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.length);
        // The key isn't one of the page's own: offset and length alone decide the range.
        ObjectKey key;
        key.data_offset = c.offset;
        key.data_len = c.length;
        auto got = page->object_bytes(key);
        ASSERT_EQ(got.has_value(), c.valid);
        // A refused range has no bytes to look at, so the row ends here.
        if (!c.valid) continue;
        // The result points into the page's own data and is not a copy, so it must not be used
        // after the page is gone.
        EXPECT_EQ(got->data(), page->data().data() + c.offset);
        EXPECT_EQ(got->size(), c.length);
    }
}

}  // namespace
