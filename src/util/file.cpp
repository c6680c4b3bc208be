#include "util/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "util/text.hpp"

namespace tessaly::file {

namespace {

// Closes the descriptor on every path out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Paths are handed to the system as C strings: an embedded NUL would silently
// name another file, so it is refused the way the system refuses bad names.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Reads until EOF into `out` starting at `filled`; grows past the expected size
// if the file grew since it was measured.
Status read_rest(int fd, ByteBuffer& out, std::size_t filled) {
    std::vector<std::uint8_t> extra;
    for (;;) {
        std::uint8_t* dst;
        std::size_t room;
        if (filled < out.size()) {
            dst = out.data() + filled;
            room = out.size() - filled;
        } else {
            const std::size_t at = extra.size();
            extra.resize(at + 65536);
            dst = extra.data() + at;
            room = 65536;
        }
        const ssize_t got = ::read(fd, dst, room);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (filled >= out.size()) extra.resize(extra.size() - room + static_cast<std::size_t>(got));
        if (got == 0) break;
        if (filled < out.size()) filled += static_cast<std::size_t>(got);
    }
    if (extra.empty()) {
        out.shrink(filled);
        return {};
    }
    ByteBuffer grown(out.size() + extra.size());
    std::memcpy(grown.data(), out.data(), out.size());
    std::memcpy(grown.data() + out.size(), extra.data(), extra.size());
    out = std::move(grown);
    return {};
}

}  // namespace

Error nul_error() { return Error{"file name contained an unexpected NUL byte", nullptr, std::nullopt}; }

Error os_error(int err) {
    return Error{std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")", nullptr, std::nullopt};
}

Result<ByteBuffer> read_all(const std::string& path) {
    if (has_nul(path)) return std::unexpected(nul_error());
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(os_error(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error(errno));
    const std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    ByteBuffer out(expected);
    TRY_VOID(read_rest(fd.get(), out, 0));
    return out;
}

namespace {

// Reads into `out` from `filled` until it is full or the file ends; returns
// the bytes now in `out`.
Result<std::size_t> fill(int fd, char* out, std::size_t size, std::size_t filled) {
    while (filled < size) {
        const ssize_t got = ::read(fd, out + filled, size - filled);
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

Result<std::string> read_text(const std::string& path) {
    if (has_nul(path)) return std::unexpected(nul_error());
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(os_error(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error(errno));
    // Read straight into the string: one byte more than measured, so that a
    // file as measured ends within the first request; a file that is not a
    // regular one, or grew meanwhile, is read on in steps.
    std::string text;
    std::size_t size = (S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0) + 1;
    Status status;
    for (;;) {
        const std::size_t before = text.size();
        text.resize_and_overwrite(size, [&](char* out, std::size_t n) -> std::size_t {
            auto filled = fill(fd.get(), out, n, before);
            if (!filled) {
                status = std::unexpected(std::move(filled).error());
                return before;
            }
            return *filled;
        });
        if (!status) return std::unexpected(std::move(status).error());
        if (text.size() < size) break;
        size = text.size() + 65536;
    }
    if (!text::is_valid_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}))
        return fail("stream did not contain valid UTF-8");
    return text;
}

Status write_all(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces) {
    if (has_nul(path)) return std::unexpected(nul_error());
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(os_error(errno));
    for (auto piece : pieces) {
        while (!piece.empty()) {
            const ssize_t put = ::write(fd.get(), piece.data(), piece.size());
            if (put < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(os_error(errno));
            }
            piece = piece.subspan(static_cast<std::size_t>(put));
        }
    }
    if (::close(fd.release()) != 0) return std::unexpected(os_error(errno));
    return {};
}

}  // namespace tessaly::file
