#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "util/parallel.hpp"

namespace {

namespace parallel = tessaly::parallel;

// The threads of this process as the system counts them (what a fork sees), or 0 where unknown.
std::size_t system_threads() {
#ifdef __linux__
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
#else
    return 0;
#endif
}

// The threads that ran tasks of a call of `count` tasks, each task run once.
std::set<std::thread::id> threads_of(std::size_t count, parallel::Spread spread) {
    std::vector<std::atomic<int>> runs(count);
    std::mutex lock;
    std::set<std::thread::id> threads;
    parallel::for_each_index(
        count,
        [&](std::size_t i) {
            runs[i].fetch_add(1);
            // Long enough that the other threads join in before the tasks run out.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::lock_guard guard(lock);
            threads.insert(std::this_thread::get_id());
        },
        spread);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    return threads;
}

TEST(Parallel, SmallWorkRunsOnTheCallingThread) {
    EXPECT_EQ(parallel::spread_for(parallel::kSerialBelow - 1), parallel::Spread::Caller);
    EXPECT_EQ(parallel::spread_for(parallel::kSerialBelow), parallel::Spread::Cores);
    EXPECT_EQ(threads_of(200, parallel::Spread::Caller), std::set{std::this_thread::get_id()});
}

TEST(Parallel, EndedThreadsAreGoneAndStartAgain) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no threads are kept";
    ASSERT_TRUE(parallel::end_kept_threads());  // those earlier tests kept
    const std::size_t before = system_threads();
    EXPECT_GT(threads_of(200, parallel::Spread::Cores).size(), 1u);
    if (before != 0) {
        EXPECT_GT(system_threads(), before);
    }
    EXPECT_TRUE(parallel::end_kept_threads());
    // Joined: a fork now would copy a process of as many threads as before.
    EXPECT_EQ(system_threads(), before);
    EXPECT_TRUE(parallel::end_kept_threads());  // none left: nothing to do
    EXPECT_GT(threads_of(200, parallel::Spread::Cores).size(), 1u);
    EXPECT_TRUE(parallel::end_kept_threads());
    EXPECT_EQ(system_threads(), before);
}

TEST(Parallel, ThreadsInUseAreNotEnded) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no threads are kept";
    std::atomic<int> refused{0};
    parallel::for_each_index(64, [&](std::size_t) {
        if (!parallel::end_kept_threads()) refused.fetch_add(1);
    });
    EXPECT_EQ(refused.load(), 64);
    EXPECT_TRUE(parallel::end_kept_threads());
}

}  // namespace
