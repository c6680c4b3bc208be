#pragma once
// Whole-file reads and writes. Errors carry the system's message followed by
// " (os error N)".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/byte_buffer.hpp"
#include "util/error.hpp"

namespace tessaly::file {

// The error of a failed system call, from errno.
Error os_error(int err);

// The error of a failed std::filesystem call.
Error os_error(const std::error_code& error);

// The error of a path holding a NUL byte, which no system call can be given.
Error nul_error();

Result<ByteBuffer> read_all(const std::string& path);

// Up to `limit` bytes of the file from `offset` on: fewer where the file ends first, none past its end.
Result<ByteBuffer> read_part(const std::string& path, std::uint64_t offset, std::size_t limit);

// The whole file as UTF-8 text; bytes that are not well-formed UTF-8 fail the read.
Result<std::string> read_text(const std::string& path);

// Creates or truncates `path` and writes the pieces one after the other.
Status write_all(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces);

// Which call of a file's replacement failed, and its errno.
enum class ReplaceStep : std::uint8_t { Open, Write, Replace };
struct ReplaceFailure {
    ReplaceStep step;
    int code;
};

// Writes `data` to `temporary`, a new file made exclusively, then renames it over `path` (a link there
// is replaced, not followed); on any failure the temporary file is removed and `path` left untouched.
std::optional<ReplaceFailure> replace_file(const std::string& path, const std::string& temporary,
                                           std::span<const std::uint8_t> data);

// A folder held open, new files made in it and renamed within it relative to its descriptor: no
// lookup of the folder's path for each file. A folder that cannot be opened makes each of its
// files fail at its creation, with the folder's errno.
class Folder {
public:
    explicit Folder(const std::string& path);
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // `replace_file` of `name` in this folder by way of its `temporary` name beside it.
    std::optional<ReplaceFailure> replace_file(std::string_view name, std::string_view temporary,
                                               std::span<const std::uint8_t> data) const;

private:
#ifdef _WIN32
    std::string path_;
#else
    int fd_ = -1;
    int error_ = 0;  // errno of the failed open, when fd_ is -1
#endif
};

// The names of the regular files (links to them included) directly in
// `directory`, sorted by their bytes.
Result<std::vector<std::string>> file_names(const std::string& directory);

// The names of the folders (links to them included) directly in `directory`, sorted by their bytes.
Result<std::vector<std::string>> folder_names(const std::string& directory);

// `name` within `directory`, with a separator between them where none ends the directory.
std::string join(const std::string& directory, std::string_view name);

}  // namespace tessaly::file
