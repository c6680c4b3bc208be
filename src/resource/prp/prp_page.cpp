/*
 * Builds a page from bytes or from a file, and decodes its key names on demand. Both ways in go
 * through build, which reads the header, then the key index at the offset the header gives, and
 * moves the buffer into the page last. The keys hold offsets into that buffer rather than decoded
 * names, so key_name reads a name from it again at each call.
 */
#include "resource/prp/prp_page.hpp"

#include <cstdio>

#include "core/class_index.hpp"
#include "io/safe_string.hpp"
#include "util/file.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tessaly::prp {

namespace {

// A page cut short (a broken download, say) still loads with the keys it
// holds; the warning says what was lost.
void warn_cut_index(const PageHeader& header, const IndexCut& cut, const std::string* path) {
    log::warn("tessaly::resource::prp", [&] {
        // cut.group counts from zero, so the first of three groups prints as "group 1 of 3"; two
        // 20-digit counts still fit the 96 bytes.
        char group[96];
        std::snprintf(group, sizeof group, " cut short in group %zu of %zu (class 0x%04X ", cut.group + 1,
                      cut.group_count, unsigned{cut.class_type});
        return "Key index of page '" + header.age_name + "' / '" + header.page_name + "'" +
               (path ? " in " + text::path_form(*path) : std::string()) + group +
               std::string(ClassIndex::class_name(cut.class_type)) + ") at offset " + std::to_string(cut.offset) +
               ": " + std::to_string(cut.keys_read) + " of " + std::to_string(cut.key_count) + " keys read";
    });
}

}  // namespace

// `path` may be null and serves the messages alone; from_file stores it in the page afterwards.
Result<PrpPage> PrpPage::build(ByteBuffer data, const std::string* path) {
    io::Reader in(data.bytes());
    auto header = PageHeader::read(in);
    if (!header) {
        std::string message = path ? "Failed to parse header of " + text::path_form(*path)
                                   : std::string("Failed to parse PRP header from bytes");
        return std::unexpected(Error::wrap(std::move(message), std::move(header).error()));
    }
    // Taken before parse_key_index gets the same reader; encode later compares it with the new
    // header's size when data_start is 0.
    const auto header_end = static_cast<std::size_t>(in.position());
    TRY(index, parse_key_index(in, header->index_start));
    if (index.cut) warn_cut_index(*header, *index.cut, path);
    return PrpPage(std::move(*header), header_end, std::move(index), std::move(data));
}

Result<PrpPage> PrpPage::from_bytes(ByteBuffer data) { return build(std::move(data), nullptr); }

Result<PrpPage> PrpPage::from_file(const std::string& path) {
    auto data = file::read_all(path);
    if (!data) {
        return std::unexpected(Error::wrap("Failed to read " + text::path_form(path), std::move(data).error()));
    }
    auto page = build(std::move(*data), &path);
    if (page) page->path_ = path;
    return page;
}

// `key` must come from this page, since name_at is an offset into its data.
std::string PrpPage::key_name(const ObjectKey& key) const {
    io::Reader in(data_.bytes());
    in.seek(key.name_at);
    // The index reader stepped over this name, so it reads again.
    return io::read_safe_string(in).value_or(std::string());
}

}  // namespace tessaly::prp
