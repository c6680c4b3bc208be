#pragma once
// Little-endian byte cursor over a borrowed buffer. Reads are all-or-nothing:
// a read that needs more bytes than remain moves the position to the end and
// reports the end-of-data error, carrying the offset where the read started.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "util/compiler.hpp"
#include "util/error.hpp"

namespace tessaly::io {

using Bytes = std::span<const std::uint8_t>;

// The little-endian value stored at `p`, which holds at least sizeof(T) bytes.
template <class T>
T load_le(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) value = std::byteswap(value);
    return value;
}

class Reader {
public:
    explicit Reader(Bytes data) : data_(data) {}

    [[nodiscard]] std::uint64_t position() const { return pos_; }
    void seek(std::uint64_t pos) { pos_ = pos; }
    [[nodiscard]] std::uint64_t remaining() const { return pos_ >= data_.size() ? 0 : data_.size() - pos_; }
    [[nodiscard]] Bytes buffer() const { return data_; }

    TESSALY_INLINE Result<std::uint8_t> read_u8() { return read_le<std::uint8_t>(); }
    TESSALY_INLINE Result<std::uint16_t> read_u16() { return read_le<std::uint16_t>(); }
    TESSALY_INLINE Result<std::int16_t> read_i16() { return read_le<std::int16_t>(); }
    TESSALY_INLINE Result<std::uint32_t> read_u32() { return read_le<std::uint32_t>(); }
    TESSALY_INLINE Result<std::int32_t> read_i32() { return read_le<std::int32_t>(); }
    TESSALY_INLINE Result<float> read_f32() {
        auto bits = read_le<std::uint32_t>();
        if (!bits) return std::unexpected(bits.error());
        return std::bit_cast<float>(*bits);
    }

    // out.size() floats, failing (and leaving the position) exactly where as
    // many read_f32 calls would: one check and one copy for the lot.
    TESSALY_INLINE Status read_f32s(std::span<float> out) {
        const std::uint64_t need = std::uint64_t{out.size()} * sizeof(float);
        if (remaining() < need) {
            pos_ += remaining() / sizeof(float) * sizeof(float);
            return exhaust();
        }
        if (!out.empty()) std::memcpy(out.data(), data_.data() + pos_, static_cast<std::size_t>(need));
        if constexpr (std::endian::native == std::endian::big) {
            for (float& value : out) value = std::bit_cast<float>(std::byteswap(std::bit_cast<std::uint32_t>(value)));
        }
        pos_ += need;
        return {};
    }

    // The next n bytes, borrowed from the buffer.
    TESSALY_INLINE Result<Bytes> take(std::uint64_t n) {
        if (remaining() < n) return exhaust();
        // A zero-length take past the end is allowed: keep its start inside the buffer.
        const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(pos_, data_.size()));
        Bytes out = data_.subspan(at, static_cast<std::size_t>(n));
        pos_ += n;
        return out;
    }
    Result<std::vector<std::uint8_t>> read_bytes(std::uint64_t n) {
        auto span = take(n);
        if (!span) return std::unexpected(span.error());
        return std::vector<std::uint8_t>(span->begin(), span->end());
    }
    TESSALY_INLINE Status skip(std::uint64_t n) {
        if (remaining() < n) return exhaust();
        pos_ += n;
        return {};
    }

private:
    // The failure path, out of line (reader.cpp) so that the reads stay small
    // enough to be inlined where they are used.
    std::unexpected<Error> exhaust();

    template <class T>
    TESSALY_INLINE Result<T> read_le() {
        if (remaining() < sizeof(T)) return exhaust();
        const T value = load_le<T>(data_.data() + pos_);
        pos_ += sizeof(T);
        return value;
    }

    Bytes data_;
    std::uint64_t pos_ = 0;
};

}  // namespace tessaly::io
