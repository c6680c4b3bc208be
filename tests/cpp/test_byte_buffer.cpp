#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "util/byte_buffer.hpp"
#include "util/sanitizers.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

using tessaly::ByteBuffer;

constexpr std::size_t MiB = std::size_t{1} << 20;

void fill(ByteBuffer& buffer, std::uint8_t seed) {
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer.data()[i] = static_cast<std::uint8_t>(seed + i * 7);
}

bool holds(const ByteBuffer& buffer, std::uint8_t seed) {
    const auto bytes = buffer.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != static_cast<std::uint8_t>(seed + i * 7)) return false;
    return true;
}

#ifdef __linux__
bool mapped(const std::uint8_t* address) {
    unsigned char resident = 0;
    return mincore(const_cast<std::uint8_t*>(address), 4096, &resident) == 0;
}

// A freed mapping of a page's size stays in place for the next buffer of about
// its size; one over 32 MiB goes back to the system at once. First in the file:
// the process keeps no other mappings yet, which would take every place.
TEST(ByteBuffer, KeepsAFreedMappingOfAPagesSizeOnly) {
    if (tessaly::kSanitizedHeap) GTEST_SKIP() << "sanitized builds take large buffers from the allocator";
    const std::uint8_t* kept = nullptr;
    {
        ByteBuffer buffer(20 * MiB + 1);
        kept = buffer.data();
    }
    ASSERT_TRUE(mapped(kept));
    {
        ByteBuffer again(19 * MiB);
        EXPECT_EQ(again.data(), kept);
        again.data()[0] = 3;
        again.data()[again.size() - 1] = 4;
        EXPECT_EQ(again.bytes().front(), 3);
        EXPECT_EQ(again.bytes().back(), 4);
    }
    const std::uint8_t* large = nullptr;
    {
        ByteBuffer buffer(33 * MiB);
        large = buffer.data();
    }
    EXPECT_FALSE(mapped(large));
    EXPECT_EQ(errno, ENOMEM);
}

// Threads that load pages side by side on every core free a mapping each at
// about the same time: one per core (at least four, at most sixteen) is kept,
// and the next buffers take them all again.
TEST(ByteBuffer, KeepsAFreedMappingPerCore) {
    if (tessaly::kSanitizedHeap) GTEST_SKIP() << "sanitized builds take large buffers from the allocator";
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 16);
    std::set<const std::uint8_t*> first;
    {
        std::vector<ByteBuffer> buffers;
        for (std::size_t i = 0; i < cores; ++i) first.insert(buffers.emplace_back(20 * MiB).data());
    }
    std::vector<ByteBuffer> again;
    std::size_t reused = 0;
    for (std::size_t i = 0; i < cores; ++i) reused += first.count(again.emplace_back(20 * MiB).data());
    EXPECT_EQ(reused, cores);
}
#endif

// Under AddressSanitizer a large buffer has guard zones as a small one has: a
// read one byte past its end is reported.
TEST(ByteBuffer, ALargeBufferEndsInAGuardZoneUnderAddressSanitizer) {
    if (!tessaly::kAddressSanitizer) GTEST_SKIP() << "no AddressSanitizer in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (std::size_t size : {MiB, 5 * MiB + 4099}) {
        EXPECT_DEATH(
            {
                ByteBuffer buffer(size);
                fill(buffer, 1);
                volatile std::uint8_t past = buffer.bytes().data()[size];
                (void)past;
            },
            "heap-buffer-overflow")
            << size;
    }
}

// Small buffers from the allocator, large ones (1 MiB on) mappings of their own,
// the sizes at the edges and a part-used last block: every byte written is read back.
TEST(ByteBuffer, EverySizeHoldsWhatIsWritten) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, MiB - 1, MiB, 2 * MiB, 3 * MiB + 5, 5 * MiB + 4099}) {
        ByteBuffer buffer(size);
        ASSERT_EQ(buffer.size(), size);
        fill(buffer, static_cast<std::uint8_t>(size));
        EXPECT_TRUE(holds(buffer, static_cast<std::uint8_t>(size))) << size;
        const ByteBuffer copy = ByteBuffer::copy_of(buffer.bytes());
        EXPECT_TRUE(holds(copy, static_cast<std::uint8_t>(size))) << size;
        buffer.shrink(size / 2);
        EXPECT_EQ(buffer.size(), size / 2);
    }
}

// Buffers freed and made again on two threads at once, of sizes that reuse each
// other's mappings: no mapping is ever handed to two buffers.
TEST(ByteBuffer, ThreadsReusingMappingsKeepTheirOwnBytes) {
    std::vector<int> failures(2, 0);
    auto work = [&](std::size_t thread) {
        for (int round = 0; round < 12; ++round) {
            const auto seed = static_cast<std::uint8_t>(thread * 64 + static_cast<std::size_t>(round));
            ByteBuffer a(static_cast<std::size_t>(round % 3 + 1) * MiB + thread);
            ByteBuffer b(2 * MiB);
            fill(a, seed);
            fill(b, static_cast<std::uint8_t>(seed + 1));
            if (!holds(a, seed) || !holds(b, static_cast<std::uint8_t>(seed + 1))) ++failures[thread];
        }
    };
    std::thread other(work, std::size_t{1});
    work(std::size_t{0});
    other.join();
    EXPECT_EQ(failures, (std::vector<int>{0, 0}));
}

}  // namespace
