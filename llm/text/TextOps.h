#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace llm {

class Regex;

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// The Replace step of normalizers and decoders: a literal or a regex, and its replacement.
struct Replacement {
    std::string from;
    std::shared_ptr<const Regex> regex; // set when `from` is a regex
    std::string to;
    std::string apply(std::string_view text) const;
};

// Unicode White_Space, the set Rust's char::is_whitespace and Python's str.strip() agree on
// for the characters chat text holds.
bool isWhitespace(char32_t c);
std::string_view stripWhitespace(std::string_view text, bool left, bool right);

} // namespace llm
