#include "util/byte_buffer.hpp"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tessaly {

namespace {

#ifdef __linux__
// Whole pages of tens of megabytes are filled by one read: in huge pages the
// kernel takes one fault per 2 MiB instead of one per 4 KiB page, which is
// most of the cost of reading a large file into fresh memory.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{8} << 20;

void* allocate_huge(std::size_t size) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* bytes = std::aligned_alloc(kHugePage, rounded);
    // Advice only: without huge pages the memory is ordinary memory.
    if (bytes) madvise(bytes, rounded, MADV_HUGEPAGE);
    return bytes;
}
#endif

}  // namespace

void ByteBuffer::Free::operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }

ByteBuffer::Storage ByteBuffer::allocate(std::size_t size) {
    void* bytes = nullptr;
#ifdef __linux__
    if (size >= kHugeFrom) bytes = allocate_huge(size);
#endif
    if (!bytes) bytes = std::malloc(size == 0 ? 1 : size);
    if (!bytes) throw std::bad_alloc();
    return Storage(static_cast<std::uint8_t*>(bytes));
}

}  // namespace tessaly
