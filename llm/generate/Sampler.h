#pragma once

#include "llm/generate/GenerateParameters.h"

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace llm {

// Picks the next token from logits: repetition penalty over the recent context, then
// temperature (0: the most likely token) and top-p.
class Sampler {
public:
    explicit Sampler(const GenerateParameters& parameters); // parameters already checked
    // `logits` (vocab) are changed in place; `history` is every token so far, prompt included,
    // each an id below the vocabulary size. Returns an id below the vocabulary size, or throws
    // llm::Error when a score is NaN or infinite.
    int32_t sample(std::span<float> logits, std::span<const int32_t> history);

private:
    GenerateParameters m_parameters;
    std::mt19937_64 m_random;
    std::vector<int32_t> m_order; // scratch: context tokens, then top-p candidates
};

} // namespace llm
