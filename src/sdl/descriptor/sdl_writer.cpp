/*
 * Builds one STATEDESC block by appending its header, a VAR line for each variable in stored
 * order, and the closing brace.
 */
#include "sdl/descriptor/sdl_writer.hpp"

namespace tessaly::sdl {

std::string descriptor_text(const StateDescriptor& descriptor) {
    std::string out = "STATEDESC " + descriptor.name + "\n{\nVERSION " + std::to_string(descriptor.version) + "\n";
    for (const VarDescriptor& v : descriptor.variables) {
        out += "VAR ";
        out += type_word(v.var_type);
        // An empty count text reads as 0, a variable-length array.
        out += " " + v.name + "[" + (v.count == 0 ? std::string() : std::to_string(v.count)) + "]";
        // Presence decides, not content: an option holding an empty string still writes
        // "DEFAULT=", while an absent one writes nothing.
        if (v.default_value) out += " DEFAULT=" + *v.default_value;
        if (v.default_option) out += " DEFAULTOPTION=" + *v.default_option;
        if (v.display_option) out += " DISPLAYOPTION=" + *v.display_option;
        out += "\n";
    }
    out += "}\n";
    return out;
}

}  // namespace tessaly::sdl
