#include "llm/generate/Sampler.h"

#include "llm/Error.h"
#include "llm/kernels/VectorKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace llm {
namespace {

// No NaN and no infinity: an all-ones exponent marks both. Branch-free, so it vectorises.
bool allFinite(std::span<const float> values) {
    bool finite = true;
    for (const float value : values)
        finite &= (std::bit_cast<uint32_t>(value) & 0x7f800000u) != 0x7f800000u;
    return finite;
}

} // namespace

Sampler::Sampler(const GenerateParameters& parameters)
    : m_parameters(parameters), m_random(parameters.seed.value_or(std::random_device{}())) {}

int32_t Sampler::sample(std::span<float> logits, std::span<const int32_t> history) {
    if (const auto penalty = m_parameters.repetitionPenalty) {
        const size_t context = std::min(history.size(), size_t(std::max(0, m_parameters.repetitionContextSize)));
        // Each token of the context once, however often it occurs there.
        m_order.assign(history.end() - std::ptrdiff_t(context), history.end());
        std::sort(m_order.begin(), m_order.end());
        m_order.erase(std::unique(m_order.begin(), m_order.end()), m_order.end());
        for (int32_t token : m_order) {
            float& logit = logits[size_t(token)];
            logit = logit < 0 ? logit * *penalty : logit / *penalty;
        }
    }
    // Damaged weights (or a badly converted checkpoint) give scores no token can be chosen by:
    // NaN matches no maximum, and an infinity makes every probability NaN or zero.
    if (!allFinite(logits))
        throw Error("The model produced scores that are not numbers: its weights may be damaged");
    const float top = maximum(logits.data(), int64_t(logits.size()));
    const auto best = int32_t(std::find(logits.begin(), logits.end(), top) - logits.begin());
    if (m_parameters.temperature <= 0)
        return best;

    // Probabilities relative to the best token (1), so exp never overflows.
    double total = expSum(logits.data(), int64_t(logits.size()), top, 1.0f / m_parameters.temperature);
    m_order.clear();
    if (m_parameters.topP < 1.0f) {
        // The smallest set of most likely tokens whose mass reaches top-p. A threshold falls by
        // factors of 16 until the tokens at or above it hold that mass; only they are sorted.
        const double target = m_parameters.topP * total;
        const auto n = int64_t(logits.size());
        for (float threshold = 1.0f / 16;; threshold = threshold > 1e-30f ? threshold / 16 : 0.0f) {
            if (threshold > 0 && sumAtLeast(logits.data(), n, threshold) < target)
                continue;
            m_order.clear();
            sumAtLeast(logits.data(), n, threshold, &m_order);
            std::sort(m_order.begin(), m_order.end(), [&](int32_t a, int32_t b) {
                return logits[size_t(a)] != logits[size_t(b)] ? logits[size_t(a)] > logits[size_t(b)] : a < b;
            });
            double kept = 0;
            size_t count = 0;
            while (count < m_order.size() && kept < target)
                kept += logits[size_t(m_order[count++])];
            // The float sum that chose the threshold may round past the target where this one does not.
            if (kept < target && threshold > 0)
                continue;
            m_order.resize(count);
            total = kept;
            break;
        }
    }
    double target = std::uniform_real_distribution<double>(0.0, total)(m_random);
    if (m_order.empty()) {
        for (size_t i = 0; i < logits.size(); ++i) {
            target -= logits[i];
            if (target < 0)
                return int32_t(i);
        }
        return best;
    }
    for (const int32_t token : m_order) {
        target -= logits[size_t(token)];
        if (target < 0)
            return token;
    }
    return m_order.back();
}

} // namespace llm
