#pragma once
// The records of a parsed ".sdl" file: state descriptors, named and versioned
// lists of typed variables.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdl/descriptor/sdl_type.hpp"

namespace tessaly::sdl {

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

}  // namespace tessaly::sdl
