// The ".sdl" reader: a pass over the lines finds the blocks, at most one
// open at a time; the variables of each block are read from its body.

#include <optional>
#include <utility>

#include "sdl/descriptor/sdl_reader.hpp"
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

}  // namespace

// Variables are not read here: lines inside a block matter to its structure
// only when they give the version, so a registry can keep the text and read
// a block's variables when the block is asked for.
std::vector<DescriptorBlock> find_blocks(std::string_view content) {
    std::vector<DescriptorBlock> done;
    std::optional<DescriptorBlock> open;
    std::size_t body_start = 0;
    text::Lines lines(content);
    std::string_view line;
    for (;;) {
        const std::size_t line_start = content.size() - lines.rest().size();
        if (!lines.next(line)) break;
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
            body_start = content.size() - lines.rest().size();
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
