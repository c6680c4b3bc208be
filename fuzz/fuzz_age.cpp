// Any bytes parse as ".age" content. Line ends written as carriage return and
// line feed read the same as line feeds alone, and a final line feed changes
// nothing; page names never hold a comma or a line feed. The text a
// description is written back as (which pickling carries) parses into it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "age/description/age_description.hpp"
#include "fuzz_support.hpp"

namespace {

using tessaly::fuzz::check;

using tessaly::age::AgeDescription;

bool same(const AgeDescription& a, const AgeDescription& b) {
    return a.pages == b.pages && a.start_date_time == b.start_date_time &&
           tessaly::fuzz::same_bits(a.day_length, b.day_length) && a.max_capacity == b.max_capacity &&
           a.linger_time == b.linger_time && a.sequence_prefix == b.sequence_prefix &&
           a.release_version == b.release_version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const AgeDescription age = AgeDescription::parse("Fuzz", content);
    check(age.age_name == "Fuzz", "age name changed");
    for (const auto& page : age.pages) {
        check(page.name.find_first_of(",\n") == std::string::npos, "page name holds a comma or a line feed");
    }
    if (tessaly::fuzz::has_crlf(content)) {
        check(same(age, AgeDescription::parse("Fuzz", tessaly::fuzz::without_crlf(content))),
              "crlf reads differently from lf");
    }
    check(same(age, AgeDescription::parse("Fuzz", std::string(content) + "\n")),
          "a final line feed changed the result");
    const AgeDescription again = AgeDescription::parse("Fuzz", age.to_text());
    check(same(age, again) && again.age_name == "Fuzz", "the written text parses into another description");
    return 0;
}
