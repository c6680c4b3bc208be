#pragma once
// The synched-object preamble that precedes the class fields of most objects:
// a flag word and up to two counted string lists.

#include <cstdint>
#include <string>
#include <vector>

#include "core/class_prefix.hpp"
#include "core/uoid.hpp"
#include "io/reader.hpp"
#include "util/compiler.hpp"

namespace tessaly {

struct SynchedObjectData {
    static constexpr std::uint32_t kHasFirstList = 0x10;
    static constexpr std::uint32_t kHasSecondList = 0x40;

    std::uint32_t synch_flags = 0;
    std::vector<std::string> first_strings;  // stored only with kHasFirstList
    std::vector<std::string> second_strings;  // stored only with kHasSecondList

    static Result<SynchedObjectData> read(io::Reader& in);

    friend bool operator==(const SynchedObjectData&, const SynchedObjectData&) = default;
};

// The string lists that `flags` say follow a preamble's flag word, stepped over.
Status skip_synched_lists(io::Reader& in, std::uint32_t flags);
// Steps over exactly the bytes SynchedObjectData::read consumes, keeping nothing
// (inline: most preambles store no list).
TESSALY_INLINE Status skip_synched_object(io::Reader& in) {
    auto flags = in.read_u32();
    if (!flags) return std::unexpected(std::move(flags).error());
    if ((*flags & (SynchedObjectData::kHasFirstList | SynchedObjectData::kHasSecondList)) == 0) return {};
    return skip_synched_lists(in, *flags);
}

// What to do with the class prefix at the start of an object's bytes.
enum class ClassPrefix { Skip, Check };

// The start most objects' bytes share: the class prefix (stepped over, or
// checked for a null object), the self key, then the preamble, stepped over.
Result<std::optional<Uoid>> read_synched_start(io::Reader& in, ClassPrefix prefix);
// The same bytes and checks, keeping only the self key's name, read straight
// into `name` (left empty for a null key), or nothing.
Status read_synched_start_name(io::Reader& in, ClassPrefix prefix, std::string& name);
Status skip_synched_start(io::Reader& in, ClassPrefix prefix);
// The same, keeping where the self key's name is stored (0 for a null key); inline, as the summaries start with it.
TESSALY_INLINE Result<std::uint64_t> skip_synched_start_name_at(io::Reader& in, ClassPrefix prefix) {
    TRY_VOID(prefix == ClassPrefix::Check ? check_class_prefix(in) : skip_class_prefix(in));
    TRY(name_at, skip_key_reference_name_at(in));
    TRY_VOID(skip_synched_object(in));
    return name_at;
}

}  // namespace tessaly
