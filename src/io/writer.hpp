/*
 * Appends integers and raw bytes to a vector that the caller owns. The Writer keeps only a
 * reference, so the vector must outlive it, and offsets count from the vector's start, including
 * bytes present before the Writer was made. To fill in a length later, note size(), write a
 * placeholder, then call patch_u32 with that offset.
 */
#pragma once
// Little-endian writer appending to a byte vector: the counterpart of Reader.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "io/reader.hpp"

namespace tessaly::io {

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void write_u8(std::uint8_t v) { out_.push_back(v); }
    void write_u16(std::uint16_t v) { write_le(v); }
    void write_u32(std::uint32_t v) { write_le(v); }
    void append(Bytes bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    void append_complemented(std::string_view text) {
        const std::size_t at = out_.size();
        out_.resize(at + text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            out_[at + i] = static_cast<std::uint8_t>(~static_cast<std::uint8_t>(text[i]));
        }
    }
    // Adds zeros up to a total length, not a number of bytes; a vector already that long is left
    // alone.
    void pad_to(std::size_t length) {
        if (out_.size() < length) out_.resize(length, 0);
    }
    [[nodiscard]] std::size_t size() const { return out_.size(); }
    // Overwrites 4 bytes written earlier (used for lengths known only afterwards).
    void patch_u32(std::size_t at, std::uint32_t v) {
        // The four bytes from `at` must already exist: the copy neither checks the range nor grows
        // the vector.
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
        std::memcpy(out_.data() + at, &v, sizeof v);
    }

private:
    template <class T>
    void write_le(T v) {
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
        const std::size_t at = out_.size();
        out_.resize(at + sizeof(T));
        std::memcpy(out_.data() + at, &v, sizeof v);
    }

    std::vector<std::uint8_t>& out_;
};

}  // namespace tessaly::io
