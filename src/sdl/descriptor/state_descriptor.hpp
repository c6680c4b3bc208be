#pragma once
// The records of a parsed ".sdl" file: state descriptors, named and versioned
// lists of typed variables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct VarDescriptor {
    std::string name;
    SdlType var_type = SdlType::Int;
    std::uint64_t count = 1;  // 0: an array of variable length
    std::optional<std::string> default_value;
    std::optional<std::string> display_option;
    std::optional<std::string> default_option;

    bool operator==(const VarDescriptor&) const = default;
};

struct StateDescriptor {
    std::string name;
    std::uint32_t version = 0;
    std::vector<VarDescriptor> variables;

    bool operator==(const StateDescriptor&) const = default;
};

// The descriptors of an ".sdl" text in the order their blocks close. Blocks
// left open are dropped; nothing in the text is an error.
std::vector<StateDescriptor> parse_descriptors(std::string_view text);

// A closed block of an ".sdl" text with its variables not yet read: `body`
// holds the whole lines between the block's opening line and its "}" line.
struct DescriptorBlock {
    std::string name;
    std::uint32_t version = 0;
    std::string_view body;
};

// The blocks of `text` in the order they close; parse_descriptors reads
// the variables of each.
std::vector<DescriptorBlock> find_blocks(std::string_view text);

// The variables declared in a block body.
std::vector<VarDescriptor> read_variables(std::string_view body);

}  // namespace tessaly::sdl
