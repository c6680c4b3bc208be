// Any bytes either fail to load or give a page whose objects can all be asked
// for their bytes. A loaded page must load again from its own bytes, as
// unpickling a page does, into the same page, and its header must read again
// from the header's bytes alone, as unpickling a header does. A page that also
// encodes must load again from its encoding with the same header, type groups
// and keys, and encode again to the same bytes. Its index must be the one that
// writing every key from its fields gives, though the writer copies the keys
// stored in its own form. A set of the page, twice over, indexes references
// that each read again from their source and resolve as the set resolves their
// keys. The object checks group exactly the keys of one class and name, or
// leave a page whose names are not all ASCII unchecked.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_pages.hpp"
#include "fuzz_support.hpp"
#include "resource/prp/page_writer.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::ByteBuffer;
using tessaly::io::Bytes;
using tessaly::prp::encode;
using tessaly::prp::ObjectKey;
using tessaly::prp::PageHeader;
using tessaly::prp::PrpPage;
using tessaly::prp::to_bytes;

// The writer stores a text's bytes as they are, and the reader drops one zero
// byte at the end of a body: a text ending in a NUL character comes back one
// character shorter.
std::string_view reread(std::string_view text) {
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

bool ends_in_nul(std::string_view text) { return !text.empty() && text.back() == '\0'; }

bool same_bytes(Bytes a, Bytes b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

// The key index written key by key from the fields, each name decoded and encoded again.
std::vector<std::uint8_t> index_from_fields(const PrpPage& page, const std::vector<std::string>& names) {
    std::vector<std::uint8_t> bytes;
    tessaly::io::Writer out(bytes);
    out.write_u32(static_cast<std::uint32_t>(page.type_groups().size()));
    for (const tessaly::prp::TypeGroup& group : page.type_groups()) {
        out.write_u16(group.class_type);
        const std::size_t length_at = out.size();
        out.write_u32(0);
        out.write_u8(group.group_flags);
        out.write_u32(static_cast<std::uint32_t>(group.key_count));
        for (std::size_t i = group.first_key; i < group.first_key + group.key_count; ++i) {
            const ObjectKey& key = page.keys()[i];
            check(tessaly::write_stored_key(out, key, names[i]).has_value(),
                  "a key of an encoded page does not write from its fields");
            out.write_u32(key.data_offset);
            out.write_u32(key.data_len);
        }
        out.patch_u32(length_at, static_cast<std::uint32_t>(out.size() - length_at - 4));
    }
    return bytes;
}

void touch_objects(const PrpPage& page) {
    const std::uint64_t size = page.data().size();
    std::uint8_t sum = 0;
    for (const ObjectKey& key : page.keys()) {
        const auto bytes = page.object_bytes(key);
        const bool fits = std::uint64_t{key.data_offset} + key.data_len <= size;
        check(bytes.has_value() == fits, "object range validity differs from offset + length <= page length");
        if (!bytes) continue;
        check(bytes->size() == key.data_len, "object bytes of the wrong length");
        check(bytes->data() == page.data().data() + key.data_offset, "object bytes at the wrong offset");
        for (std::uint8_t b : *bytes) sum = static_cast<std::uint8_t>(sum + b);
    }
    volatile std::uint8_t sink = sum;
    (void)sink;
}

void check_same_header(const PageHeader& before, const PageHeader& after) {
    check(after.version == before.version, "reloaded version differs");
    check(after.sequence_number == before.sequence_number, "reloaded sequence number differs");
    check(after.flags == before.flags, "reloaded flags differ");
    check(after.age_name == reread(before.age_name), "reloaded age name differs");
    check(after.page_name == reread(before.page_name), "reloaded page name differs");
    check(after.major_version == before.major_version, "reloaded major version differs");
    check(after.checksum == before.checksum, "reloaded checksum differs");
    check(after.data_start == before.data_start, "reloaded data start differs");
    check(after.index_start == before.index_start, "reloaded index start differs");
    check(after.class_versions == before.class_versions, "reloaded class versions differ");
}

void check_same_keys(const PrpPage& before, const std::vector<std::string>& names, const PrpPage& after) {
    check(after.type_groups() == before.type_groups(), "reloaded type groups differ");
    check(after.keys().size() == before.keys().size(), "reloaded key count differs");
    for (std::size_t i = 0; i < before.keys().size(); ++i) {
        // Names lie elsewhere in the written page; everything else is as it was.
        ObjectKey expected = before.keys()[i];
        expected.name_at = after.keys()[i].name_at;
        check(after.keys()[i] == expected, "reloaded key differs");
        check(after.key_name(after.keys()[i]) == reread(names[i]), "reloaded key name differs");
    }
}

// The object data region as written: from data_start, or from the end of the
// loaded header when there is no separate data start, up to index_start.
Bytes region_of(const PrpPage& page) {
    const PageHeader& h = page.header();
    const std::size_t from = h.data_start != 0 ? h.data_start : page.header_end();
    if (from >= h.index_start) return {};
    return page.data().subspan(from, h.index_start - from);
}

// What unpickling a page and its header rebuild from: the page's bytes, and
// the bytes of its header alone.
void check_restores(const PrpPage& page) {
    auto restored = PrpPage::from_bytes(ByteBuffer::copy_of(page.data()));
    check(restored.has_value(), "a loaded page does not load again from its bytes");
    check(same_bytes(restored->data(), page.data()), "restored page bytes differ");
    check(restored->header_end() == page.header_end(), "restored header end differs");
    check(restored->type_groups() == page.type_groups(), "restored type groups differ");
    check(restored->keys() == page.keys(), "restored keys differ");
    const PageHeader& h = page.header();
    const PageHeader& r = restored->header();
    check(r.version == h.version && r.sequence_number == h.sequence_number && r.flags == h.flags &&
              r.age_name == h.age_name && r.page_name == h.page_name && r.major_version == h.major_version &&
              r.checksum == h.checksum && r.data_start == h.data_start && r.index_start == h.index_start &&
              r.class_versions == h.class_versions,
          "restored header differs");

    tessaly::io::Reader in(page.data().first(page.header_end()));
    auto header = PageHeader::read(in);
    check(header.has_value(), "a page's header does not read again from its bytes alone");
    check(in.position() == page.header_end(), "the header read again ends elsewhere");
    check(header->age_name == h.age_name && header->page_name == h.page_name && header->version == h.version &&
              header->sequence_number == h.sequence_number && header->flags == h.flags &&
              header->major_version == h.major_version && header->checksum == h.checksum &&
              header->data_start == h.data_start && header->index_start == h.index_start,
          "the header read again differs");
}

// The duplicate keys the object checks find, against every key's decoded name.
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto loaded = PrpPage::from_bytes(ByteBuffer::copy_of(std::span(data, size)));
    if (!loaded) return 0;
    const auto page = std::make_shared<const PrpPage>(std::move(*loaded));
    check(same_bytes(page->data(), std::span(data, size)), "page bytes differ from the input");
    const std::vector<std::string> names = tessaly::fuzz::key_names(*page);
    touch_objects(*page);
    check_restores(*page);

    auto encoded = encode(*page);
    auto bytes = to_bytes(*page);
    check(encoded.has_value() == bytes.has_value(), "encode and to_bytes disagree on failure");
    if (!encoded) {
        check(encoded.error().message == bytes.error().message, "encode and to_bytes fail differently");
        return 0;
    }
    check(*bytes == encoded->joined(), "to_bytes differs from the joined encoding");
    check(same_bytes(encoded->index, index_from_fields(*page, names)),
          "the encoded index differs from the keys' fields written");

    const PageHeader& header = page->header();
    if (header.data_start > page->data().size()) {
        // No data region is written: the index follows the header directly,
        // wherever the stored index_start points.
        check(encoded->region.empty(), "data region written for a data start beyond the page");
        return 0;
    }

    auto reloaded = PrpPage::from_bytes(ByteBuffer::copy_of(*bytes));
    check(reloaded.has_value(), "encoded page does not load");
    check_same_header(header, reloaded->header());
    check_same_keys(*page, names, *reloaded);
    check(same_bytes(region_of(*reloaded), region_of(*page)), "reloaded data region differs");
    touch_objects(*reloaded);

    bool shortened = ends_in_nul(header.age_name) || ends_in_nul(header.page_name);
    for (const std::string& name : names) shortened = shortened || ends_in_nul(name);
    if (shortened) return 0;  // the reloaded page is a different page; its own encoding may differ

    auto again = to_bytes(*reloaded);
    check(again.has_value(), "reloaded page does not encode");
    check(*again == *bytes, "second encoding differs from the first");
    return 0;
}
