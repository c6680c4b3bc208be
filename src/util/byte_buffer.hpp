#pragma once
// An owned, fixed-size byte array. Allocation skips zero-filling: every byte
// is written by the file read or copy that fills it.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace tessaly {

// Readies fresh memory that is about to be written whole (a file read into it,
// a copy into a new bytes object): on Linux, from 1 MiB on, the whole 2 MiB
// blocks it spans take huge pages and all its pages are faulted in by one call,
// rather than by one fault per 4 KiB page as the writing reaches it. Advice only:
// the bytes are unchanged, and where the system offers neither it does nothing.
void prefault(std::span<std::uint8_t> bytes) noexcept;

class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size) : data_(allocate(size)), size_(size) {}

    static ByteBuffer copy_of(std::span<const std::uint8_t> bytes) {
        ByteBuffer out(bytes.size());
        if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }

    [[nodiscard]] std::uint8_t* data() { return data_.get(); }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
    [[nodiscard]] std::size_t size() const { return size_; }
    // Drops the bytes past `size` from view (the storage stays allocated).
    void shrink(std::size_t size) {
        if (size < size_) size_ = size;
    }

private:
    // Where the storage is a mapping of its own (large buffers on Linux, but for sanitized builds), its
    // extent; otherwise (all zero, as value-initialised) it came from malloc.
    struct Extent {
        void* base;
        std::size_t length;
        std::size_t capacity;
    };
    struct Free {
        Extent mapped;
        void operator()(std::uint8_t* bytes) const noexcept;
    };
    using Storage = std::unique_ptr<std::uint8_t[], Free>;

    // Uninitialised storage for `size` bytes; std::bad_alloc when there is none.
    static Storage allocate(std::size_t size);

    Storage data_;
    std::size_t size_ = 0;
};

}  // namespace tessaly
