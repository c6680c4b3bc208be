/*
 * Loads pages from built bytes, writes them again and compares the result with bytes that the same
 * builders predict. A PageDef, KeyDef or HeaderDef describes the input field by field; a second
 * description gives the expected output, and for an exact round trip the two are the same. The
 * tests go from pages that come back unchanged, through stored forms that the writer replaces with
 * its own, to names and offsets it refuses, and end with saving to disk. Pages assembled directly
 * from a HeaderDef carry literal offsets, so a change in the header's encoded size has to be
 * carried into those numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "page_builder.hpp"
#include "resource/prp/page_writer.hpp"

namespace {

using tessaly::prp::encode;
using tessaly::prp::PrpPage;
using tessaly::prp::save;
using tessaly::prp::to_bytes;
using namespace tessaly::testing;

// Loads `bytes` and writes the page again.
tessaly::Result<ByteVec> rewrite(const ByteVec& bytes) {
    // A load error and a writer error leave through the same Result, so tests that must tell the
    // two apart call load and to_bytes themselves.
    auto page = load(bytes);
    if (!page) return std::unexpected(page.error());
    // The returned vector owns its bytes, so the page may end with this function. The result of
    // encode points into the page and could not be returned this way.
    return to_bytes(*page);
}

// Between them these keys cover the optional fields: kOne needs none, kTwo needs a load mask
// because 0x21 differs from the default 0xFF, and kThree needs the clone ids because one of them
// is nonzero.
const KeyDef kOne{.name = "one", .class_type = 1, .object_id = 1, .data_offset = 47, .data_len = 2};
const KeyDef kTwo{.name = "two", .class_type = 1, .object_id = 2, .load_mask = 0x21};
const KeyDef kThree{.name = "three", .class_type = 7, .object_id = 3, .clone_id = 1};

PageDef sample_page() {
    // The mix matters more than the values: class types that repeat, a name outside ASCII, an
    // object with no data, and entries with and without the optional key fields, including clone
    // ids where one of the pair is zero.
    PageDef def = well_formed({
        {"Scene", 1, hex("00 01 02 03")},
        {"Texture \u00C9", 4, hex("10 11"), 0x0C},
        {"Clone", 1, hex("20 21 22"), 0xFF, 3, 0x1234},
        {"Empty", 6, {}},
        {"Material", 7, hex("30"), 0x02, 1, 0},
        {"Player", 4, hex("40 41"), 0xFF, 0, 0x99},
    });
    // Set to distinct values so that a writer that drops or resets one of these fields changes the
    // output bytes.
    def.header.checksum = 0xCAFEF00D;
    def.header.flags = 0x0004;
    def.groups[1].flags = 0x80;
    return def;
}

// ---- Round trips ----

TEST(PageWriter, WellFormedPageRoundTripsByteForByte) {
    const PageDef def = sample_page();
    const ByteVec bytes = def.encode();
    auto page = load(bytes);
    ASSERT_TRUE(page) << page.error().message;
    auto out = to_bytes(*page);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, bytes);

    // The pieces: header up to data_start, the stored region, the key index.
    auto encoded = encode(*page);
    ASSERT_TRUE(encoded);
    const std::size_t data_start = def.data_start();
    const std::size_t index_start = data_start + def.region.size();
    EXPECT_EQ(encoded->head, ByteVec(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(data_start)));
    // Compares addresses, not contents: the region is a view into the loaded page's buffer. The
    // page must therefore outlive the encoded result.
    EXPECT_EQ(encoded->region.data(), page->data().data() + data_start);
    EXPECT_EQ(encoded->region.size(), def.region.size());
    EXPECT_EQ(cat({encoded->index}), ByteVec(bytes.begin() + static_cast<std::ptrdiff_t>(index_start), bytes.end()));
    EXPECT_EQ(encoded->index.data(), page->data().data() + index_start);  // stored as written: not written again
    EXPECT_EQ(encoded->size(), bytes.size());
}

TEST(PageWriter, SaveThenLoadRoundTrips) {
    TempDir dir;
    const ByteVec bytes = sample_page().encode();
    auto page = load(bytes);
    ASSERT_TRUE(page);
    const std::string path = dir.file("out.prp");
    // The old file is longer than the page, so a save that did not truncate it would leave 0xAB
    // bytes behind the new contents.
    write_file(path, ByteVec(5000, 0xAB));  // replaced whole
    ASSERT_TRUE(save(*page, path));
    EXPECT_EQ(read_file(path), bytes);
    auto again = PrpPage::from_file(path);
    ASSERT_TRUE(again) << again.error().message;
    auto out = to_bytes(*again);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, bytes);
}

TEST(PageWriter, ZeroGroups) {
    PageDef def;
    def.region = hex("01 02 03");
    const ByteVec bytes = def.encode();
    auto out = rewrite(bytes);
    ASSERT_TRUE(out) << out.error().message;
    // With no groups the index is just its four-byte group count of zero, placed straight after
    // the three region bytes.
    EXPECT_EQ(*out, cat({def.final_header().encode(), hex("01 02 03 00 00 00 00")}));
    EXPECT_EQ(*out, bytes);
}

// Each group holds exactly the keys read from it, so groups sharing a class
// type and keys whose class type names no group come back unchanged.
TEST(PageWriter, GroupsKeepTheKeysReadFromThem) {
    const KeyDef stray{.name = "stray", .class_type = 0x4C, .object_id = 8};
    // Rebuilding groups from class types would fail here. In the first layout it would merge the
    // two groups of type 1, in the second it would move the stray key out of its group, and in the
    // third it could put kTwo in the first group instead of the last.
    const std::vector<std::vector<GroupDef>> layouts = {
        {{.class_type = 1, .keys = {kOne}}, {.class_type = 7, .keys = {kThree}}, {.class_type = 1, .keys = {kTwo}}},
        {{.class_type = 1, .keys = {kOne, stray}}},
        {{.class_type = 1, .keys = {stray}}, {.class_type = 1, .keys = {}}, {.class_type = 1, .keys = {kTwo}}},
    };
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(i);
        PageDef def;
        def.groups = layouts[i];
        const ByteVec bytes = def.encode();
        auto out = rewrite(bytes);
        ASSERT_TRUE(out) << out.error().message;
        EXPECT_EQ(*out, bytes);
    }
}

// ---- Normalisation: what is re-encoded rather than copied ----

struct Normalised {
    const char* name;
    // Encoded to make the input of the case.
    PageDef stored;
    // Encoded to make the expected output. Describing it as a page lets the builder work out the
    // lengths and offsets that change with the normalised field.
    PageDef written;
};

// The region is the same in stored and written pages, so a difference between the two comes from
// the header or the index.
PageDef with_groups(std::vector<GroupDef> groups) {
    PageDef def;
    def.region = hex("AA BB");
    def.groups = std::move(groups);
    return def;
}

PageDef with_age_bytes(ByteVec age) {
    PageDef def = with_groups({{.class_type = 1, .keys = {kOne}}});
    // Overrides the encoded age name only. The text stays "Alpha" as in the builder's default
    // header, which is why the expected page can be a plain with_groups page.
    def.header.age_bytes = std::move(age);
    return def;
}

std::vector<Normalised> normalised_cases() {
    KeyDef plain_name = kOne;
    // stored_name replaces the bytes of the name while the text stays "one", so the expected page
    // can use kOne itself.
    plain_name.stored_name = Blob().plain("one").bytes();
    KeyDef full_contents = kOne;
    full_contents.contents = 0x03;  // stored load mask 0xFF, clone ids 0
    KeyDef reserved = kThree;
    reserved.reserved = 0xABCD;
    // This stored name makes the key fail to read. The reader then gives up the rest of that group
    // but still finds the next one, as the last case below expects.
    const KeyDef bad{.name = "bad", .class_type = 1, .stored_name = hex("FF FF BE")};
    // Complemented bodies that do not encode back to themselves: a stored terminator, which the
    // reader drops, and a byte that is not UTF-8, which reads as a replacement character.
    KeyDef terminated = kTwo;
    // The explicit length of 4 keeps the zero byte; built from a bare literal, the view would stop
    // at "two".
    terminated.stored_name = Blob().safe(std::string_view("two\0", 4)).bytes();
    KeyDef ill_formed = kTwo;
    ill_formed.stored_name = Blob().safe("tw\xFF").bytes();
    KeyDef replaced = kTwo;
    // The replacement character takes three bytes in UTF-8, so this name grows from 3 bytes to 5
    // and the key after it moves by two.
    replaced.name = "tw\uFFFD";
    PageDef trailing = with_groups({{.class_type = 1, .keys = {kOne}}});
    trailing.trailing = hex("DE AD BE EF");
    // Two cases rest on the stored group length marking where the next group begins. With a key
    // count of 9 over two keys, reading stops at the end of the group, the count is written as 2,
    // and the group of type 7 survives. Surplus bytes in a group are skipped in the same way and
    // not written.
    return {
        {"age name in the plain form", with_age_bytes(Blob().plain("Alpha").bytes()),
         with_groups({{.class_type = 1, .keys = {kOne}}})},
        {"age name in the plain form with marker bits", with_age_bytes(Blob().plain("Alpha", 0xE).bytes()),
         with_groups({{.class_type = 1, .keys = {kOne}}})},
        {"key name in the plain form", with_groups({{.class_type = 1, .keys = {plain_name}}}),
         with_groups({{.class_type = 1, .keys = {kOne}}})},
        {"contents bits that the fields do not need", with_groups({{.class_type = 1, .keys = {full_contents}}}),
         with_groups({{.class_type = 1, .keys = {kOne}}})},
        {"reserved field after the clone id", with_groups({{.class_type = 7, .keys = {reserved}}}),
         with_groups({{.class_type = 7, .keys = {kThree}}})},
        {"key name ending in a stored terminator", with_groups({{.class_type = 1, .keys = {kOne, terminated, kOne}}}),
         with_groups({{.class_type = 1, .keys = {kOne, kTwo, kOne}}})},
        {"key name that is not UTF-8", with_groups({{.class_type = 1, .keys = {kOne, ill_formed, kTwo}}}),
         with_groups({{.class_type = 1, .keys = {kOne, replaced, kTwo}}})},
        {"bytes after the key index", trailing, with_groups({{.class_type = 1, .keys = {kOne}}})},
        {"group length with surplus bytes", with_groups({{.class_type = 1, .keys = {kOne}, .tail = hex("00 00")}}),
         with_groups({{.class_type = 1, .keys = {kOne}}})},
        {"key count larger than the group holds",
         with_groups({{.class_type = 1, .keys = {kOne, kTwo}, .key_count = 9}, {.class_type = 7, .keys = {kThree}}}),
         with_groups({{.class_type = 1, .keys = {kOne, kTwo}}, {.class_type = 7, .keys = {kThree}}})},
        {"a key that failed and the keys after it",
         with_groups({{.class_type = 1, .keys = {kOne, bad, kTwo}}, {.class_type = 7, .keys = {kThree}}}),
         with_groups({{.class_type = 1, .keys = {kOne}}, {.class_type = 7, .keys = {kThree}}})},
    };
}

TEST(PageWriter, ReencodedFields) {
    for (const Normalised& c : normalised_cases()) {
        SCOPED_TRACE(c.name);
        auto out = rewrite(c.stored.encode());
        ASSERT_TRUE(out) << out.error().message;
        // Comparing whole pages also checks the header offsets and group lengths that follow from
        // a name growing or shrinking.
        EXPECT_EQ(*out, c.written.encode());
    }
}

// The stored index is written out as it is only where writing its keys again gives its
// bytes: of the cases above, those whose index is in the writer's own form.
TEST(PageWriter, StoredIndexOnlyWhereItWritesAgainUnchanged) {
    const std::set<std::string> kept = {"age name in the plain form", "age name in the plain form with marker bits",
                                        "bytes after the key index"};
    for (const Normalised& c : normalised_cases()) {
        SCOPED_TRACE(c.name);
        auto page = load(c.stored.encode());
        ASSERT_TRUE(page);
        const auto stored = page->stored_index();
        // stored_index is empty when the keys would not write back to the same bytes. A changed
        // age name or trailing bytes lie outside the index and do not affect this.
        EXPECT_EQ(stored.has_value(), kept.contains(c.name));
        if (stored) {
            // For the case with trailing bytes this also shows that the stored index ends with its
            // last group and leaves DE AD BE EF out.
            EXPECT_EQ(cat({*stored}), key_index(c.written.groups));
        }
    }
}

TEST(PageWriter, PlainAgeNameKeepsItsLength) {
    const ByteVec stored = with_age_bytes(Blob().plain("Alpha").bytes()).encode();
    auto out = rewrite(stored);
    ASSERT_TRUE(out);
    // Must stop the test on a mismatch, because the loop below indexes the output by the stored
    // size.
    ASSERT_EQ(out->size(), stored.size());
    // Only the word's marker and the five body bytes differ.
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if ((*out)[i] != stored[i]) differing.push_back(i);
    }
    // The age name's word sits at offsets 10 and 11. Byte 10 carries the length, 5 in both forms,
    // so it is unchanged; byte 11 carries the marker, and 12 to 16 are the letters, complemented
    // in the output.
    EXPECT_EQ(differing, (std::vector<std::size_t>{11, 12, 13, 14, 15, 16}));
}

TEST(PageWriter, KeyContentsAndSize) {
    struct Case {
        KeyDef stored;
        // Expected flags, worked out from the values and not from the stored bits: 0x02 when the
        // load mask is not 0xFF, so a mask of 0x00 counts, and 0x01 when either clone id is
        // nonzero. Stored bits 0x03 or 0xFC with default values come back as 0x00.
        std::uint8_t contents;
        // Expected key size in the index. With a four-byte name that is 21 + 2 + 4 = 27, and with
        // both optional parts 27 + 1 + 8 = 36; an empty name still has its word, giving 23.
        std::size_t size;
    };
    // 21 fixed bytes, the name's word and its 4 bytes; +1 for a load mask, +8 for clone ids.
    const Case cases[] = {
        {{.name = "name", .class_type = 1}, 0x00, 27},
        {{.name = "name", .class_type = 1, .contents = 0x03}, 0x00, 27},
        {{.name = "name", .class_type = 1, .contents = 0xFC}, 0x00, 27},
        {{.name = "name", .class_type = 1, .load_mask = 0x00}, 0x02, 28},
        {{.name = "name", .class_type = 1, .clone_id = 1}, 0x01, 35},
        {{.name = "name", .class_type = 1, .clone_player_id = 9}, 0x01, 35},
        {{.name = "name", .class_type = 1, .load_mask = 5, .clone_id = 2, .clone_player_id = 3}, 0x03, 36},
        {{.name = "", .class_type = 1}, 0x00, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << int{c.contents});
        PageDef def;
        def.groups = {{.class_type = 1, .keys = {c.stored}}};
        auto page = load(def.encode());
        ASSERT_TRUE(page);
        auto encoded = encode(*page);
        ASSERT_TRUE(encoded);
        // Group count 4, class type 2, length 4, flags 1, key count 4: the key starts at 15.
        const ByteVec index = cat({encoded->index});
        // Guards the fixed offsets read below as well as checking the size.
        ASSERT_EQ(index.size(), 15 + c.size);
        EXPECT_EQ(index[15], c.contents);
        // The group length counts the flags byte, the four-byte key count and the key, but not the
        // class type or the length field itself. A 27-byte key gives 32. The largest value here is
        // 41, so it fits the lowest of the four little-endian bytes compared below.
        const std::size_t length = 5 + c.size;
        EXPECT_EQ(ByteVec(index.begin() + 6, index.begin() + 10),
                  (ByteVec{static_cast<std::uint8_t>(length), 0, 0, 0}));
    }
}

TEST(PageWriter, GroupWithoutKeysHasLength5) {
    const KeyDef bad{.name = "bad", .class_type = 9, .stored_name = hex("FF FF BE")};
    PageDef def;
    // Four ways to end up without keys: none stored, a key count of 0 in front of key bytes, a
    // single key that fails to read, and surplus bytes alone. Each group is still written, with
    // its class type and flags, as 2 + 4 + 1 + 4 = 11 bytes; the length of 5 covers the flags and
    // the key count.
    def.groups = {{.class_type = 1, .flags = 0x40},
                  {.class_type = 7, .keys = {kThree}, .key_count = 0},
                  {.class_type = 9, .keys = {bad}, .flags = 0x01},
                  {.class_type = 0x4C, .keys = {}, .tail = hex("01 02 03")}};
    auto page = load(def.encode());
    ASSERT_TRUE(page);
    auto encoded = encode(*page);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(cat({encoded->index}), hex("04 00 00 00"
                                         "01 00 05 00 00 00 40 00 00 00 00"
                                         "07 00 05 00 00 00 00 00 00 00 00"
                                         "09 00 05 00 00 00 01 00 00 00 00"
                                         "4C 00 05 00 00 00 00 00 00 00 00"));
}

// ---- Texts the safe string cannot hold ----

// A plain body of n bytes 0xFF reads as n replacement characters, 3n bytes.
ByteVec invalid_body(std::size_t n) { return Blob().plain(std::string(n, '\xFF')).bytes(); }

TEST(PageWriter, KeyNameTooLongAfterDecoding) {
    KeyDef longest = kOne;
    // 1365 replacement characters take 3 * 1365 = 4095 bytes, exactly the most a safe string can
    // hold.
    longest.stored_name = invalid_body(1365);
    PageDef def;
    def.groups = {{.class_type = 1, .keys = {longest}}};
    auto out = rewrite(def.encode());
    ASSERT_TRUE(out) << out.error().message;
    KeyDef rewritten = kOne;
    std::string replacement;
    for (int i = 0; i < 1365; ++i) replacement += "\uFFFD";
    rewritten.name = replacement;
    def.groups = {{.class_type = 1, .keys = {rewritten}}};
    EXPECT_EQ(*out, def.encode());

    KeyDef too_long = kOne;
    // One more stored byte gives 3 * 1366 = 4098 bytes. The stored body itself is well below the
    // limit; it is the decoded text that no longer fits.
    too_long.stored_name = invalid_body(1366);
    def.groups = {{.class_type = 1, .keys = {too_long}}};
    out = rewrite(def.encode());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "Text of 4098 bytes is too long for a safe string (at most 4095)");
    EXPECT_EQ(out.error().cause, nullptr);
}

TEST(PageWriter, HeaderNameTooLongAfterDecoding) {
    PageDef def;
    // The same limit applies to names in the header: 2000 stored bytes decode to 6000.
    def.header.page_bytes = invalid_body(2000);
    auto out = rewrite(def.encode());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "Text of 6000 bytes is too long for a safe string (at most 4095)");
}

// ---- Offsets that do not fit the re-encoded page ----

struct Refusal {
    const char* name;
    // The stored page. It has to load without error, since the refusal is expected from the
    // writer.
    ByteVec bytes;
    // The exact error text, including the offsets worked out for the case.
    std::string message;
};

std::vector<Refusal> refusals() {
    // The header fields for "Alpha" and "Beta" take 37 bytes, 39 with an empty class version list.
    const ByteVec empty_index = hex("00 00 00 00");
    std::vector<Refusal> out;
    {
        // "A" and one invalid byte: the name grows by 2 bytes.
        PageDef def = with_groups({});
        def.header.age_bytes = Blob().plain("A\xFF").bytes();
        // The region starts right where the stored header ends, so there is no padding to absorb
        // the two extra bytes.
        const std::size_t data_start = def.data_start();
        out.push_back({"lossy age name lengthens the header", def.encode(),
                       "Page header re-encodes to " + std::to_string(data_start + 2) + " bytes, past its data start " +
                           std::to_string(data_start)});
    }
    {
        // The header takes 39 bytes and the index follows it at 39. Data start 10 would put the
        // region on top of the header fields.
        const HeaderDef h{.data_start = 10, .index_start = 39};
        out.push_back({"data start inside the header", cat({h.encode(), empty_index}),
                       "Page header re-encodes to 39 bytes, past its data start 10"});
    }
    {
        // The page is 39 + 4 + 4 = 47 bytes, so data start 43 lies within it, but a region from 43
        // to 39 would have a negative length.
        const HeaderDef h{.data_start = 43, .index_start = 39};
        out.push_back({"data start past index start", cat({h.encode(), empty_index, hex("AA BB CC DD")}),
                       "Page data start 43 lies past its index start 39"});
    }
    {
        // data_start equal to the page length still lies within the page.
        const HeaderDef h{.data_start = 43, .index_start = 39};
        out.push_back({"data start at the page end past index start", cat({h.encode(), empty_index}),
                       "Page data start 43 lies past its index start 39"});
    }
    {
        // With data start 0 the header has no class version list, so it takes 37 bytes with
        // "Alpha" and 34 with this two-byte name. The name decodes to four bytes, giving 36. There
        // is no data start to pad up to, so a change of size in either direction would move the
        // objects and is refused.
        const HeaderDef h{.data_start = 0, .index_start = 34, .age_bytes = Blob().plain("A\xFF").bytes()};
        out.push_back({"data start 0, header grows", cat({h.encode(), empty_index}),
                       "Page header re-encodes to 36 bytes, not the 34 bytes its objects follow"});
    }
    {
        // One trailing zero is dropped from the stored name.
        const HeaderDef h{.data_start = 0,
                          .index_start = 37,
                          .age_bytes = Blob().plain(std::string_view("Alph\0", 5)).bytes()};
        out.push_back({"data start 0, header shrinks", cat({h.encode(), empty_index}),
                       "Page header re-encodes to 36 bytes, not the 37 bytes its objects follow"});
    }
    {
        // The index is read from the stored age name's body, four zero bytes;
        // the rewritten name is complemented, so that offset no longer holds it.
        const HeaderDef h{.data_start = 0,
                          .index_start = 12,
                          .age_bytes = Blob().plain(std::string_view("\0\0\0\0A", 5)).bytes()};
        // The final "A" keeps the zeros from counting as a terminator, so the name keeps its 5
        // bytes and the header its 37. The size check therefore passes and the index start is what
        // gets refused.
        out.push_back({"data start 0, index start inside the header", h.encode(),
                       "Page index start 12 lies inside its header of 37 bytes"});
    }
    return out;
}

TEST(PageWriter, RefusesOffsetsThatNoLongerFit) {
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        auto page = load(c.bytes);
        // The reader accepts these offsets; a failure here means the case no longer reaches the
        // writer.
        ASSERT_TRUE(page) << page.error().message;
        auto out = to_bytes(*page);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message, c.message);
        EXPECT_EQ(out.error().cause, nullptr);
    }
}

TEST(PageWriter, ShorterHeaderIsPaddedToDataStart) {
    // The stored age name ends in a zero byte, which the text drops: the new
    // header is one byte shorter and a zero fills the gap. Stored padding
    // between the header and data_start is written as zeros as well.
    HeaderDef stored{.data_start = 46,
                     .index_start = 49,
                     .class_versions = {{3, 1}},
                     .age_bytes = Blob().plain(std::string_view("Alph\0", 5)).bytes()};
    const ByteVec index = key_index({{.class_type = 1, .keys = {kOne}}});
    const ByteVec region = hex("AA BB CC");
    const ByteVec bytes = cat({stored.encode(), hex("77 77 77"), region, index});
    // 39 bytes plus 4 for the one class version entry. Three padding bytes then reach data start
    // 46, and three region bytes reach index start 49.
    ASSERT_EQ(stored.encode().size(), 43u);
    HeaderDef written = stored;
    // The override has to be cleared, or the stored bytes would be encoded again in place of the
    // new text.
    written.age_bytes.reset();
    written.age = "Alph";
    auto out = rewrite(bytes);
    ASSERT_TRUE(out) << out.error().message;
    // The new header takes 42 bytes, so four zeros bring it to 46 and both stored offsets stay
    // valid.
    EXPECT_EQ(*out, cat({written.encode(), hex("00 00 00 00"), region, index}));
}

TEST(PageWriter, DataStartZeroKeepsTheBytesAfterTheHeader) {
    // The objects follow the header directly here: 37 header bytes and 3 region bytes put the
    // index at 40. The header keeps its size, so the page can be written where the cases with a
    // changed age name are refused.
    const HeaderDef h{.data_start = 0, .index_start = 40};
    const ByteVec bytes = cat({h.encode(), hex("AA BB CC"), key_index({{.class_type = 1, .keys = {kOne}}})});
    ASSERT_EQ(h.encode().size(), 37u);
    auto out = rewrite(bytes);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, bytes);
}

TEST(PageWriter, DataStartBeyondThePageWritesNoRegion) {
    const ByteVec index = key_index({{.class_type = 1, .keys = {kOne}}});
    auto page_bytes = [&](std::uint32_t data_start) {
        const HeaderDef h{.data_start = data_start, .index_start = 42};
        return cat({h.encode(), hex("AA BB C0"), index});
    };
    // Measured with a nonzero data start because 0 would drop the class version list and shorten
    // the header. Other nonzero values do not change the length.
    const auto length = static_cast<std::uint32_t>(page_bytes(1).size());
    // One past the length is the smallest value that counts as beyond the page, since a data start
    // equal to the length still lies within it. The second value is close to the 32-bit limit,
    // where adding to it could wrap around.
    for (std::uint32_t data_start : {length + 1, 0xFFFF0000u}) {
        SCOPED_TRACE(data_start);
        const HeaderDef h{.data_start = data_start, .index_start = 42};
        ASSERT_EQ(h.encode().size(), 39u);
        auto out = rewrite(page_bytes(data_start));
        ASSERT_TRUE(out) << out.error().message;
        EXPECT_EQ(*out, cat({h.encode(), index}));
    }
}

// ---- Saving ----

TEST(PageWriter, SaveIntoMissingDirectory) {
    TempDir dir;
    auto page = load(sample_page().encode());
    ASSERT_TRUE(page);
    const std::string path = dir.path() + "/missing/out.prp";
    auto saved = save(*page, path);
    ASSERT_FALSE(saved);
    // The outer error names the file, and the operating system's reason sits in its cause. The
    // text expected there is the POSIX wording for error 2, ENOENT.
    EXPECT_EQ(saved.error().message, "Failed to write \"" + path + "\"");
    ASSERT_NE(saved.error().cause, nullptr);
    EXPECT_EQ(saved.error().cause->message, "No such file or directory (os error 2)");
}

TEST(PageWriter, SaveReportsEncodingErrorsUnwrapped) {
    TempDir dir;
    const HeaderDef h{.data_start = 43, .index_start = 39};
    auto page = load(cat({h.encode(), hex("00 00 00 00 AA BB CC DD")}));
    ASSERT_TRUE(page);
    const std::string path = dir.file("out.prp");
    auto saved = save(*page, path);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Page data start 43 lies past its index start 39");
    EXPECT_EQ(saved.error().cause, nullptr);
    // Encoding has to finish before the file is opened. Otherwise a page that cannot be written
    // would leave an empty file behind, or wipe one that was already there.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
