#pragma once
// State descriptors written back as ".sdl" text.

#include <string>

#include "sdl/descriptor/state_descriptor.hpp"

namespace tessaly::sdl {

// One block that the reader reads back into `descriptor`: names and option
// values never hold white space, and a variable's name never holds "[", so
// each stands in its own word. A variable of another descriptor's type is
// written with the type word STATEDESC, which keeps its options.
std::string descriptor_text(const StateDescriptor& descriptor);

}  // namespace tessaly::sdl
