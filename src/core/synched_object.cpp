#include "core/synched_object.hpp"

#include <algorithm>

#include "core/class_prefix.hpp"
#include "io/safe_string.hpp"

namespace tessaly {

namespace {

// Every stored string takes at least its 2-byte length word.
constexpr std::uint64_t kMinStringBytes = 2;

Result<std::vector<std::string>> read_string_list(io::Reader& in) {
    TRY(count, in.read_u16());
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.remaining() / kMinStringBytes)));
    for (std::uint16_t i = 0; i < count; ++i) {
        TRY(text, io::read_safe_string(in));
        list.push_back(std::move(text));
    }
    return list;
}

Status skip_string_list(io::Reader& in) {
    TRY(count, in.read_u16());
    // The strings that lie wholly within the bytes are stepped over by their
    // lengths alone; the checked reads take the rest, and fail where they do.
    const io::Bytes data = in.buffer();
    std::uint64_t at = in.position();
    std::uint16_t i = 0;
    for (; i < count && at + 2 <= data.size(); ++i) {
        const std::uint64_t end = at + 2 + ((data[at] | (std::uint64_t{data[at + 1]} << 8)) & 0x0FFFu);
        if (end > data.size()) break;
        at = end;
    }
    in.seek(at);
    for (; i < count; ++i) TRY_VOID(io::skip_safe_string(in));
    return {};
}

}  // namespace

Result<SynchedObjectData> SynchedObjectData::read(io::Reader& in) {
    SynchedObjectData data;
    TRY(flags, in.read_u32());
    data.synch_flags = flags;
    if (flags & kHasFirstList) {
        TRY(first, read_string_list(in));
        data.first_strings = std::move(first);
    }
    if (flags & kHasSecondList) {
        TRY(second, read_string_list(in));
        data.second_strings = std::move(second);
    }
    return data;
}

// Must stay in step with read(): one stored preamble has one layout, whichever
// of the two a decoder uses.
Status skip_synched_lists(io::Reader& in, std::uint32_t flags) {
    if (flags & SynchedObjectData::kHasFirstList) TRY_VOID(skip_string_list(in));
    if (flags & SynchedObjectData::kHasSecondList) TRY_VOID(skip_string_list(in));
    return {};
}

Result<std::optional<Uoid>> read_synched_start(io::Reader& in, ClassPrefix prefix) {
    TRY_VOID(prefix == ClassPrefix::Check ? check_class_prefix(in) : skip_class_prefix(in));
    TRY(self_key, read_key_uoid(in));
    TRY_VOID(skip_synched_object(in));
    return self_key;
}

Status read_synched_start_name(io::Reader& in, ClassPrefix prefix, std::string& name) {
    TRY_VOID(prefix == ClassPrefix::Check ? check_class_prefix(in) : skip_class_prefix(in));
    TRY_VOID(read_key_name_into(in, name));
    return skip_synched_object(in);
}

Status skip_synched_start(io::Reader& in, ClassPrefix prefix) {
    TRY_VOID(prefix == ClassPrefix::Check ? check_class_prefix(in) : skip_class_prefix(in));
    TRY_VOID(skip_key_reference(in));
    return skip_synched_object(in);
}

}  // namespace tessaly
