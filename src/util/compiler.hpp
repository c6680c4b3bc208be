#pragma once
// The few compiler built-ins and processor intrinsics the code uses, each behind a portable form:
// the GCC and clang built-in or the SSE2 instruction where the compiler offers it, plain C++ where
// it does not (MSVC, other compilers and processors). The rest of the tree names none of them.
// A file that defines TESSALY_PORTABLE_FORMS before including this gets the plain forms whatever
// the compiler (the unit tests hold them to the built-ins); they live in a namespace of their own,
// so both may be linked into one program.

#include <array>
#include <cstddef>
#include <cstdint>

#if !defined(TESSALY_PORTABLE_FORMS) && (defined(__GNUC__) || defined(__clang__))
#define TESSALY_HAS_BUILTINS 1
#endif
#if !defined(TESSALY_PORTABLE_FORMS) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define TESSALY_HAS_SSE2 1
#endif

// Marks a function to be inlined wherever it is called: the readers' smallest
// steps, whose results their callers test at once, cost less than a call
// (the compiler's own estimate, counting the error paths, often says otherwise).
#if defined(TESSALY_HAS_BUILTINS)
#define TESSALY_INLINE [[gnu::always_inline]] inline
#else
#define TESSALY_INLINE inline
#endif

namespace tessaly::compiler {
#if defined(TESSALY_PORTABLE_FORMS)
inline namespace portable {
#else
inline namespace native {
#endif

// Asks for the cache line holding `address` to be fetched for reading; a hint, never a fault.
inline void prefetch(const void* address) {
#if defined(TESSALY_HAS_BUILTINS)
    __builtin_prefetch(address);
#elif defined(TESSALY_HAS_SSE2)
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
    static_cast<void>(address);
#endif
}

// `a * b` into `out`, true when the product does not fit (`out` then holds it modulo 2^64).
inline bool mul_overflow(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
#if defined(TESSALY_HAS_BUILTINS)
    return __builtin_mul_overflow(a, b, &out);
#else
    out = a * b;
    return a != 0 && out / a != b;
#endif
}

// Whether ByteLanes are single instructions here; without them a byte loop is as fast.
#if defined(TESSALY_HAS_SSE2)
inline constexpr bool kVectorLanes = true;
#else
inline constexpr bool kVectorLanes = false;
#endif

// Sixteen bytes worked on lane by lane: a comparison leaves all ones in the lanes where it holds
// and zero elsewhere, and `mask` has bit i set for a set lane i.
class ByteLanes {
public:
    static constexpr std::size_t kSize = 16;

    // The sixteen bytes from `data` on, at any alignment.
    static ByteLanes load(const char* data) {
#if defined(TESSALY_HAS_SSE2)
        return ByteLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
#else
        ByteLanes out;
        for (std::size_t i = 0; i < kSize; ++i) out.lanes_[i] = static_cast<std::uint8_t>(data[i]);
        return out;
#endif
    }
    // `byte` in every lane.
    static ByteLanes splat(char byte) {
#if defined(TESSALY_HAS_SSE2)
        return ByteLanes(_mm_set1_epi8(byte));
#else
        ByteLanes out;
        out.lanes_.fill(static_cast<std::uint8_t>(byte));
        return out;
#endif
    }
    static ByteLanes equal(ByteLanes a, ByteLanes b) {
#if defined(TESSALY_HAS_SSE2)
        return ByteLanes(_mm_cmpeq_epi8(a.lanes_, b.lanes_));
#else
        return a.each(b, [](std::uint8_t x, std::uint8_t y) { return x == y ? 0xFF : 0; });
#endif
    }
    // The lanes where `a - low`, wrapping, is at most `span`: those within [low, low + span] when
    // that range does not wrap.
    static ByteLanes within(ByteLanes a, ByteLanes low, ByteLanes span) {
#if defined(TESSALY_HAS_SSE2)
        const __m128i above = _mm_sub_epi8(a.lanes_, low.lanes_);
        return ByteLanes(_mm_cmpeq_epi8(_mm_min_epu8(above, span.lanes_), above));
#else
        ByteLanes out;
        for (std::size_t i = 0; i < kSize; ++i) {
            const auto above = static_cast<std::uint8_t>(a.lanes_[i] - low.lanes_[i]);
            out.lanes_[i] = above <= span.lanes_[i] ? 0xFF : 0;
        }
        return out;
#endif
    }
    friend ByteLanes operator&(ByteLanes a, ByteLanes b) {
#if defined(TESSALY_HAS_SSE2)
        return ByteLanes(_mm_and_si128(a.lanes_, b.lanes_));
#else
        return a.each(b, [](std::uint8_t x, std::uint8_t y) { return x & y; });
#endif
    }
    friend ByteLanes operator|(ByteLanes a, ByteLanes b) {
#if defined(TESSALY_HAS_SSE2)
        return ByteLanes(_mm_or_si128(a.lanes_, b.lanes_));
#else
        return a.each(b, [](std::uint8_t x, std::uint8_t y) { return x | y; });
#endif
    }
    // Bit i is the top bit of lane i.
    [[nodiscard]] unsigned mask() const {
#if defined(TESSALY_HAS_SSE2)
        return static_cast<unsigned>(_mm_movemask_epi8(lanes_));
#else
        unsigned out = 0;
        for (std::size_t i = 0; i < kSize; ++i) out |= static_cast<unsigned>(lanes_[i] >> 7) << i;
        return out;
#endif
    }

private:
#if defined(TESSALY_HAS_SSE2)
    explicit ByteLanes(__m128i lanes) : lanes_(lanes) {}
    __m128i lanes_;
#else
    ByteLanes() = default;
    template <class Op>
    ByteLanes each(ByteLanes other, Op op) const {
        ByteLanes out;
        for (std::size_t i = 0; i < kSize; ++i)
            out.lanes_[i] = static_cast<std::uint8_t>(op(lanes_[i], other.lanes_[i]));
        return out;
    }
    std::array<std::uint8_t, kSize> lanes_{};
#endif
};

}  // namespace native or portable
}  // namespace tessaly::compiler
