#pragma once
// Work spread over every core: `for_each_index` runs a task for each index of
// a range on a few threads, each taking the next index not yet taken. The
// threads besides the caller's are kept from call to call (starting one takes
// up to a millisecond on a busy machine), one set for the process, each ending
// after a fifth of a second without work or when `end_kept_threads` asks.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

namespace tessaly::parallel {

// The threads a call uses for `count` tasks: one per core, never more than tasks.
inline std::size_t thread_count(std::size_t count) {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::min(cores, count);
}

// A function without its state: `run(state)`, valid while the call that made it lasts.
struct Work {
    void (*run)(void*) = nullptr;
    void* state = nullptr;
};

// How a call spreads its tasks: over every core, or on the calling thread alone.
enum class Spread { Cores, Caller };

// Work of fewer items than this (objects, keys) runs on the calling thread:
// waking the kept threads and waiting for the last of them to leave costs more
// than they save on it (a page set's index and object checks take about 80 ns
// an object on one thread; on 15 cores the two meet at about 2,500 objects).
inline constexpr std::size_t kSerialBelow = 2048;

inline Spread spread_for(std::size_t items) { return items < kSerialBelow ? Spread::Caller : Spread::Cores; }

// Ends the kept threads and waits until they have; the next call starts them
// again. A process about to fork calls it, so that the child is made from a
// process of one thread. Returns false, and leaves them, while a call is using
// them: waiting for it could deadlock with what its tasks wait for.
bool end_kept_threads();

// Runs `work` on the kept threads, up to `helpers` of them, and on the calling
// thread; returns once the calling thread's run has returned and every kept
// thread that joined in has left it. `work` must not throw. When the kept
// threads are busy with another call, or this one is made from inside a
// call's work, or no thread can be started, the calling thread runs it alone.
void run_shared(Work work, std::size_t helpers);

// Runs task(i) for every i below `count`, the calling thread among the
// workers (alone with Spread::Caller); returns when all have run. The first
// exception a task throws is thrown again here once every thread has stopped;
// the tasks not yet begun are then left out.
template <class Task>
void for_each_index(std::size_t count, Task&& task, Spread spread = Spread::Cores) {
    const std::size_t threads = spread == Spread::Caller ? 1 : thread_count(count);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    struct State {
        State(Task& t, std::size_t n) : task(t), count(n) {}
        Task& task;
        std::size_t count;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::exception_ptr error;
        std::mutex error_lock;
    } state(task, count);
    const auto work = [](void* raw) {
        State& s = *static_cast<State*>(raw);
        try {
            for (std::size_t i = s.next.fetch_add(1); i < s.count && !s.failed.load(); i = s.next.fetch_add(1)) {
                s.task(i);
            }
        } catch (...) {
            const std::lock_guard lock(s.error_lock);
            if (!s.error) s.error = std::current_exception();
            s.failed.store(true);
        }
    };
    run_shared(Work{work, &state}, threads - 1);
    if (state.error) std::rethrow_exception(state.error);
}

}  // namespace tessaly::parallel
