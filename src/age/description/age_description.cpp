#include "age/description/age_description.hpp"

#include <charconv>
#include <cmath>

#include "util/file.hpp"
#include "util/lines.hpp"
#include "util/numbers.hpp"

namespace tessaly::age {
namespace {

// Splits at the first comma; `part` is everything before it.
bool next_part(std::string_view& rest, std::string_view& part, bool& more) {
    if (!more) return false;
    const std::size_t comma = rest.find(',');
    part = rest.substr(0, comma);
    more = comma != std::string_view::npos;
    rest = more ? rest.substr(comma + 1) : std::string_view{};
    return true;
}

// A "Page" value: name, then optional suffix and flags, split at every comma
// without trimming the parts.
AgePageEntry read_page(std::string_view value, std::uint32_t counter) {
    AgePageEntry entry{std::string(), counter, 0};
    std::string_view part;
    bool more = true;
    next_part(value, part, more);
    entry.name = std::string(part);
    if (next_part(value, part, more)) entry.seq_suffix = text::parse_integer<std::uint32_t>(part).value_or(counter);
    if (next_part(value, part, more)) entry.flags = text::parse_integer<std::uint8_t>(part).value_or(0);
    return entry;
}

void apply(AgeDescription& age, std::string_view key, std::string_view value, std::uint32_t& counter) {
    if (key == "Page") {
        age.pages.push_back(read_page(value, counter));
        counter = age.pages.back().seq_suffix + 1;  // wraps to 0 after the largest suffix
    } else if (key == "StartDateTime") {
        age.start_date_time = text::parse_integer<std::uint32_t>(value).value_or(0);
    } else if (key == "DayLength") {
        age.day_length = text::parse_float(value).value_or(24.0f);
    } else if (key == "MaxCapacity") {
        age.max_capacity = text::parse_integer<std::int32_t>(value).value_or(-1);
    } else if (key == "LingerTime") {
        age.linger_time = text::parse_integer<std::int32_t>(value).value_or(-1);
    } else if (key == "SequencePrefix") {
        age.sequence_prefix = text::parse_integer<std::int32_t>(value).value_or(0);
    } else if (key == "ReleaseVersion") {
        age.release_version = text::parse_integer<std::uint32_t>(value).value_or(0);
    }
}

}  // namespace

AgeDescription AgeDescription::parse(std::string_view age_name, std::string_view content) {
    AgeDescription age;
    age.age_name = std::string(age_name);
    std::uint32_t counter = 1;
    text::Lines lines(content);
    std::string_view line;
    while (lines.next(line)) {
        line = text::trim(line);
        if (line.empty() || line.front() == '#' || line.front() == '[') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        apply(age, text::trim(line.substr(0, equals)), text::trim(line.substr(equals + 1)), counter);
    }
    return age;
}

Result<AgeDescription> AgeDescription::from_file(const std::string& path) {
    auto content = file::read_text(path);
    if (!content) return std::unexpected(Error::wrap("Failed to read " + path, std::move(content).error()));
    return parse(age_name_of_path(path), *content);
}

namespace {

// The float as the reader reads it back to the same bits: the shortest
// digits, or the reader's words for the infinities and NaN (which it reads
// as the quiet NaN of the given sign, the only NaN it makes).
std::string float_text(float value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc{} ? end : buffer);
}

}  // namespace

std::string AgeDescription::to_text() const {
    std::string out;
    out += "StartDateTime=" + std::to_string(start_date_time) + "\n";
    out += "DayLength=" + float_text(day_length) + "\n";
    out += "MaxCapacity=" + std::to_string(max_capacity) + "\n";
    out += "LingerTime=" + std::to_string(linger_time) + "\n";
    out += "SequencePrefix=" + std::to_string(sequence_prefix) + "\n";
    out += "ReleaseVersion=" + std::to_string(release_version) + "\n";
    // A page name holds no comma or line feed and starts with no white space,
    // and the comma after it keeps its trailing white space.
    for (const AgePageEntry& page : pages) {
        out += "Page=" + page.name + "," + std::to_string(page.seq_suffix) + "," + std::to_string(page.flags) + "\n";
    }
    return out;
}

std::string age_name_of_path(std::string_view path) {
    // The last component, ignoring trailing separators and "." components.
    std::string_view last;
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view component = path.substr(begin, end - begin);
        if (!component.empty() && component != ".") {
            last = component;
            break;
        }
        if (slash == std::string_view::npos) break;
        end = slash;
    }
    if (last.empty() || last == "..") return "unknown";
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(last);
    return std::string(last.substr(0, dot));
}

}  // namespace tessaly::age
