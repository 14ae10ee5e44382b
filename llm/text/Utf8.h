#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace llm::utf8 {

// Length of the character whose first byte is `lead` (1 for a stray byte, so scans always advance).
size_t sequenceLength(unsigned char lead);

// The code point at `pos`, advancing `pos`; a malformed byte reads as itself (Latin-1) and advances by one.
char32_t next(std::string_view text, size_t& pos);

void append(std::string& out, char32_t codePoint);

// Bytes to valid UTF-8, each maximal malformed subpart becoming one U+FFFD, as decoders of the
// Hub's tools (Rust from_utf8_lossy, WHATWG TextDecoder) do.
std::string toValid(std::string_view bytes);

// True when `bytes` is complete, valid UTF-8.
bool isValid(std::string_view bytes);

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

} // namespace llm::utf8
