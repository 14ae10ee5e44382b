#pragma once

#include "llm/blocks/KVCache.h"
#include "llm/generate/GenerateParameters.h"
#include "llm/generate/Generation.h"
#include "llm/generate/Sampler.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace llm {

class Model;

// Generation in token ids: reads the prompt, then samples one token per next() until an end
// token, maxTokens, the model's context or a stop request. One thread at a time.
class TokenGenerator {
public:
    // Throws llm::Error when it cannot start (see GenerationStream). `extraEndTokens` join the
    // model's own end tokens.
    TokenGenerator(std::shared_ptr<const Model> model, std::vector<int32_t> prompt,
                   const GenerateParameters& parameters, std::span<const int32_t> extraEndTokens = {},
                   std::stop_token stop = {});

    // The next generated token (end tokens are not returned); nullopt once generation has ended.
    // Throws llm::Error when the model's scores are NaN or infinite (damaged weights).
    std::optional<int32_t> next();
    bool cancelled() const { return m_cancelled; }
    CompletionInfo completion() const;

private:
    bool stopRequested();
    bool readPrompt();

    std::shared_ptr<const Model> m_model;
    GenerateParameters m_parameters;
    std::stop_token m_stop;
    std::vector<int32_t> m_endTokens;
    std::vector<int32_t> m_tokens; // prompt, then generated
    size_t m_promptLength;
    KVCache m_cache;
    std::vector<float> m_logits; // (vocab)
    Sampler m_sampler;
    std::optional<int32_t> m_pending; // sampled, not yet read into the cache
    bool m_started = false;
    bool m_done = false;
    bool m_cancelled = false;
    int m_generated = 0;
    double m_promptSeconds = 0;
    double m_generateSeconds = 0;
};

} // namespace llm
