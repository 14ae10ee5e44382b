#include "llm/Sampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace llm {

Sampler::Sampler(const GenerateParameters& parameters)
    : m_parameters(parameters), m_random(parameters.seed.value_or(std::random_device{}())) {}

int32_t Sampler::sample(std::span<float> logits, std::span<const int32_t> history) {
    if (const auto penalty = m_parameters.repetitionPenalty) {
        const size_t context = std::min(history.size(), size_t(std::max(0, m_parameters.repetitionContextSize)));
        for (int32_t token : history.last(context)) {
            float& logit = logits[size_t(token)];
            logit = logit < 0 ? logit * *penalty : logit / *penalty;
        }
    }
    const auto best = int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
    if (m_parameters.temperature <= 0)
        return best;

    // Probabilities relative to the best token, so exp never overflows.
    const float top = logits[size_t(best)];
    double total = 0;
    for (float& logit : logits) {
        logit = std::exp((logit - top) / m_parameters.temperature);
        total += logit;
    }
    m_order.resize(logits.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    size_t kept = m_order.size();
    if (m_parameters.topP < 1.0f) {
        // The smallest set of most likely tokens whose mass reaches top-p.
        std::sort(m_order.begin(), m_order.end(),
                  [&](int32_t a, int32_t b) { return logits[size_t(a)] > logits[size_t(b)]; });
        double mass = 0;
        for (kept = 0; kept < m_order.size();) {
            mass += logits[size_t(m_order[kept++])];
            if (mass >= m_parameters.topP * total)
                break;
        }
        total = mass;
    }
    double target = std::uniform_real_distribution<double>(0.0, total)(m_random);
    for (size_t i = 0; i < kept; ++i) {
        target -= logits[size_t(m_order[i])];
        if (target < 0)
            return m_order[i];
    }
    return m_order[kept - 1];
}

} // namespace llm
