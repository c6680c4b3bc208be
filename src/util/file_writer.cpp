/*
 * Copies whole folders of files into a bounded queue and writes them to disk on background
 * threads. `add` packs one folder, starts threads if too few run, and queues it; `serve` takes
 * folders one at a time and hands each to `write` with the lock released. The queue, counters and
 * collected failures are shared under `lock_`. `wait` drains the queue, ends the threads and
 * returns the failures, after which indices start again from zero.
 */
#include "util/file_writer.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "util/process.hpp"

namespace tessaly::file {

// `hardware_concurrency` may return 0, so the upper bound is raised to 1 to keep the clamp's range
// valid: on four cores, 0 gives 1 and 8 gives 4.
FileWriter::FileWriter(std::size_t threads, std::size_t most_queued)
    : process_(process::id()),
      most_threads_(std::clamp<std::size_t>(threads, 1, std::max(1U, std::thread::hardware_concurrency()))),
      most_queued_(most_queued) {}

bool FileWriter::inherited() const { return process_ != process::id(); }

FileWriter::~FileWriter() { end_threads(); }

void FileWriter::end_threads() {
    std::vector<std::thread> ending;
    {
        const std::lock_guard guard(lock_);
        // The handles are moved out so that the joins below run without the lock, which each
        // thread needs in order to finish.
        ending = std::exchange(threads_, {});
        ++generation_;  // the threads started before end once nothing is queued
    }
    work_.notify_all();
    for (std::thread& thread : ending) thread.join();
}

void FileWriter::add(std::string_view folder, std::span<const NewFile> files) {
    Queued queued{std::string(folder), {}, {}, {}, 0};
    std::size_t name_bytes = 0, data_bytes = 0;
    for (const NewFile& file : files) {
        name_bytes += file.name.size() + file.temporary.size();
        data_bytes += file.data.size();
    }
    queued.names.reserve(name_bytes);
    queued.bytes.reserve(data_bytes);
    queued.entries.reserve(files.size());
    for (const NewFile& file : files) {
        const std::size_t name_at = queued.names.size();
        queued.names += file.name;
        queued.names += file.temporary;
        // Offsets, not views, since moving a short string into the queue would leave views
        // dangling. Names of 5 and 7 bytes give 0 and 5, and the next file starts at 12.
        queued.entries.push_back({name_at, file.name.size(), name_at + file.name.size(), file.temporary.size(),
                                  queued.bytes.size(), file.data.size()});
        queued.bytes.insert(queued.bytes.end(), file.data.begin(), file.data.end());
    }
    std::unique_lock guard(lock_);
    // After a folder of 3 files the next one has `first` 3, so its second file reports index 4.
    queued.first = std::exchange(added_, added_ + files.size());
    if (threads_.size() < most_threads_) {
        try {
            while (threads_.size() < most_threads_) threads_.emplace_back([this, g = generation_] { serve(g); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for; none at all: the caller writes.
        }
    }
    if (threads_.empty()) {
        guard.unlock();
        std::vector<FailedFile> failures;
        write(queued, failures);
        guard.lock();
        failures_.insert(failures_.end(), failures.begin(), failures.end());
        return;
    }
    // A folder larger than the room is taken once all before it are written.
    room_.wait(guard, [this] { return queued_ < most_queued_; });
    queued_ += queued.bytes.size();
    queue_.push_back(std::move(queued));
    guard.unlock();
    work_.notify_one();
}

std::vector<FailedFile> FileWriter::wait() {
    std::vector<FailedFile> failures;
    {
        std::unique_lock guard(lock_);
        // An empty queue is not enough: a folder already taken may still be being written.
        idle_.wait(guard, [this] { return queue_.empty() && writing_ == 0; });
        added_ = 0;
        failures = std::exchange(failures_, {});
    }
    end_threads();
    // Threads finish folders in no fixed order, so sorting by index restores the order of adding.
    std::ranges::sort(failures, {}, &FailedFile::index);
    return failures;
}

void FileWriter::serve(std::size_t generation) {
    std::vector<FailedFile> failures;
    std::unique_lock guard(lock_);
    for (;;) {
        work_.wait(guard, [&] { return !queue_.empty() || generation_ != generation; });
        if (queue_.empty()) return;  // ended, and nothing left to write
        const Queued queued = std::move(queue_.front());
        queue_.pop_front();
        ++writing_;
        guard.unlock();
        write(queued, failures);
        guard.lock();
        failures_.insert(failures_.end(), failures.begin(), failures.end());
        failures.clear();
        // Subtracted only after the write, so folders in progress still count against the room.
        queued_ -= queued.bytes.size();
        room_.notify_all();
        if (--writing_ == 0 && queue_.empty()) idle_.notify_all();
    }
}

// Touches no member that changes, so it runs without the lock.
void FileWriter::write(const Queued& queued, std::vector<FailedFile>& failures) const {
    const Folder folder(queued.folder);
    const std::string_view names = queued.names;
    for (std::size_t n = 0; n < queued.entries.size(); ++n) {
        const Queued::Entry& entry = queued.entries[n];
        auto failed = folder.replace_file(names.substr(entry.name_at, entry.name_size),
                                          names.substr(entry.temporary_at, entry.temporary_size),
                                          std::span(queued.bytes).subspan(entry.data_at, entry.data_size));
        if (failed) failures.push_back({queued.first + n, *failed});
    }
}

}  // namespace tessaly::file
