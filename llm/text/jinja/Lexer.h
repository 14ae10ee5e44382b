#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace llm::jinja {

struct Token {
    enum class Type { Text, ExpressionOpen, ExpressionClose, StatementOpen, StatementClose, Name, String, Integer, Float, Operator, End };
    Type type;
    std::string text;
    int line;
};

// Splits a template into text and tag tokens, applying the whitespace rules the Hub's tools
// render chat templates with: trim_blocks, lstrip_blocks, the final newline dropped, and
// "-" markers that eat the white space next to a tag. Throws llm::Error on an unterminated tag
// or string.
std::vector<Token> tokenize(std::string_view source);

} // namespace llm::jinja
