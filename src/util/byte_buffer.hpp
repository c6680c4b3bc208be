#pragma once
// An owned, fixed-size byte array. Allocation skips zero-filling: every byte
// is written by the file read or copy that fills it.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace tessaly {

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
    struct Free {
        void operator()(std::uint8_t* bytes) const noexcept;
    };
    using Storage = std::unique_ptr<std::uint8_t[], Free>;

    // Uninitialised storage for `size` bytes; std::bad_alloc when there is none.
    static Storage allocate(std::size_t size);

    Storage data_;
    std::size_t size_ = 0;
};

}  // namespace tessaly
