#pragma once

#include <cstdint>
#include <optional>

namespace llm {

// How one generation samples and when it stops. Defaults are the runtime's own; callers set
// what they need.
struct GenerateParameters {
    int maxTokens = 256;                   // generated tokens at most; end tokens stop earlier
    std::optional<int> maxKVSize;          // must stay empty: the cache is unbounded
    std::optional<int> kvBits;             // must stay empty: the cache is not quantised
    int kvGroupSize = 64;                  // group size of a quantised cache (kept for callers)
    int quantizedKVStart = 0;              // first position of a quantised cache (kept for callers)
    float temperature = 0.6f;              // 0 picks the most likely token
    float topP = 1.0f;                     // 1 keeps the whole distribution
    std::optional<float> repetitionPenalty; // >1 discourages tokens of the recent context
    int repetitionContextSize = 20;        // how many recent tokens (prompt included) it sees
    std::optional<uint64_t> seed;          // fixed seed: same input, same tokens
};

} // namespace llm
