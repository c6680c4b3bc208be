#include "util/byte_buffer.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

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

void* allocate_aligned(std::size_t size) {
    // Aligned to a huge page, so that every whole 2 MiB of the buffer is a block of its own.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    return std::aligned_alloc(kHugePage, rounded);
}

// The advice of prefault; `owns_last_block`: the memory is an allocate_aligned
// block, whose last, partly used block is huge too when at least half of it is used.
void advise(std::span<std::uint8_t> bytes, bool owns_last_block) noexcept {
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
    std::uintptr_t blocks_end = end / kHugePage * kHugePage;
    if (owns_last_block && end - blocks_end >= kHugePage / 2) blocks_end += kHugePage;
    if (blocks_begin < blocks_end) {
        madvise(reinterpret_cast<void*>(blocks_begin), blocks_end - blocks_begin, MADV_HUGEPAGE);
    }
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t pages_begin = begin / kSmallPage * kSmallPage;
    madvise(reinterpret_cast<void*>(pages_begin), end - pages_begin, MADV_POPULATE_WRITE);
#endif
}
#endif

}  // namespace

void ByteBuffer::Free::operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }

ByteBuffer::Storage ByteBuffer::allocate(std::size_t size) {
    void* bytes = nullptr;
#ifdef __linux__
    if (size >= kPrefaultFrom) {
        bytes = allocate_aligned(size);
        if (bytes) advise({static_cast<std::uint8_t*>(bytes), size}, true);
    }
#endif
    if (!bytes) bytes = std::malloc(size == 0 ? 1 : size);
    if (!bytes) throw std::bad_alloc();
    return Storage(static_cast<std::uint8_t*>(bytes));
}

void prefault(std::span<std::uint8_t> bytes) noexcept {
#ifdef __linux__
    advise(bytes, false);
#else
    (void)bytes;
#endif
}

}  // namespace tessaly
