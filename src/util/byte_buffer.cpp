#include "util/byte_buffer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <thread>

#include "util/sanitizers.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tessaly {

namespace {

#ifdef __linux__
// Filling fresh memory costs one page fault per 4 KiB page, most of the cost of
// reading a large file or copying a large page (several microseconds per fault
// on some virtual machines). A huge page takes one fault per 2 MiB, and one
// call can fault in the rest at once.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallPage = std::size_t{4} << 10;
constexpr std::size_t kPrefaultFrom = std::size_t{1} << 20;

// The advice of prefault. Only whole 2 MiB blocks take huge pages: a huge page
// for a partly used last block would make a page of just over 1 MiB take 2 MiB
// of memory and have the system zero twice its bytes, which costs more than the
// small pages' faults when threads load pages side by side.
// `populate`: fault every page in now. A fresh mapping of our own is not: the
// call holds the address space's lock throughout, zeroing included, and another
// thread's mmap waits for it, with every page fault of the process queued
// behind that; faults taken as the read reaches the pages lock only their own
// mapping.
void advise(std::span<std::uint8_t> bytes, bool populate) noexcept {
    if (bytes.size() < kPrefaultFrom) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t end = begin + bytes.size();
    // Memory the allocator hands out again is mostly in place already (its last
    // whole page says so): advising it would only take the address space's lock
    // for writing, which other threads' page faults wait for.
    unsigned char resident = 0;
    const std::uintptr_t last_page = end / kSmallPage * kSmallPage - kSmallPage;
    if (mincore(reinterpret_cast<void*>(last_page), kSmallPage, &resident) == 0 && (resident & 1) != 0) return;
    const std::uintptr_t blocks_begin = (begin + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t blocks_end = end / kHugePage * kHugePage;
    if (blocks_begin < blocks_end) {
        madvise(reinterpret_cast<void*>(blocks_begin), blocks_end - blocks_begin, MADV_HUGEPAGE);
    }
#ifdef MADV_POPULATE_WRITE
    if (!populate) return;
    const std::uintptr_t pages_begin = begin / kSmallPage * kSmallPage;
    madvise(reinterpret_cast<void*>(pages_begin), end - pages_begin, MADV_POPULATE_WRITE);
#endif
}

// Buffers of 1 MiB or more are mappings of their own, aligned to a huge page.
// Mapping and unmapping change the address space under its lock for writing,
// and unmapping memory that other threads of the process may have in their
// TLBs interrupts the cores they run on; fresh memory is zeroed by the system
// besides. So a few freed mappings are kept, already in place, for the next
// buffers of about their size (pages loaded one after another are of about
// one size): a slot per core (at least four, at most sixteen), so that threads
// loading pages side by side on every core each find theirs, each taken and
// given back by one atomic exchange, which a thread holding none of them cannot
// block (nor a fork). The first bytes of a kept mapping hold its extent while
// it waits.
struct Mapping {
    void* base = nullptr;  // as mmap gave it
    std::size_t length = 0;  // as mapped
    std::size_t capacity = 0;  // usable from the aligned start
};

constexpr std::size_t kFewestKept = 4;
constexpr std::size_t kMostKept = 16;
// Larger mappings are unmapped when freed: 32 MiB a core kept at most, and only
// once that many pages were in use at the same time.
constexpr std::size_t kKeptUpTo = std::size_t{32} << 20;
std::array<std::atomic<std::uint8_t*>, kMostKept> kept_slots{};
const std::span<std::atomic<std::uint8_t*>> kept(kept_slots.data(),
                                                 std::clamp<std::size_t>(std::thread::hardware_concurrency(),
                                                                         kFewestKept, kMostKept));

std::size_t rounded_to_blocks(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

std::uint8_t* map_buffer(std::size_t size) noexcept {
    const std::size_t capacity = rounded_to_blocks(size);
    // A kept mapping that holds `size` without being more than twice its blocks.
    for (std::atomic<std::uint8_t*>& slot : kept) {
        if (slot.load(std::memory_order_relaxed) == nullptr) continue;
        std::uint8_t* data = slot.exchange(nullptr, std::memory_order_acquire);
        if (!data) continue;
        Mapping mapping;
        std::memcpy(&mapping, data, sizeof mapping);
        if (mapping.capacity >= size && mapping.capacity <= 2 * capacity) return data;
        std::uint8_t* expected = nullptr;
        if (!slot.compare_exchange_strong(expected, data, std::memory_order_release, std::memory_order_relaxed)) {
            munmap(mapping.base, mapping.length);
        }
    }
    const std::size_t length = capacity + kHugePage;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    auto* data = reinterpret_cast<std::uint8_t*>(rounded_to_blocks(reinterpret_cast<std::uintptr_t>(base)));
    advise({data, size}, false);
    const Mapping mapping{base, length, capacity};
    std::memcpy(data, &mapping, sizeof mapping);
    return data;
}

void unmap_buffer(std::uint8_t* data, Mapping mapping) noexcept {
    if (mapping.capacity <= kKeptUpTo) {
        std::memcpy(data, &mapping, sizeof mapping);
        for (std::atomic<std::uint8_t*>& slot : kept) {
            std::uint8_t* expected = nullptr;
            if (slot.compare_exchange_strong(expected, data, std::memory_order_release, std::memory_order_relaxed))
                return;
        }
    }
    munmap(mapping.base, mapping.length);
}
#endif

}  // namespace

void ByteBuffer::Free::operator()(std::uint8_t* bytes) const noexcept {
#ifdef __linux__
    if (mapped.base) {
        unmap_buffer(bytes, Mapping{mapped.base, mapped.length, mapped.capacity});
        return;
    }
#endif
    std::free(bytes);
}

ByteBuffer::Storage ByteBuffer::allocate(std::size_t size) {
#ifdef __linux__
    // Sanitized builds take large buffers from the allocator as well, which puts guard zones
    // around them: a read past a page's end is caught there as in a small buffer.
    if (!kSanitizedHeap && size >= kPrefaultFrom) {
        if (std::uint8_t* data = map_buffer(size)) {
            Mapping mapping;
            std::memcpy(&mapping, data, sizeof mapping);
            return Storage(data, Free{{mapping.base, mapping.length, mapping.capacity}});
        }
    }
#endif
    void* bytes = std::malloc(size == 0 ? 1 : size);
    if (!bytes) throw std::bad_alloc();
    return Storage(static_cast<std::uint8_t*>(bytes));
}

void prefault(std::span<std::uint8_t> bytes) noexcept {
#ifdef __linux__
    advise(bytes, true);
#else
    (void)bytes;
#endif
}

}  // namespace tessaly
