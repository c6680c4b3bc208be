#pragma once
// References found in the bytes of objects whose class has no view: after the object's own key,
// every run of bytes that reads as a key reference and names exactly a key of the set (or of the install
// it is one age of). Looking goes thirty-two places at a time: a place is a candidate only where its
// non-null byte is not zero and the four location bytes after its two flag bytes each lie within the
// range the set's locations span; then the location must be one of the set's (a small hash table) and
// the key must lie wholly within the object, before the caller's exact look-up.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/uoid.hpp"
#include "io/reader.hpp"
#include "util/compiler.hpp"

namespace tessaly::prp {

// The locations a key found in object bytes may name, each with a value of its own (a page's place).
class LocationFilter {
public:
    LocationFilter() = default;
    // (location, value) pairs; for a location given twice the first value counts.
    explicit LocationFilter(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& locations);

    [[nodiscard]] bool empty() const { return count_ == 0; }
    // The value of `location`, or none when it is no location of the filter.
    [[nodiscard]] std::optional<std::uint32_t> find(std::uint32_t location) const {
        if (count_ == 0) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = slot_of(location, slots_.size());; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (!slot.used) return std::nullopt;
            if (slot.location == location) return slot.value;
        }
    }
    // Byte i of every location lies within [low[i], low[i] + span[i]].
    [[nodiscard]] const std::array<std::uint8_t, 4>& low() const { return low_; }
    [[nodiscard]] const std::array<std::uint8_t, 4>& span() const { return span_; }

private:
    struct Slot {
        std::uint32_t location = 0;
        std::uint32_t value = 0;
        bool used = false;
    };
    static std::size_t slot_of(std::uint32_t location, std::size_t slots) {
        return static_cast<std::size_t>((location * 0x9E3779B1u) >> 8) & (slots - 1);
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::array<std::uint8_t, 4> low_{};
    std::array<std::uint8_t, 4> span_{};
};

// A run of an object's bytes that reads as a key reference whose location the filter knows.
struct KeyCandidate {
    std::uint64_t at = 0;  // its non-null byte
    std::uint64_t end = 0;  // just past its last byte
    std::uint32_t value = 0;  // the filter's value of its location
    std::uint32_t location_sequence = 0;
    std::uint16_t class_type = 0;
    std::uint32_t object_id = 0;
    io::Bytes stored_name;  // its name's safe string, length word included
};

// The shortest stored key reference: the two flag bytes, location, its flags, class, id, a name's length.
inline constexpr std::uint64_t kShortestKeyReference = 16;

// Where looking through an object's bytes begins: past its class prefix and its own key, or none when
// those do not read.
std::optional<std::uint64_t> found_references_start(io::Bytes object);

namespace found_detail {

// The candidate at `at`, when there is one.
inline std::optional<KeyCandidate> candidate_at(io::Bytes object, std::uint64_t at, const LocationFilter& filter) {
    if (object[at] == 0) return std::nullopt;
    const std::uint32_t location = io::load_le<std::uint32_t>(object.data() + at + 2);
    const auto value = filter.find(location);
    if (!value) return std::nullopt;
    const auto whole = whole_reference(object, at);
    if (!whole) return std::nullopt;
    KeyCandidate out;
    out.at = at;
    out.end = whole->end;
    out.value = *value;
    out.location_sequence = location;
    out.class_type = io::load_le<std::uint16_t>(object.data() + whole->name_at - 6);
    out.object_id = io::load_le<std::uint32_t>(object.data() + whole->name_at - 4);
    const std::uint64_t name_end = whole->end - ((object[at + 1] & kKeyHasCloneIds) ? 8 : 0);
    out.stored_name = object.subspan(whole->name_at, name_end - whole->name_at);
    return out;
}

}  // namespace found_detail

// Hands every candidate of `object` from `from` on to `keep`, in offset order; where `keep` returns true,
// looking resumes just past that candidate's last byte.
template <class Keep>
void find_key_candidates(io::Bytes object, std::uint64_t from, const LocationFilter& filter, Keep&& keep) {
    const std::uint64_t size = object.size();
    if (filter.empty() || size < kShortestKeyReference) return;
    std::uint64_t at = from;
    if constexpr (compiler::kVectorLanes) {
        using compiler::ByteLanes;
        // Each place's non-null byte and the four bytes of its location, two on, are read sixteen places
        // at a time, in two blocks, while those lie within the object; the last places one by one.
        constexpr std::uint64_t kReach = ByteLanes::kSize + 5;
        const auto splat = [](std::uint8_t byte) { return ByteLanes::splat(static_cast<char>(byte)); };
        const std::array<ByteLanes, 4> low{splat(filter.low()[0]), splat(filter.low()[1]), splat(filter.low()[2]),
                                           splat(filter.low()[3])};
        const std::array<ByteLanes, 4> span{splat(filter.span()[0]), splat(filter.span()[1]), splat(filter.span()[2]),
                                            splat(filter.span()[3])};
        const ByteLanes zero = splat(0);
        const char* bytes = reinterpret_cast<const char*>(object.data());
        // The places of one block of sixteen that may begin a key of the set.
        const auto places_at = [&](const char* p) {
            const ByteLanes near = ByteLanes::within(ByteLanes::load(p + 2), low[0], span[0]) &
                                   ByteLanes::within(ByteLanes::load(p + 3), low[1], span[1]) &
                                   ByteLanes::within(ByteLanes::load(p + 4), low[2], span[2]) &
                                   ByteLanes::within(ByteLanes::load(p + 5), low[3], span[3]);
            return near.mask() & ~ByteLanes::equal(ByteLanes::load(p), zero).mask();
        };
        // Two blocks at a time: places are rare, and one test for both halves the branches.
        while (at + ByteLanes::kSize + kReach <= size) {
            const char* p = bytes + at;
            std::uint32_t places = places_at(p) | (places_at(p + ByteLanes::kSize) << ByteLanes::kSize);
            std::uint64_t next = at + 2 * ByteLanes::kSize;
            while (places != 0) {
                const std::uint64_t place = at + static_cast<unsigned>(std::countr_zero(places));
                places &= places - 1;
                const auto candidate = found_detail::candidate_at(object, place, filter);
                if (candidate && keep(*candidate)) {
                    next = candidate->end;
                    break;
                }
            }
            at = next;
        }
    }
    for (; at + kShortestKeyReference <= size; ++at) {
        const auto candidate = found_detail::candidate_at(object, at, filter);
        if (candidate && keep(*candidate)) at = candidate->end - 1;
    }
}

}  // namespace tessaly::prp
