#pragma once
// File names as the system's file calls take them. Names travel through the
// core as UTF-8 bytes; Windows' wide-character calls need UTF-16, and its
// narrow ones would read the bytes in the ANSI code page instead.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace tessaly::file {

// The UTF-16 of a UTF-8 name. A surrogate written as three bytes (what
// Python's "surrogatepass" makes of a lone surrogate) becomes that code unit,
// so that every UTF-16 name can be reached; other ill-formed bytes fail.
Result<std::u16string> to_utf16(std::string_view utf8);

// The inverse of to_utf16: a lone surrogate is written as three bytes.
std::string from_utf16(std::u16string_view utf16);

// The path to hand to the system: on Windows the UTF-16 of `name`, elsewhere
// its bytes as they are. A NUL byte is refused: it would silently name
// another file.
Result<std::filesystem::path> native_path(const std::string& name);

// The name of a native path in the core's form (the inverse of native_path).
std::string name_of(const std::filesystem::path& path);

}  // namespace tessaly::file
