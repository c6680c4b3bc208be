#pragma once
// The variable types of a state descriptor and the type words that name them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaly::sdl {

enum class SdlType : std::uint8_t {
    Int,
    Float,
    Bool,
    String32,
    Key,
    StateDescriptor,
    Creatable,
    Double,
    Time,
    Byte,
    Short,
    AgeTimeOfDay,
    Vector3,
    Point3,
    Rgb,
    Rgba,
    Quaternion,
    Rgb8,
    Matrix44,
};

// The display name: the enumerator's own name.
std::string_view type_name(SdlType type);

// The type a type word names, compared after Unicode upper-casing; nothing for
// a word outside the table.
std::optional<SdlType> type_of_word(std::string_view word);

// The first word of the table that names the type, upper case.
std::string_view type_word(SdlType type);

}  // namespace tessaly::sdl
