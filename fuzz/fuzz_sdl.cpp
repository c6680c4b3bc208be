// Any bytes parse as ".sdl" content. Line ends written as carriage return and
// line feed read the same as line feeds alone; names never hold whitespace,
// and variable names never hold "["; the registry finds what the parse gave.
// Each descriptor's written text (which pickling carries) parses back into it,
// and a registry loaded with another's texts holds the same descriptors.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "sdl/descriptor/sdl_manager.hpp"
#include "sdl/descriptor/sdl_reader.hpp"
#include "sdl/descriptor/sdl_writer.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::sdl::parse_descriptors;
using tessaly::sdl::SdlManager;
using tessaly::sdl::StateDescriptor;

bool has_ascii_space(std::string_view text) { return text.find_first_of(" \t\n\v\f\r") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto descriptors = parse_descriptors(content);
    for (const StateDescriptor& d : descriptors) {
        check(!has_ascii_space(d.name), "descriptor name holds whitespace");
        for (const auto& v : d.variables) {
            check(!has_ascii_space(v.name), "variable name holds whitespace");
            check(v.name.find('[') == std::string::npos, "variable name holds [");
        }
        check(parse_descriptors(tessaly::sdl::descriptor_text(d)) == std::vector<StateDescriptor>{d},
              "a descriptor's text parses into another");
    }
    check(parse_descriptors(tessaly::fuzz::without_crlf(content)) == descriptors, "crlf reads differently from lf");

    // The registry keeps the text and reads a block's variables when asked:
    // what it finds must be what the whole parse gave, first of a version
    // for an exact version and the last of the highest for version 0.
    SdlManager registry;
    check(registry.add(std::string(content)) == descriptors.size(), "registry count differs from the parse");
    check(registry.size() == descriptors.size(), "registry size differs from the parse");
    for (const StateDescriptor& d : descriptors) {
        const StateDescriptor* first = nullptr;
        const StateDescriptor* newest = nullptr;
        for (const StateDescriptor& e : descriptors) {
            if (e.name != d.name) continue;
            if (!first && e.version == d.version) first = &e;
            if (!newest || e.version >= newest->version) newest = &e;
        }
        check(registry.find(d.name, 0) == *newest, "find(name, 0) differs from the parse");
        if (d.version != 0)
            check(registry.find(d.name, d.version) == *first, "find(name, version) differs from the parse");
    }
    SdlManager copy;
    for (const auto& text : registry.sources()) copy.add(*text);
    check(copy.descriptors() == registry.descriptors(), "a registry of the texts holds other descriptors");
    return 0;
}
