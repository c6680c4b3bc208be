#pragma once
// Work spread over every core: `for_each_index` runs a task for each index of
// a range on a few threads, each taking the next index not yet taken.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly::parallel {

// The threads a call uses for `count` tasks: one per core, never more than tasks.
inline std::size_t thread_count(std::size_t count) {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::min(cores, count);
}

// Runs task(i) for every i below `count`, the calling thread among the
// workers; returns when all have run. The first exception a task throws is
// thrown again here once every thread has stopped; the tasks not yet begun
// are then left out.
template <class Task>
void for_each_index(std::size_t count, Task&& task) {
    const std::size_t threads = thread_count(count);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex error_lock;
    auto work = [&] {
        try {
            for (std::size_t i = next.fetch_add(1); i < count && !failed.load(); i = next.fetch_add(1)) task(i);
        } catch (...) {
            const std::lock_guard lock(error_lock);
            if (!error) error = std::current_exception();
            failed.store(true);
        }
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (...) {
        // No thread to be had: the ones started and this one do the work.
    }
    work();
    for (std::thread& worker : workers) worker.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace tessaly::parallel
