#include "util/parallel.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <vector>

#include "util/process.hpp"

namespace tessaly::parallel {

namespace {

// How long a kept thread waits for the next call before it ends.
constexpr std::chrono::milliseconds kIdle{200};

// Whether this thread is running a call's work: a call made from inside one runs on its thread alone.
thread_local bool in_work = false;

// Runs `work` on this thread, marked as inside a call's work.
void run_here(Work work) {
    const bool outer = in_work;
    in_work = true;
    try {
        work.run(work.state);
    } catch (...) {
        in_work = outer;
        throw;
    }
    in_work = outer;
}

// The kept threads. Each waits for a new call, runs its work when it still
// has some, and tells the caller when it leaves it. They are joinable, so that
// whoever ends them knows they are gone: one that ended idle is joined by the
// next call or by end_kept_threads.
class Pool {
public:
    // The pool of this process, its threads started on first use; a child
    // process made by fork has none of its parent's threads and starts its own.
    static Pool& of_process() {
        const std::lock_guard guard(process_lock());
        Pool*& pool = process_pool();
        // Never destroyed: its threads wait until the process ends.
        if (pool == nullptr || pool->pid_ != process::id()) pool = new Pool();
        return *pool;
    }

    // This process's pool if it has one, else nullptr.
    static Pool* existing() {
        const std::lock_guard guard(process_lock());
        Pool* pool = process_pool();
        return pool != nullptr && pool->pid_ == process::id() ? pool : nullptr;
    }

    void run(Work work, std::size_t helpers) {
        std::unique_lock busy(busy_, std::defer_lock);
        if (in_work || !busy.try_lock() || !start(helpers)) {
            run_here(work);
            return;
        }
        {
            const std::lock_guard guard(lock_);
            work_ = work;
            wanted_ = helpers;
            ++call_;
        }
        wake_.notify_all();
        run_here(work);  // never throws: for_each_index's work catches what its tasks throw
        std::unique_lock guard(lock_);
        work_ = Work{};  // threads waking from now on find nothing to do
        left_.wait(guard, [this] { return running_ == 0; });
    }

    bool end_threads() {
        if (in_work) return false;  // busy_ may be this thread's own
        const std::unique_lock busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        std::vector<std::thread> threads;
        {
            const std::lock_guard guard(lock_);
            ending_ = true;
            threads.swap(threads_);
            ended_.clear();
        }
        wake_.notify_all();
        for (std::thread& thread : threads) thread.join();
        const std::lock_guard guard(lock_);
        ending_ = false;
        return true;
    }

private:
    Pool() : pid_(process::id()) {}

    // Constant-initialised, so still there when the threads are ended at exit.
    static std::mutex& process_lock() {
        static constinit std::mutex lock;
        return lock;
    }
    static Pool*& process_pool() {
        static constinit Pool* pool = nullptr;
        return pool;
    }

    // Starts threads until there are `helpers`; false when none could be had.
    bool start(std::size_t helpers) {
        const std::lock_guard guard(lock_);
        join_ended();
        try {
            while (threads_.size() < helpers) {
                threads_.emplace_back(&Pool::serve, this);
            }
        } catch (...) {
            // Fewer threads: the ones there are do the work.
        }
        return !threads_.empty();
    }

    // Joins the threads that ended idle. Each has left lock_ for good once its id is listed.
    void join_ended() {
        for (const std::thread::id id : ended_) {
            const auto it =
                std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
            if (it == threads_.end()) continue;
            it->join();
            threads_.erase(it);
        }
        ended_.clear();
    }

    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock guard(lock_);
        for (;;) {
            // A thread left idle ends, so that the process is not kept multi-threaded (forking
            // warns of it); the next call starts it again.
            const bool called = wake_.wait_for(guard, kIdle, [&] { return call_ != seen || ending_; });
            if (ending_) return;
            if (!called) {
                ended_.push_back(std::this_thread::get_id());
                return;
            }
            seen = call_;
            if (work_.run == nullptr || wanted_ == 0) continue;
            --wanted_;
            const Work work = work_;
            ++running_;
            guard.unlock();
            run_here(work);
            guard.lock();
            if (--running_ == 0) left_.notify_all();
        }
    }

    const long pid_;
    std::mutex busy_;  // held by the call using the threads, and while they are ended
    std::mutex lock_;  // guards everything below
    std::vector<std::thread> threads_;  // started and not yet joined
    std::vector<std::thread::id> ended_;  // those of threads_ that ended idle
    bool ending_ = false;  // end_threads is ending them all
    std::condition_variable wake_;
    std::condition_variable left_;
    std::uint64_t call_ = 0;
    Work work_{};
    std::size_t wanted_ = 0;  // threads the current call still takes
    std::size_t running_ = 0;  // threads inside the current call's work
};

}  // namespace

void run_shared(Work work, std::size_t helpers) {
    if (helpers == 0) {
        run_here(work);
        return;
    }
    Pool::of_process().run(work, helpers);
}

bool end_kept_threads() {
    Pool* pool = Pool::existing();
    return pool == nullptr || pool->end_threads();
}

namespace {

// At exit the kept threads are ended and joined too: a thread left unjoined is a leak to
// ThreadSanitizer, and one ended idle would otherwise never be joined.
struct EndAtExit {
    EndAtExit() = default;
    EndAtExit(const EndAtExit&) = delete;
    EndAtExit& operator=(const EndAtExit&) = delete;
    ~EndAtExit() { end_kept_threads(); }
} end_at_exit;

}  // namespace

}  // namespace tessaly::parallel
