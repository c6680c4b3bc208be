// Any bytes parse as ".sdl" content. Line ends written as carriage return and
// line feed read the same as line feeds alone; names never hold whitespace,
// and variable names never hold "["; a pass over every line finds the same
// blocks. Each descriptor's written text (which pickling carries) parses back
// into it. The registry of the same content is fuzz_sdl_registry's.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "sdl/descriptor/sdl_reader.hpp"
#include "sdl/descriptor/sdl_writer.hpp"
#include "util/lines.hpp"
#include "util/numbers.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::sdl::DescriptorBlock;
using tessaly::sdl::parse_descriptors;
using tessaly::sdl::StateDescriptor;

bool has_ascii_space(std::string_view text) { return text.find_first_of(" \t\n\v\f\r") != std::string_view::npos; }

// The blocks as a pass over every line finds them, which the reader's jumps
// between landmark lines must equal: name, version and the body's very bytes.
std::vector<DescriptorBlock> blocks_line_by_line(std::string_view content) {
    std::vector<DescriptorBlock> done;
    std::optional<DescriptorBlock> open;
    std::size_t body_start = 0;
    tessaly::text::Lines lines(content);
    std::string_view line;
    for (;;) {
        const std::size_t line_start = content.size() - lines.rest().size();
        if (!lines.next(line)) break;
        line = tessaly::text::trim_start(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("STATEDESC")) {
            tessaly::text::Words words(line);
            std::string_view keyword, name;
            words.next(keyword);
            words.next(name);
            open.emplace(DescriptorBlock{std::string(name), 0, {}});
            body_start = content.size() - lines.rest().size();
        } else if (line.front() == '}' && tessaly::text::trim(line) == "}") {
            if (open) {
                open->body = content.substr(body_start, line_start - body_start);
                done.push_back(std::move(*open));
                open.reset();
            }
        } else if (open && line.starts_with("VERSION")) {
            tessaly::text::Words words(line);
            std::string_view first, second;
            words.next(first);
            if (first == "VERSION" && words.next(second)) {
                open->version = tessaly::text::parse_integer<std::uint32_t>(second).value_or(0);
            }
        }
    }
    return done;
}

bool same_blocks(const std::vector<DescriptorBlock>& a, const std::vector<DescriptorBlock>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The same bytes of the content, not just equal text.
        if (a[i].name != b[i].name || a[i].version != b[i].version || a[i].body.data() != b[i].body.data() ||
            a[i].body.size() != b[i].body.size()) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    check(same_blocks(tessaly::sdl::find_blocks(content), blocks_line_by_line(content)),
          "blocks differ from a pass over every line");
    const auto descriptors = parse_descriptors(content);
    for (const StateDescriptor& d : descriptors) {
        check(!has_ascii_space(d.name), "descriptor name holds whitespace");
        for (const auto& v : d.variables) {
            check(!has_ascii_space(v.name), "variable name holds whitespace");
            check(v.name.find('[') == std::string::npos, "variable name holds [");
        }
        const auto again = parse_descriptors(tessaly::sdl::descriptor_text(d));
        check(again.size() == 1 && again.front() == d, "a descriptor's text parses into another");
    }
    if (tessaly::fuzz::has_crlf(content)) {
        check(parse_descriptors(tessaly::fuzz::without_crlf(content)) == descriptors, "crlf reads differently from lf");
    }
    return 0;
}
