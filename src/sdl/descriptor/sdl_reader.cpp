// The ".sdl" reader: a pass over the lines that can matter finds the blocks,
// at most one open at a time; the variables of each block are read from its body.

#include <bit>
#include <optional>
#include <string_view>
#include <utility>

#include "sdl/descriptor/sdl_reader.hpp"
#include "util/compiler.hpp"
#include "util/lines.hpp"
#include "util/numbers.hpp"

namespace tessaly::sdl {
namespace {

constexpr std::string_view kStateDesc = "STATEDESC";

// The count text runs from after the first "[" to the token's last character,
// which is not examined. With the "[" itself last there is no count text,
// which reads like an unreadable one.
void read_name_and_count(std::string_view token, VarDescriptor& var) {
    const std::size_t open = token.find('[');
    if (open == std::string_view::npos) {
        var.name = std::string(token);
        var.count = 1;
        return;
    }
    var.name = std::string(token.substr(0, open));
    const bool ascii_last = static_cast<unsigned char>(token.back()) < 0x80;
    const std::size_t end = token.size() - (ascii_last ? 1 : text::last_char_length(token));
    if (end <= open) {
        var.count = 1;
        return;
    }
    const std::string_view count = token.substr(open + 1, end - open - 1);
    var.count = count.empty() ? 0 : text::parse_integer<std::uint64_t>(count).value_or(1);
}

void read_option(std::string_view token, VarDescriptor& var) {
    constexpr std::string_view kDefault = "DEFAULT=";
    constexpr std::string_view kDefaultOption = "DEFAULTOPTION=";
    constexpr std::string_view kDisplayOption = "DISPLAYOPTION=";
    if (token.starts_with(kDefault)) {
        var.default_value = std::string(token.substr(kDefault.size()));
    } else if (token.starts_with(kDefaultOption)) {
        var.default_option = std::string(token.substr(kDefaultOption.size()));
    } else if (token.starts_with(kDisplayOption)) {
        var.display_option = std::string(token.substr(kDisplayOption.size()));
    }
}

// `words` stands after "VAR".
void read_variable(text::Words words, std::vector<VarDescriptor>& variables) {
    std::string_view type_word, name_token, token;
    if (!words.next(type_word) || !words.next(name_token)) return;
    VarDescriptor& var = variables.emplace_back();
    read_name_and_count(name_token, var);
    if (const std::optional<SdlType> type = type_of_word(type_word)) {
        var.var_type = *type;
        while (words.next(token)) read_option(token, var);
    } else {
        // Another descriptor's name: the options are dropped with the word.
        var.var_type = SdlType::StateDescriptor;
    }
}

// A VERSION line sets the version, or 0 when its number cannot be read.
void read_version(std::string_view line, DescriptorBlock& block) {
    text::Words words(line);
    std::string_view first, second;
    words.next(first);
    if (first == "VERSION" && words.next(second)) {
        block.version = text::parse_integer<std::uint32_t>(second).value_or(0);
    }
}

bool is_landmark_at(std::string_view content, std::size_t at) {
    const std::string_view rest = content.substr(at);
    return rest.front() == '}' || rest.starts_with(kStateDesc) || rest.starts_with("VERSION");
}

// The first place at or after `from` where one of the words that can change
// the reading of blocks ("}", "STATEDESC", "VERSION") stands, or npos; a line
// holding none of them changes nothing. Sixteen bytes are filtered at a time
// by each word's first letter and a later one ("S" and "C" eight bytes on,
// "V" and "N" six on), so that the many "VAR" lines rarely stop the search.
std::size_t next_landmark(std::string_view content, std::size_t from) {
    std::size_t at = from;
    if constexpr (compiler::kVectorLanes) {
        using compiler::ByteLanes;
        const char* data = content.data();
        const ByteLanes brace = ByteLanes::splat('}');
        const ByteLanes s = ByteLanes::splat('S'), c = ByteLanes::splat('C');
        const ByteLanes v = ByteLanes::splat('V'), n = ByteLanes::splat('N');
        for (; at + 24 <= content.size(); at += ByteLanes::kSize) {
            const ByteLanes here = ByteLanes::load(data + at);
            const ByteLanes six_on = ByteLanes::load(data + at + 6), eight_on = ByteLanes::load(data + at + 8);
            const ByteLanes hits = ByteLanes::equal(here, brace) |
                                   (ByteLanes::equal(here, s) & ByteLanes::equal(eight_on, c)) |
                                   (ByteLanes::equal(here, v) & ByteLanes::equal(six_on, n));
            for (unsigned mask = hits.mask(); mask != 0; mask &= mask - 1) {
                const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(mask));
                if (is_landmark_at(content, candidate)) return candidate;
            }
        }
    }
    for (; at < content.size(); ++at) {
        if (is_landmark_at(content, at)) return at;
    }
    return std::string_view::npos;
}

}  // namespace

// Variables are not read here: lines inside a block matter to its structure
// only when they give the version, so a registry can keep the text and read
// a block's variables when the block is asked for. Only the lines holding a
// landmark are judged, each as a pass over every line would judge it: the
// searches run over the text at the speed of the library's byte search.
std::vector<DescriptorBlock> find_blocks(std::string_view content) {
    std::vector<DescriptorBlock> done;
    std::optional<DescriptorBlock> open;
    std::size_t body_start = 0;
    std::size_t pos = 0;  // the start of the first line not judged yet
    for (std::size_t found = next_landmark(content, 0); found != std::string_view::npos;
         found = next_landmark(content, pos)) {
        std::size_t line_start = found;
        while (line_start > pos && content[line_start - 1] != '\n') --line_start;
        const std::size_t newline = content.find('\n', found);
        const bool last = newline == std::string_view::npos;
        const std::size_t line_end = last ? content.size() : newline;
        pos = last ? content.size() : newline + 1;
        std::string_view line = content.substr(line_start, line_end - line_start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the closing line is compared whole; the others are judged by
        // their start, so their ends need no trimming.
        line = text::trim_start(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with(kStateDesc)) {
            text::Words words(line);
            std::string_view keyword, name;
            words.next(keyword);
            words.next(name);
            open.emplace(DescriptorBlock{std::string(name), 0, {}});
            body_start = pos;
        } else if (line.front() == '}' && text::trim(line) == "}") {
            if (open) {
                open->body = content.substr(body_start, line_start - body_start);
                done.push_back(std::move(*open));
                open.reset();
            }
        } else if (open && line.starts_with("VERSION")) {
            read_version(line, *open);
        }
    }
    return done;
}

std::vector<VarDescriptor> read_variables(std::string_view body) {
    std::vector<VarDescriptor> variables;
    text::Lines lines(body);
    std::string_view line;
    while (lines.next(line)) {
        line = text::trim_start(line);
        if (!line.starts_with("VAR")) continue;
        text::Words words(line);
        std::string_view first;
        words.next(first);
        if (first == "VAR") read_variable(words, variables);
    }
    return variables;
}

std::vector<StateDescriptor> parse_descriptors(std::string_view content) {
    std::vector<StateDescriptor> descriptors;
    for (DescriptorBlock& block : find_blocks(content)) {
        descriptors.push_back(StateDescriptor{std::move(block.name), block.version, read_variables(block.body)});
    }
    return descriptors;
}

}  // namespace tessaly::sdl
