// Any bytes loaded into a registry of ".sdl" descriptors: it keeps the text and
// reads a block's variables when asked, and what it counts and finds must be
// what parsing the whole text gives, the first of a version for an exact version
// and the last of the highest for version 0. A registry loaded with another's
// texts holds the same descriptors.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "sdl/descriptor/sdl_manager.hpp"
#include "sdl/descriptor/sdl_reader.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::sdl::parse_descriptors;
using tessaly::sdl::SdlManager;
using tessaly::sdl::StateDescriptor;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::vector<StateDescriptor> descriptors = parse_descriptors(content);
    SdlManager registry;
    check(registry.add(std::string(content)) == descriptors.size(), "registry count differs from the parse");
    check(registry.size() == descriptors.size(), "registry size differs from the parse");
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        const StateDescriptor& d = descriptors[i];
        // The registry answers a question alike however often it is asked: each name, and each
        // version of it, is looked up at its first descriptor (every look-up reads the variables).
        bool name_asked = false;
        bool version_asked = false;
        for (std::size_t j = 0; j < i; ++j) {
            if (descriptors[j].name != d.name) continue;
            name_asked = true;
            version_asked = version_asked || descriptors[j].version == d.version;
        }
        if (version_asked) continue;
        const StateDescriptor* first = nullptr;
        const StateDescriptor* newest = nullptr;
        for (const StateDescriptor& e : descriptors) {
            if (e.name != d.name) continue;
            if (!first && e.version == d.version) first = &e;
            if (!newest || e.version >= newest->version) newest = &e;
        }
        if (!name_asked) check(registry.find(d.name, 0) == *newest, "find(name, 0) differs from the parse");
        if (d.version != 0)
            check(registry.find(d.name, d.version) == *first, "find(name, version) differs from the parse");
    }
    SdlManager copy;
    for (const auto& text : registry.sources()) copy.add(*text);
    check(copy.descriptors() == registry.descriptors(), "a registry of the texts holds other descriptors");
    return 0;
}
