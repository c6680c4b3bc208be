#pragma once
// New files written on a few threads of their own while the caller goes on: folders of files are
// queued whole, and each thread takes the next folder and writes all its files (the files of one
// folder wait for its lock in the system; those of different folders do not). Each file is written
// as `file::replace_file` writes it, relative to its folder's descriptor (`file::Folder`).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/file.hpp"

namespace tessaly::file {

// A file to queue: its name and temporary name in its folder, and its bytes (copied by `add`).
struct NewFile {
    std::string_view name;
    std::string_view temporary;
    std::span<const std::uint8_t> data;
};

// A file that could not be written, by its index through the files added since the last wait.
struct FailedFile {
    std::size_t index;
    ReplaceFailure failure;
};

class FileWriter {
public:
    // The bytes queued at most before `add` waits: a caller faster than the disk is held back
    // rather than copying a whole set's files.
    static constexpr std::size_t kMostQueued = std::size_t{64} << 20;

    // Up to `threads` threads (at least one, at most one per core), started on the first folder
    // added; `add` waits while the files queued and not yet written hold `most_queued` bytes.
    explicit FileWriter(std::size_t threads, std::size_t most_queued = kMostQueued);
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    // Writes what is still queued, then ends the threads.
    ~FileWriter();

    // Whether this is a copy made by fork in a child process, where its threads are not: such a
    // copy may be neither used nor destroyed (its lock may have been held), only left.
    [[nodiscard]] bool inherited() const;

    // Queues the files of `folder`, copied, and returns once there is room for them. Where no
    // thread can be started, they are written before it returns.
    void add(std::string_view folder, std::span<const NewFile> files);

    // Returns once every file added is written, its threads ended (the next folder added starts
    // them again; a process left with no threads of a writer at rest may fork): the failures among
    // the files added since the last wait, in the order they were added.
    std::vector<FailedFile> wait();

private:
    // One folder's files: their names and bytes each in one block, so that queueing copies them in
    // a few allocations rather than a few for each file.
    struct Queued {
        struct Entry {
            std::size_t name_at, name_size, temporary_at, temporary_size, data_at, data_size;
        };
        std::string folder;
        std::string names;
        std::vector<std::uint8_t> bytes;
        std::vector<Entry> entries;
        std::size_t first = 0;  // the index of its first file
    };

    // Takes folders until nothing is queued once the generation has passed `generation`.
    void serve(std::size_t generation);
    // Ends the threads started so far, once nothing is queued.
    void end_threads();
    void write(const Queued& queued, std::vector<FailedFile>& failures) const;

    long process_;
    std::size_t most_threads_;
    std::size_t most_queued_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable work_;  // a folder queued, or the end
    std::condition_variable idle_;  // nothing queued and no folder being written
    std::condition_variable room_;  // a folder written
    std::size_t queued_ = 0;  // the bytes of the folders queued or being written
    std::deque<Queued> queue_;
    std::size_t writing_ = 0;  // folders taken and not yet written
    std::size_t added_ = 0;  // files added since the last wait
    std::vector<FailedFile> failures_;
    std::size_t generation_ = 0;  // of the threads started now
};

}  // namespace tessaly::file
