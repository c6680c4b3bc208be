/*
 * Reads files whole or in part, writes them, replaces them through a temporary file and lists
 * directories, over a thin layer of descriptor calls that hides the difference between Windows and
 * POSIX. Reads turn the path into its native form, open a descriptor held by Fd, measure the file
 * and then loop over partial reads until the buffer is full or the file ends. The measured size
 * only picks the buffer and the strategy, since a pipe or device measures as 0. Failures of reads,
 * write_all and listings come back as Error values built from errno, while the replacing functions
 * return the step that failed with its code. Replacing relies on its order: create the temporary
 * file, write it, close it, and only then rename it over the target.
 */
#include "util/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "util/native_path.hpp"
#include "util/text.hpp"

namespace tessaly::file {

namespace {

// The few descriptor calls, through the C runtime's wide-character names on
// Windows; binary mode there, and descriptors kept from child processes.
#ifdef _WIN32
int open_for_reading(const std::filesystem::path& path) {
    return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int open_for_writing(const std::filesystem::path& path) {
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
// _read and _write take an unsigned int count.
unsigned int io_count(std::size_t size) { return static_cast<unsigned int>(std::min<std::size_t>(size, INT_MAX)); }
int open_new(const std::filesystem::path& path) {
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int remove_file(const std::filesystem::path& path) { return ::_wunlink(path.c_str()); }
// Goes through std::filesystem::rename because the C runtime's own rename on Windows refuses a
// target that already exists. The result is 0 or -1, as from the POSIX call.
int rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (!error) return 0;
    errno = error.value();
    return -1;
}
// A request above INT_MAX is cut down to it, so one call may move less than was asked even from a
// large file; callers have to loop.
std::ptrdiff_t read_some(int fd, void* out, std::size_t size) { return ::_read(fd, out, io_count(size)); }
std::ptrdiff_t write_some(int fd, const void* data, std::size_t size) { return ::_write(fd, data, io_count(size)); }
int close_fd(int fd) { return ::_close(fd); }
bool seek_to(int fd, std::uint64_t offset) { return ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0; }
#else
int open_for_reading(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
// The old contents are gone as soon as this succeeds, before the first byte is written.
int open_for_writing(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
// O_EXCL makes the open fail when the name is already taken, so a caller that gets a descriptor
// knows the file is one it has just created.
int open_new(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()); }
int rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str());
}
std::ptrdiff_t read_some(int fd, void* out, std::size_t size) { return ::read(fd, out, size); }
std::ptrdiff_t write_some(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int close_fd(int fd) { return ::close(fd); }
bool seek_to(int fd, std::uint64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }
#endif

// The size of a regular file; 0 for anything else (a pipe, a device), which
// is then read in steps.
Result<std::size_t> measured_size(int fd) {
#ifdef _WIN32
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0) return std::unexpected(os_error(errno));
    const bool regular = (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno));
    const bool regular = S_ISREG(st.st_mode);
#endif
    // An empty regular file gives 0 too, so callers cannot take 0 to mean "not a regular file";
    // they have to read to find out whether there is anything.
    return regular ? static_cast<std::size_t>(st.st_size) : 0;
}

// Closes the descriptor on every path out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    // Two owners of one descriptor would close it twice, and by the second time the number may
    // belong to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) close_fd(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    // Leaves -1 behind, which the destructor skips, so the caller can close the descriptor itself
    // and look at the result.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Reads until EOF into `out` starting at `filled`; grows past the expected size
// if the file grew since it was measured.
Status read_rest(int fd, ByteBuffer& out, std::size_t filled) {
    // Takes what arrives beyond the size of `out`: everything from a pipe, or the tail of a file
    // that grew.
    std::vector<std::uint8_t> extra;
    for (;;) {
        std::uint8_t* dst;
        std::size_t room;
        if (filled < out.size()) {
            dst = out.data() + filled;
            room = out.size() - filled;
        } else {
            // A file that is just as long as measured comes here as well: `out` is full, but only
            // a read returning 0 proves the end. For a file of 100 bytes the first read may fill
            // `out`, and the next one, into `extra`, returns 0.
            const std::size_t at = extra.size();
            extra.resize(at + 65536);
            dst = extra.data() + at;
            room = 65536;
        }
        const std::ptrdiff_t got = read_some(fd, dst, room);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        // Cuts the step just added back to the bytes that arrived. With 65536 bytes kept and 1000
        // newly read, 131072 - 65536 + 1000 leaves 66536; at the end of the file `got` is 0 and
        // the whole step goes.
        if (filled >= out.size()) extra.resize(extra.size() - room + static_cast<std::size_t>(got));
        if (got == 0) break;
        if (filled < out.size()) filled += static_cast<std::size_t>(got);
    }
    if (extra.empty()) {
        // A file that became shorter after it was measured ends early: 60 bytes read into a buffer
        // of 100 leave 60 in view.
        out.shrink(filled);
        return {};
    }
    // `extra` is used only once `out` is full, so all of `out` is file data and the two parts join
    // without a gap.
    ByteBuffer grown(out.size() + extra.size());
    std::memcpy(grown.data(), out.data(), out.size());
    std::memcpy(grown.data() + out.size(), extra.data(), extra.size());
    out = std::move(grown);
    return {};
}

}  // namespace

// No system call failed here, so the system code stays 0.
Error nul_error() { return Error{"file name contained an unexpected NUL byte", nullptr, std::nullopt, 0}; }

// The number appears in the text and is also kept in `system_code`, so callers can test for a
// cause without parsing the message. On Linux, 2 gives "No such file or directory (os error 2)".
Error os_error(int err) {
    return Error{std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")", nullptr, std::nullopt,
                 err};
}

Error os_error(const std::error_code& error) {
#ifdef _WIN32
    // std::filesystem reports the system's own codes there, which strerror does not know.
    if (error.category() == std::system_category())
        return Error{error.message() + " (os error " + std::to_string(error.value()) + ")", nullptr, std::nullopt, 0};
#endif
    // Elsewhere the value of a filesystem error is an errno, so the overload above can describe
    // it.
    return os_error(error.value());
}

Result<ByteBuffer> read_all(const std::string& path) {
    TRY(native, native_path(path));
    Fd fd(open_for_reading(native));
    if (fd.get() < 0) return std::unexpected(os_error(errno));
    TRY(expected, measured_size(fd.get()));
    ByteBuffer out(expected);
    TRY_VOID(read_rest(fd.get(), out, 0));
    return out;
}

namespace {

// Reads into `out` from `filled` until it is full or the file ends; returns
// the bytes now in `out`.
Result<std::size_t> fill(int fd, char* out, std::size_t size, std::size_t filled) {
    while (filled < size) {
        const std::ptrdiff_t got = read_some(fd, out + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

}  // namespace

// For a regular file the bytes past the measured end are not looked for, even if it has grown
// since; a range reaching beyond the end is shortened, not an error.
Result<ByteBuffer> read_part(const std::string& path, std::uint64_t offset, std::size_t limit) {
    TRY(native, native_path(path));
    Fd fd(open_for_reading(native));
    if (fd.get() < 0) return std::unexpected(os_error(errno));
    TRY(measured, measured_size(fd.get()));
    // An offset at or past the end gives an empty buffer. This also keeps `measured - offset`
    // below from wrapping around.
    if (measured != 0 && offset >= measured) return ByteBuffer();
    // The seek takes a signed 64-bit offset; a larger value would turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(os_error(EINVAL));
    }
    // Offset 0 needs no seek, which lets pipes be read from their start; they cannot seek, so any
    // other offset fails on them.
    if (offset != 0 && !seek_to(fd.get(), offset)) return std::unexpected(os_error(errno));
    if (measured != 0) {
        // With 1000 bytes measured, offset 900 and limit 4096, this asks for the 100 bytes that
        // remain. The minimum is taken in 64 bits, so the cast to size_t cannot exceed `limit`.
        ByteBuffer out(static_cast<std::size_t>(std::min<std::uint64_t>(measured - offset, limit)));
        TRY(filled, fill(fd.get(), reinterpret_cast<char*>(out.data()), out.size(), 0));
        out.shrink(filled);
        return out;
    }
    // Not a regular file (or an empty one): read in steps up to the limit or the end.
    std::vector<std::uint8_t> read;
    // The storage grows with the data rather than being allocated at `limit`, which may be far
    // more than there is. A limit of 100000 is read as 65536 and then 34464 bytes.
    while (read.size() < limit) {
        const std::size_t at = read.size();
        const std::size_t step = std::min<std::size_t>(65536, limit - at);
        read.resize(at + step);
        TRY(filled, fill(fd.get(), reinterpret_cast<char*>(read.data()), at + step, at));
        read.resize(filled);
        // fill() returns short only at the end of the file, never for a merely partial read, so no
        // further call is needed.
        if (filled < at + step) break;
    }
    return ByteBuffer::copy_of(read);
}

Result<std::string> read_text(const std::string& path) {
    TRY(native, native_path(path));
    Fd fd(open_for_reading(native));
    if (fd.get() < 0) return std::unexpected(os_error(errno));
    TRY(measured, measured_size(fd.get()));
    // Read straight into the string: one byte more than measured, so that a
    // file as measured ends within the first request; a file that is not a
    // regular one, or grew meanwhile, is read on in steps.
    std::string text;
    // A file of 100 bytes asks for 101: 100 arrive, the next read returns 0, and the short result
    // ends the loop below after one round. Asking for exactly 100 would fill the string and leave
    // the end unproven.
    std::size_t size = measured + 1;
    Status status;
    for (;;) {
        const std::size_t before = text.size();
        // Grows the string without zeroing the new part and keeps the first `before` bytes, after
        // which fill() continues. The callback can return only a length, so an error travels out
        // through `status`, and returning `before` drops whatever the failed round had read.
        text.resize_and_overwrite(size, [&](char* out, std::size_t n) -> std::size_t {
            auto filled = fill(fd.get(), out, n, before);
            if (!filled) {
                status = std::unexpected(std::move(filled).error());
                return before;
            }
            return *filled;
        });
        if (!status) return std::unexpected(std::move(status).error());
        // A full string means there may be more, so another 65536 bytes are requested; the
        // descriptor keeps its position between rounds.
        if (text.size() < size) break;
        size = text.size() + 65536;
    }
    // Checked once over the whole text, because a multi-byte character may be split between two
    // steps.
    if (!text::is_valid_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}))
        return fail("stream did not contain valid UTF-8");
    return text;
}

// Writes the pieces one after another straight into the target, so a failure midway leaves it
// incomplete; replace_file keeps the old contents until the new ones are written.
Status write_all(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces) {
    TRY(native, native_path(path));
    Fd fd(open_for_writing(native));
    if (fd.get() < 0) return std::unexpected(os_error(errno));
    for (auto piece : pieces) {
        while (!piece.empty()) {
            const std::ptrdiff_t put = write_some(fd.get(), piece.data(), piece.size());
            if (put < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(os_error(errno));
            }
            // A write may take only part of the piece. `piece` is a copy of the caller's span, so
            // advancing it leaves the caller's list unchanged.
            piece = piece.subspan(static_cast<std::size_t>(put));
        }
    }
    // Some file systems report a failed write only at close, and the destructor of Fd would drop
    // that result. The descriptor is released first, so it is closed once whatever the outcome.
    if (close_fd(fd.release()) != 0) return std::unexpected(os_error(errno));
    return {};
}

namespace {

// Writes all of `data`, a call at a time; false with errno set on failure.
bool write_whole(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const std::ptrdiff_t put = write_some(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

// The target's name refers to its old contents until the rename, so a failure in any earlier step
// leaves it as it was. Both paths should lie on one file system, since a POSIX rename does not
// cross between them.
std::optional<ReplaceFailure> replace_file(const std::string& path, const std::string& temporary,
                                           std::span<const std::uint8_t> data) {
    auto target = native_path(path);
    auto scratch = native_path(temporary);
    if (!target || !scratch) return ReplaceFailure{ReplaceStep::Open, EINVAL};
    const int fd = open_new(*scratch);
    // Returns without removing anything: the temporary name may belong to a file that this call
    // did not create.
    if (fd < 0) return ReplaceFailure{ReplaceStep::Open, errno};
    std::optional<ReplaceFailure> failed;
    // errno is saved at once, because the close that follows may overwrite it.
    if (!write_whole(fd, data)) failed = ReplaceFailure{ReplaceStep::Write, errno};
    // The close stands first in the condition so that it runs even after a failed write; its own
    // error counts only when nothing failed before it.
    if (close_fd(fd) != 0 && !failed) failed = ReplaceFailure{ReplaceStep::Write, errno};
    if (!failed && rename_over(*scratch, *target) != 0) failed = ReplaceFailure{ReplaceStep::Replace, errno};
    // From here on the temporary file is known to be this call's own, so it is removed after any
    // failure. The result of the removal is ignored in favour of the first error.
    if (failed) remove_file(*scratch);
    return failed;
}

#ifdef _WIN32
// No handle is held here; each replacement joins the folder's path with the two names anew.
Folder::Folder(const std::string& path) : path_(path) {}

Folder::~Folder() = default;

std::optional<ReplaceFailure> Folder::replace_file(std::string_view name, std::string_view temporary,
                                                   std::span<const std::uint8_t> data) const {
    return file::replace_file(join(path_, name), join(path_, temporary), data);
}
#else
namespace {

// A descriptor that serves only to name the folder in the calls relative to it: it needs no read
// permission on the folder, only what making files in it needs.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
// Where O_PATH does not exist, opening the folder does require read permission on it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// `name` as the system takes it; nullopt for a name holding a NUL byte, which would name another file.
std::optional<std::string> c_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(name);
}

}  // namespace

// A constructor cannot return an error, so the reason is kept in `error_` and every replace_file
// call on this folder reports it as a failure to open.
Folder::Folder(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        error_ = EINVAL;
        return;
    }
    fd_ = ::open(path.c_str(), kFolderFlags);
    if (fd_ < 0) error_ = errno;
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

// Follows the same steps as the free function, but resolves both names against the open
// descriptor: if the folder is renamed in the meantime, the calls still reach the folder that was
// opened.
std::optional<ReplaceFailure> Folder::replace_file(std::string_view name, std::string_view temporary,
                                                   std::span<const std::uint8_t> data) const {
    if (fd_ < 0) return ReplaceFailure{ReplaceStep::Open, error_};
    const auto target = c_name(name);
    const auto scratch = c_name(temporary);
    if (!target || !scratch) return ReplaceFailure{ReplaceStep::Open, EINVAL};
    const int fd = ::openat(fd_, scratch->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return ReplaceFailure{ReplaceStep::Open, errno};
    std::optional<ReplaceFailure> failed;
    if (!write_whole(fd, data)) failed = ReplaceFailure{ReplaceStep::Write, errno};
    if (::close(fd) != 0 && !failed) failed = ReplaceFailure{ReplaceStep::Write, errno};
    if (!failed && ::renameat(fd_, scratch->c_str(), fd_, target->c_str()) != 0)
        failed = ReplaceFailure{ReplaceStep::Replace, errno};
    if (failed) ::unlinkat(fd_, scratch->c_str(), 0);
    return failed;
}
#endif

}  // namespace tessaly::file

namespace tessaly::file {

namespace {

// The names of the entries of `directory` that `wanted` takes, sorted by their bytes.
template <class Wanted>
Result<std::vector<std::string>> entry_names(const std::string& directory, Wanted&& wanted) {
    TRY(native, native_path(directory));
    std::error_code error;
    std::filesystem::directory_iterator entry(native, error);
    if (error) return std::unexpected(os_error(error));
    std::vector<std::string> names;
    // A failed increment() leaves the reason in `error`.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (wanted(*entry)) names.push_back(name_of(entry->path().filename()));
    }
    if (error) return std::unexpected(os_error(error));
    // The system lists entries in no particular order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Symbolic links are followed, so a link to a regular file counts. An entry whose kind cannot be
// determined, such as a dangling link, yields false and is left out instead of failing the
// listing.
Result<std::vector<std::string>> file_names(const std::string& directory) {
    return entry_names(directory, [](const std::filesystem::directory_entry& entry) {
        std::error_code kind;
        return entry.is_regular_file(kind);
    });
}

Result<std::vector<std::string>> folder_names(const std::string& directory) {
    return entry_names(directory, [](const std::filesystem::directory_entry& entry) {
        std::error_code kind;
        return entry.is_directory(kind);
    });
}

// Both "a" and "a/" joined with "b" give "a/b". An empty directory gives plain "b", since adding a
// separator would turn a relative name into one at the root.
std::string join(const std::string& directory, std::string_view name) {
    std::string path = directory;
    bool separated = path.empty() || path.back() == '/';
#ifdef _WIN32
    separated = separated || path.back() == '\\';
#endif
    if (!separated) path += '/';
    path += name;
    return path;
}

}  // namespace tessaly::file
