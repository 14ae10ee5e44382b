/*
 * Turns a prompt into a stream of token ids by alternating model passes and sampling. The
 * constructor rejects bad input before any model work; the first next() reads the whole prompt,
 * and later calls feed back the token sampled before. The cache, the logits and the token history
 * carry the state between calls, so the order of steps inside next() matters. Once the done flag
 * is set, later calls return nothing.
 */
#include "llm/generate/TokenGenerator.h"

#include "llm/Error.h"
#include "llm/generate/Model.h"

#include <algorithm>
#include <cmath>

namespace llm {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void checkParameters(const GenerateParameters& p) {
    if (p.maxKVSize)
        throw Error("A bounded KV cache (maxKVSize) is not supported");
    if (p.kvBits)
        throw Error("KV-cache quantisation (kvBits) is not supported");
    if (p.maxTokens < 0)
        throw Error("maxTokens must not be negative");
    if (!std::isfinite(p.temperature) || p.temperature < 0)
        throw Error("temperature must be 0 or more");
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(p.topP > 0 && p.topP <= 1))
        throw Error("top-p must be above 0 and at most 1");
    if (p.repetitionPenalty && !(*p.repetitionPenalty > 0 && std::isfinite(*p.repetitionPenalty)))
        throw Error("repetition penalty must be above 0");
    if (p.repetitionContextSize < 0)
        throw Error("repetition context size must not be negative");
}

} // namespace

// The comma expression in the last initialiser runs the parameter checks before the sampler is
// built from them.
TokenGenerator::TokenGenerator(std::shared_ptr<const Model> model, std::vector<int32_t> prompt,
                               const GenerateParameters& parameters, std::span<const int32_t> extraEndTokens,
                               std::stop_token stop)
    : m_model(std::move(model)), m_parameters(parameters), m_stop(std::move(stop)),
      m_endTokens(m_model->spec().endTokens), m_tokens(std::move(prompt)), m_promptLength(m_tokens.size()),
      m_sampler((checkParameters(parameters), parameters)) {
    if (m_tokens.empty())
        throw Error("The prompt is empty");
    for (int32_t token : m_tokens)
        if (token < 0 || token >= m_model->vocabSize())
            throw Error("Token id " + std::to_string(token) + " is outside the model's vocabulary of " +
                        std::to_string(m_model->vocabSize()));
    const int64_t context = m_model->spec().maxPositions;
    // A prompt that fills the context is refused as well, since no position would be left to read
    // a generated token. A limit of 0 turns the check off.
    if (context > 0 && int64_t(m_tokens.size()) >= context)
        throw Error("The prompt has " + std::to_string(m_tokens.size()) + " tokens; the model reads at most " +
                    std::to_string(context));
    m_endTokens.insert(m_endTokens.end(), extraEndTokens.begin(), extraEndTokens.end());
    m_logits.resize(size_t(m_model->vocabSize()));
}

bool TokenGenerator::stopRequested() {
    if (m_stop.stop_requested()) {
        m_cancelled = true;
        m_done = true;
    }
    return m_cancelled;
}

bool TokenGenerator::readPrompt() {
    const auto start = Clock::now();
    m_model->forward(m_tokens, m_cache, m_logits.data(), m_stop);
    // Asks the token again rather than using forward()'s result, so a stop that arrives just after
    // the last layer also counts as a cancellation.
    if (stopRequested())
        return false;
    m_promptSeconds = secondsSince(start);
    return true;
}

std::optional<int32_t> TokenGenerator::next() {
    // The done flag is tested first, so a stop request after a normal end does not mark the
    // generation as cancelled.
    if (m_done || stopRequested())
        return std::nullopt;
    // Comes before the prompt is read: with maxTokens 0 the model never runs.
    if (m_generated >= m_parameters.maxTokens) {
        m_done = true;
        return std::nullopt;
    }
    if (!m_started) {
        m_started = true;
        if (!readPrompt())
            return std::nullopt;
    }
    const auto start = Clock::now();
    if (m_pending) {
        const int64_t context = m_model->spec().maxPositions;
        // With a limit of 8 and a prompt of 7, the second call fills position 8 and still returns
        // a token; the third ends here.
        if (context > 0 && m_cache.length >= context) {
            m_done = true;
            return std::nullopt;
        }
        m_model->forward({&*m_pending, 1}, m_cache, m_logits.data());
        m_pending.reset();
    }
    // Sampling alters the logits in place, so each call needs the fresh ones written by the pass
    // above or by the prompt.
    const int32_t token = m_sampler.sample(m_logits, m_tokens);
    m_generateSeconds += secondsSince(start);
    // An end token's sampling time is counted, but the token joins neither the history nor the
    // count.
    if (std::find(m_endTokens.begin(), m_endTokens.end(), token) != m_endTokens.end()) {
        m_done = true;
        return std::nullopt;
    }
    m_tokens.push_back(token);
    m_pending = token;
    ++m_generated;
    return token;
}

CompletionInfo TokenGenerator::completion() const {
    return CompletionInfo{int(m_promptLength), m_generated, m_promptSeconds, m_generateSeconds};
}

} // namespace llm
