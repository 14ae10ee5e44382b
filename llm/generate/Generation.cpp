#include "llm/generate/Generation.h"

#include <cstdio>

namespace llm {

double CompletionInfo::promptTokensPerSecond() const {
    return promptTime > 0 ? promptTokenCount / promptTime : 0;
}

double CompletionInfo::tokensPerSecond() const {
    return generateTime > 0 ? generationTokenCount / generateTime : 0;
}

std::string CompletionInfo::summary() const {
    char text[160];
    std::snprintf(text, sizeof text, "Prompt: %d tokens, %.2f tokens/s; Generation: %d tokens, %.2f tokens/s",
                  promptTokenCount, promptTokensPerSecond(), generationTokenCount, tokensPerSecond());
    return text;
}

} // namespace llm
