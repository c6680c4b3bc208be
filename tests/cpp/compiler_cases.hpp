// The cases of the compiler wrappers (util/compiler.hpp), run over its built-in forms by
// test_compiler.cpp and over its plain forms by test_compiler_portable.cpp under the suite name
// COMPILER_SUITE: both give the same answers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using tessaly::compiler::ByteLanes;

struct ProductCase {
    std::uint64_t a, b;
    bool overflows;
    std::uint64_t product;  // modulo 2^64
};

TEST(COMPILER_SUITE, MulOverflow) {
    const ProductCase cases[] = {
        {0, UINT64_MAX, false, 0},
        {UINT64_MAX, 1, false, UINT64_MAX},
        {0xFFFFFFFF, 0xFFFFFFFF, false, 0xFFFFFFFE00000001},
        {0x100000000, 0x100000000, true, 0},
        {UINT64_MAX, 2, true, UINT64_MAX - 1},
        {0x8000000000000000, 2, true, 0},
        {3, 0x5555555555555555, false, UINT64_MAX},
        {3, 0x5555555555555556, true, 2},
    };
    for (const ProductCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " * " + std::to_string(c.b));
        std::uint64_t out = 0;
        EXPECT_EQ(tessaly::compiler::mul_overflow(c.a, c.b, out), c.overflows);
        EXPECT_EQ(out, c.product);
    }
}

TEST(COMPILER_SUITE, ByteLanes) {
    const std::string text = "}SxCVyNabSC}\x80zz\xFF tail";
    const ByteLanes here = ByteLanes::load(text.data());
    const ByteLanes brace = ByteLanes::equal(here, ByteLanes::splat('}'));
    EXPECT_EQ(brace.mask(), (1u << 0) | (1u << 11));
    EXPECT_EQ(ByteLanes::equal(here, ByteLanes::splat('\x80')).mask(), 1u << 12);
    EXPECT_EQ(ByteLanes::equal(here, ByteLanes::splat('\xFF')).mask(), 1u << 15);
    // Lanes holding S with C two bytes on, or the brace.
    const ByteLanes s_then_c = ByteLanes::equal(here, ByteLanes::splat('S')) &
                               ByteLanes::equal(ByteLanes::load(text.data() + 2), ByteLanes::splat('C'));
    EXPECT_EQ(s_then_c.mask(), 1u << 1);
    EXPECT_EQ((s_then_c | brace).mask(), (1u << 0) | (1u << 1) | (1u << 11));
    // The top bit of each byte as loaded.
    EXPECT_EQ(here.mask(), (1u << 12) | (1u << 15));
    EXPECT_EQ(ByteLanes::splat('a').mask(), 0u);
}

TEST(COMPILER_SUITE, ByteLanesWithin) {
    const std::string text("\x00\x01\x20\x21\x2F\x30\x7F\x80\xFE\xFF\x21\x22\x10\x2E\x2F\x31", 16);
    const ByteLanes here = ByteLanes::load(text.data());
    // [0x21, 0x2F]
    EXPECT_EQ(ByteLanes::within(here, ByteLanes::splat('\x21'), ByteLanes::splat('\x0E')).mask(),
              (1u << 3) | (1u << 4) | (1u << 10) | (1u << 11) | (1u << 13) | (1u << 14));
    // A span of 0 is equality; one of 0xFF takes every lane; unsigned above 0x7F.
    EXPECT_EQ(ByteLanes::within(here, ByteLanes::splat('\x21'), ByteLanes::splat('\x00')).mask(),
              (1u << 3) | (1u << 10));
    EXPECT_EQ(ByteLanes::within(here, ByteLanes::splat('\x00'), ByteLanes::splat('\xFF')).mask(), 0xFFFFu);
    EXPECT_EQ(ByteLanes::within(here, ByteLanes::splat('\x80'), ByteLanes::splat('\x7E')).mask(),
              (1u << 7) | (1u << 8));
    // A range that wraps past 0xFF takes the lanes below `low + span - 0x100` too.
    EXPECT_EQ(ByteLanes::within(here, ByteLanes::splat('\xFE'), ByteLanes::splat('\x02')).mask(),
              (1u << 0) | (1u << 8) | (1u << 9));
}

TEST(COMPILER_SUITE, Prefetch) {
    // A hint only: any address, even one past the end, is no fault.
    const int values[2] = {1, 2};
    tessaly::compiler::prefetch(values);
    tessaly::compiler::prefetch(values + 2);
    EXPECT_EQ(values[1], 2);
}

}  // namespace
