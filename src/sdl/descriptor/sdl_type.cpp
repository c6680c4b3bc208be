#include <algorithm>
#include <array>
#include <cstddef>

#include "sdl/descriptor/sdl_type.hpp"
#include "util/unicode.hpp"

namespace tessaly::sdl {
namespace {

// Indexed by the enumerator's value, so the order must follow SdlType: Key is 4 and finds "Key".
constexpr std::array<std::string_view, 19> kNames = {
    "Int",    "Float", "Bool",       "String32", "Key",          "StateDescriptor", "Creatable",
    "Double", "Time",  "Byte",       "Short",    "AgeTimeOfDay", "Vector3",         "Point3",
    "Rgb",    "Rgba",  "Quaternion", "Rgb8",     "Matrix44",
};

struct TypeWord {
    std::string_view word;
    SdlType type;
};

// Order matters where a type has two words: type_word returns the first match, so a variable read
// as PLKEY is written back as KEY.
constexpr TypeWord kWords[] = {
    {"INT", SdlType::Int},
    {"FLOAT", SdlType::Float},
    {"BOOL", SdlType::Bool},
    {"STRING32", SdlType::String32},
    {"KEY", SdlType::Key},
    {"PLKEY", SdlType::Key},
    {"STATEDESC", SdlType::StateDescriptor},
    {"CREATABLE", SdlType::Creatable},
    {"DOUBLE", SdlType::Double},
    {"TIME", SdlType::Time},
    {"BYTE", SdlType::Byte},
    {"SHORT", SdlType::Short},
    {"AGETIMEOFDAY", SdlType::AgeTimeOfDay},
    {"VECTOR3", SdlType::Vector3},
    {"POINT3", SdlType::Point3},
    {"RGB", SdlType::Rgb},
    {"RGBA", SdlType::Rgba},
    {"QUATERNION", SdlType::Quaternion},
    {"RGB8", SdlType::Rgb8},
    {"MATRIX44", SdlType::Matrix44},
};

// The length of AGETIMEOFDAY. A longer table entry would still match, but through
// unicode::to_upper.
constexpr std::size_t kLongestWord = 12;

std::optional<SdlType> find_upper(std::string_view upper) {
    for (const TypeWord& w : kWords) {
        if (w.word == upper) return w.type;
    }
    return std::nullopt;
}

}  // namespace

std::string_view type_name(SdlType type) { return kNames[static_cast<std::size_t>(type)]; }

std::string_view type_word(SdlType type) {
    for (const TypeWord& w : kWords) {
        if (w.type == type) return w.word;
    }
    return {};
}

std::optional<SdlType> type_of_word(std::string_view word) {
    // Upper-casing gives each character one or more, and a character takes at most four
    // bytes: a longer word upper-cases into none of the type words.
    if (word.size() > 4 * kLongestWord) return std::nullopt;
    // Plain ASCII words, nearly all of them, are upper-cased in place; a longer one is none.
    const bool ascii = std::ranges::all_of(word, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        if (word.size() > kLongestWord) return std::nullopt;
        char buffer[kLongestWord];
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = word[i];
            buffer[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return find_upper(std::string_view(buffer, word.size()));
    }
    // Some letters outside ASCII upper-case into ASCII ones (dotless i into I,
    // long s into S, the "st" ligature into ST), so a longer word may still match.
    return find_upper(unicode::to_upper(word));
}

}  // namespace tessaly::sdl
