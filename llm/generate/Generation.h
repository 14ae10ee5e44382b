#pragma once

#include <string>
#include <variant>

namespace llm {

// The closing record of one generation.
struct CompletionInfo {
    int promptTokenCount = 0;
    int generationTokenCount = 0;
    double promptTime = 0;   // seconds spent reading the prompt
    double generateTime = 0; // seconds spent generating, from the first new token to the last

    double promptTokensPerSecond() const;
    double tokensPerSecond() const;
    // One line for logs: counts and speeds of both phases.
    std::string summary() const;
};

// A piece of generated text. Pieces never end inside a UTF-8 character; their concatenation is
// the decoded generation without the end token.
struct GenerationChunk {
    std::string text;
};

// One event of a generation: text pieces, then one CompletionInfo as the last event when the
// generation ends by itself (end token or token limit). A cancelled generation just ends.
using Generation = std::variant<GenerationChunk, CompletionInfo>;

} // namespace llm
