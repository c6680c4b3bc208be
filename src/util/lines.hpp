#pragma once
// The line and word rules of the text readers: lines end at line feeds, and
// whitespace is the Unicode White_Space property. Text is UTF-8; ill-formed
// bytes count as U+FFFD, which is not whitespace, so any bytes are accepted.

#include <cstddef>
#include <string_view>

namespace tessaly::text {

// The lines of `text` in order. A line ends at a line feed; a carriage return
// right before it goes with it. The text after the last line feed is one more
// line when it is not empty.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    // The next line, or false at the end of the text.
    bool next(std::string_view& line);

    // The text after the line last returned.
    [[nodiscard]] std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// `text` without White_Space at either end.
std::string_view trim(std::string_view text);

// `text` without White_Space at its start.
std::string_view trim_start(std::string_view text);

// The pieces of `text` between runs of White_Space, in order.
class Words {
public:
    explicit Words(std::string_view text) : rest_(text) {}

    // The next piece, or false when none is left.
    bool next(std::string_view& word);

private:
    std::string_view rest_;
};

// The length of the last character of non-empty `text`: the last code point,
// or the last byte when that byte does not end a well-formed sequence.
std::size_t last_char_length(std::string_view text);

}  // namespace tessaly::text
