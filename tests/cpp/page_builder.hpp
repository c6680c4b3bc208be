#pragma once
// Builds resource pages byte for byte for the page tests: header, safe strings,
// keys and type groups, each with knobs for the malformed variants the reader
// has to cope with.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resource/prp/prp_page.hpp"
#include "util/byte_buffer.hpp"

namespace tessaly::testing {

using ByteVec = std::vector<std::uint8_t>;

// "03 F0 BE" -> {0x03, 0xF0, 0xBE}; spaces are ignored.
inline ByteVec hex(std::string_view text) {
    ByteVec out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::strtoul(std::string(text.substr(i, 2)).c_str(), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::string as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Appends little-endian fields; every method returns *this so fields chain.
class Blob {
public:
    Blob& u8(std::uint8_t v) {
        out_.push_back(v);
        return *this;
    }
    Blob& u16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Blob& u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        return u16(static_cast<std::uint16_t>(v >> 16));
    }
    Blob& raw(std::span<const std::uint8_t> bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Blob& raw(std::string_view bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Blob& fill(std::size_t count, std::uint8_t value) {
        out_.insert(out_.end(), count, value);
        return *this;
    }
    // Safe string in the complemented form, the form the writer produces.
    Blob& safe(std::string_view text) {
        u16(static_cast<std::uint16_t>(0xF000u | text.size()));
        for (char c : text) out_.push_back(static_cast<std::uint8_t>(~static_cast<std::uint8_t>(c)));
        return *this;
    }
    // Safe string in the plain form; `marker` (below 0xF) goes in the top bits of the word.
    Blob& plain(std::string_view body, std::uint16_t marker = 0) {
        u16(static_cast<std::uint16_t>((std::size_t{marker} << 12) | body.size()));
        return raw(body);
    }

    [[nodiscard]] std::size_t size() const { return out_.size(); }
    [[nodiscard]] const ByteVec& bytes() const { return out_; }

private:
    ByteVec out_;
};

inline ByteVec cat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    ByteVec out;
    for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A key as a loaded page yields it, with its name read from the page (its
// name_at left 0, as where a name lies depends on the page): what tests compare.
struct LoadedKey {
    std::string name;
    prp::ObjectKey key;

    friend bool operator==(const LoadedKey&, const LoadedKey&) = default;
};

inline LoadedKey loaded(const prp::PrpPage& page, const prp::ObjectKey& key) {
    prp::ObjectKey k = key;
    k.name_at = 0;
    return {page.key_name(key), k};
}

inline std::vector<LoadedKey> loaded_keys(const prp::PrpPage& page) {
    std::vector<LoadedKey> out;
    for (const prp::ObjectKey& key : page.keys()) out.push_back(loaded(page, key));
    return out;
}

struct KeyDef {
    std::string name;
    std::uint16_t class_type = 0;
    std::uint32_t object_id = 0;
    std::uint32_t location_sequence = 0;
    std::uint16_t location_flags = 0;
    std::uint8_t load_mask = 0xFF;
    std::uint16_t clone_id = 0;
    std::uint32_t clone_player_id = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t data_len = 0;
    std::optional<std::uint8_t> contents{};  // unset: derived from the fields, as the writer does
    std::uint16_t reserved = 0;
    std::optional<ByteVec> stored_name{};  // raw safe string in place of the name's own encoding

    [[nodiscard]] std::uint8_t contents_byte() const {
        if (contents) return *contents;
        return static_cast<std::uint8_t>((load_mask != 0xFF ? 0x02 : 0) |
                                         (clone_id != 0 || clone_player_id != 0 ? 0x01 : 0));
    }

    [[nodiscard]] ByteVec encode() const {
        const std::uint8_t c = contents_byte();
        Blob b;
        b.u8(c).u32(location_sequence).u16(location_flags);
        if (c & 0x02) b.u8(load_mask);
        b.u16(class_type).u32(object_id);
        if (stored_name) {
            b.raw(*stored_name);
        } else {
            b.safe(name);
        }
        if (c & 0x01) b.u16(clone_id).u16(reserved).u32(clone_player_id);
        b.u32(data_offset).u32(data_len);
        return b.bytes();
    }

    // The key the reader yields for this record, with its name.
    [[nodiscard]] LoadedKey key() const {
        const std::uint8_t c = contents_byte();
        prp::ObjectKey k;
        k.object_id = object_id;
        k.data_offset = data_offset;
        k.data_len = data_len;
        k.location_sequence = location_sequence;
        k.clone_player_id = (c & 0x01) ? clone_player_id : 0;
        k.class_type = class_type;
        k.location_flags = location_flags;
        k.clone_id = (c & 0x01) ? clone_id : 0;
        k.load_mask = (c & 0x02) ? load_mask : 0xFF;
        return {name, k};
    }
};

struct GroupDef {
    std::uint16_t class_type = 0;
    std::vector<KeyDef> keys{};
    std::uint8_t flags = 0;
    std::optional<std::uint32_t> key_count{};  // unset: the number of keys
    std::int64_t length_delta = 0;  // added to the exact group length
    ByteVec tail{};  // surplus bytes after the keys, counted in the length

    [[nodiscard]] ByteVec encode() const {
        Blob body;
        body.u8(flags).u32(key_count ? *key_count : static_cast<std::uint32_t>(keys.size()));
        for (const KeyDef& k : keys) body.raw(k.encode());
        body.raw(tail);
        Blob out;
        out.u16(class_type).u32(static_cast<std::uint32_t>(static_cast<std::int64_t>(body.size()) + length_delta));
        return out.raw(body.bytes()).bytes();
    }
};

// The key index; `group_count` overrides the stored number of groups.
inline ByteVec key_index(const std::vector<GroupDef>& groups, std::optional<std::uint32_t> group_count = {}) {
    Blob out;
    out.u32(group_count ? *group_count : static_cast<std::uint32_t>(groups.size()));
    for (const GroupDef& g : groups) out.raw(g.encode());
    return out.bytes();
}

struct HeaderDef {
    std::string age = "Alpha";
    std::string page = "Beta";
    std::uint32_t version = 6;
    std::uint32_t sequence_number = 0x00010021;
    std::uint16_t flags = 0;
    std::uint16_t major_version = 0x46;
    std::uint32_t checksum = 0;
    std::uint32_t data_start = 0;
    std::uint32_t index_start = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> class_versions{};
    std::optional<ByteVec> age_bytes{};  // raw safe strings in place of the names' own encodings
    std::optional<ByteVec> page_bytes{};

    [[nodiscard]] ByteVec encode() const {
        Blob b;
        b.u32(version).u32(sequence_number).u16(flags);
        if (age_bytes) {
            b.raw(*age_bytes);
        } else {
            b.safe(age);
        }
        if (page_bytes) {
            b.raw(*page_bytes);
        } else {
            b.safe(page);
        }
        b.u16(major_version).u32(checksum).u32(data_start).u32(index_start);
        if (data_start != 0) {
            b.u16(static_cast<std::uint16_t>(class_versions.size()));
            for (auto [type, ver] : class_versions) b.u16(type).u16(ver);
        }
        return b.bytes();
    }

    // Length of the encoded header with a class version list (data_start not 0).
    [[nodiscard]] std::size_t length() const {
        HeaderDef h = *this;
        h.data_start = 1;
        return h.encode().size();
    }
};

// A page laid out the usual way: header, object data region, key index, and
// whatever trails it. data_start and index_start always come from the lengths.
struct PageDef {
    HeaderDef header{.class_versions = {{1, 5}, {7, 2}}};
    ByteVec region{};
    std::vector<GroupDef> groups{};
    std::optional<std::uint32_t> group_count{};  // unset: the number of groups
    ByteVec trailing{};

    [[nodiscard]] HeaderDef final_header() const {
        HeaderDef h = header;
        h.data_start = static_cast<std::uint32_t>(h.length());
        h.index_start = static_cast<std::uint32_t>(h.data_start + region.size());
        return h;
    }
    [[nodiscard]] ByteVec encode() const {
        return cat({final_header().encode(), region, key_index(groups, group_count), trailing});
    }
    [[nodiscard]] std::uint32_t data_start() const { return static_cast<std::uint32_t>(header.length()); }
};

// One object of a well-formed page: its key fields and its bytes.
struct ObjDef {
    std::string name;
    std::uint16_t class_type = 0;
    ByteVec data{};
    std::uint8_t load_mask = 0xFF;
    std::uint16_t clone_id = 0;
    std::uint32_t clone_player_id = 0;
};

// A well-formed page: the objects' bytes in order after the header, then one
// type group per class type in order of first appearance. Object ids count from 1.
inline PageDef well_formed(const std::vector<ObjDef>& objects) {
    PageDef def;
    const std::uint32_t data_start = def.data_start();
    for (std::size_t n = 0; n < objects.size(); ++n) {
        const ObjDef& obj = objects[n];
        KeyDef key{.name = obj.name,
                   .class_type = obj.class_type,
                   .object_id = static_cast<std::uint32_t>(n + 1),
                   .location_sequence = 0x00010021,
                   .load_mask = obj.load_mask,
                   .clone_id = obj.clone_id,
                   .clone_player_id = obj.clone_player_id,
                   .data_offset = static_cast<std::uint32_t>(data_start + def.region.size()),
                   .data_len = static_cast<std::uint32_t>(obj.data.size())};
        def.region.insert(def.region.end(), obj.data.begin(), obj.data.end());
        GroupDef* group = nullptr;
        for (GroupDef& g : def.groups) {
            if (g.class_type == obj.class_type) group = &g;
        }
        if (!group) group = &def.groups.emplace_back(GroupDef{.class_type = obj.class_type});
        group->keys.push_back(std::move(key));
    }
    return def;
}

// A fresh directory under /tmp, removed with everything in it at the end of
// the test. /tmp rather than $TMPDIR keeps paths inside expected messages plain.
class TempDir {
public:
    TempDir() {
        std::string pattern = "/tmp/tessaly-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

inline void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline ByteVec read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Result<prp::PrpPage> load(std::span<const std::uint8_t> bytes) {
    return prp::PrpPage::from_bytes(ByteBuffer::copy_of(bytes));
}

}  // namespace tessaly::testing

namespace tessaly::prp {

// Readable failure output for the page records.
inline void PrintTo(const ObjectKey& k, std::ostream* os) {
    *os << "{name at " << k.name_at << ", class " << k.class_type << ", id " << k.object_id << ", loc "
        << k.location_sequence << "/" << k.location_flags << ", mask " << int{k.load_mask} << ", clone " << k.clone_id
        << "/" << k.clone_player_id << ", data " << k.data_offset << "+" << k.data_len << "}";
}

inline void PrintTo(const TypeGroup& g, std::ostream* os) {
    *os << "{class " << g.class_type << ", flags " << int{g.group_flags} << ", keys " << g.first_key << "+"
        << g.key_count << "}";
}

}  // namespace tessaly::prp

namespace tessaly::testing {

inline void PrintTo(const LoadedKey& k, std::ostream* os) {
    *os << "\"" << k.name << "\" ";
    prp::PrintTo(k.key, os);
}

}  // namespace tessaly::testing
