#pragma once

#include <optional>
#include <string>
#include <string_view>

// GPT-2's byte-to-character mapping: every byte becomes a printable character, so byte-level
// vocabularies hold only visible text.
namespace llm::byteLevel {

std::string encode(std::string_view bytes);

// The bytes behind a token, or nullopt when a character of it is outside the mapping.
std::optional<std::string> decode(std::string_view token);

} // namespace llm::byteLevel
