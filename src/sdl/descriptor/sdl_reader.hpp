#pragma once
// The ".sdl" reader: the blocks of a text and the variables of each.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/descriptor/state_descriptor.hpp"

namespace tessaly::sdl {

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
