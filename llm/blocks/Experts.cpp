#include "llm/blocks/Block.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace llm {
namespace {

// PhiMoE's sparse mixer: each pick the best expert not yet picked, weighted by its softmax among
// the unpicked experts whose logits lie within 2 * jitter (relative) of it.
void mixSparsely(const Routing& routing, const float* logits, int64_t experts, int32_t* chosen, float* weights) {
    std::vector<bool> picked(static_cast<size_t>(experts));
    for (int64_t j = 0; j < routing.perToken; ++j) {
        int32_t best = -1;
        for (int32_t e = 0; e < experts; ++e)
            if (!picked[size_t(e)] && (best < 0 || logits[e] > logits[best]))
                best = e;
        const double top = logits[best];
        double total = 0;
        for (int64_t e = 0; e < experts; ++e)
            if (!picked[size_t(e)] &&
                !((top - logits[e]) / std::max(std::abs(double(logits[e])), top) > 2 * routing.jitter))
                total += std::exp(double(logits[e]) - top);
        chosen[j] = best;
        weights[j] = float(1 / total);
        picked[size_t(best)] = true;
    }
}

// Sets to 0 the choosing keys of all but the `groupsKept` groups whose two best keys sum highest
// (the lower group on a tie).
void keepBestGroups(const Routing& routing, std::vector<double>& keys) {
    const size_t size = keys.size() / size_t(routing.groups);
    std::vector<double> groupScores;
    for (size_t g = 0; g < size_t(routing.groups); ++g) {
        const auto first = keys.begin() + ptrdiff_t(g * size);
        std::vector<double> group(first, first + ptrdiff_t(size));
        std::partial_sort(group.begin(), group.begin() + 2, group.end(), std::greater<>());
        groupScores.push_back(group[0] + group[1]);
    }
    std::vector<size_t> order(groupScores.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return groupScores[a] > groupScores[b]; });
    for (size_t i = size_t(routing.groupsKept); i < order.size(); ++i)
        std::fill_n(keys.begin() + ptrdiff_t(order[i] * size), size, 0.0);
}

// The token's `perToken` experts (best first, the lower index on a tie) and their weights, as
// the routing says.
void choose(const Routing& routing, const float* logits, const std::vector<float>& bias, int64_t experts,
            int32_t* chosen, float* weights) {
    if (routing.score == RouterScore::SparseMixer) {
        mixSparsely(routing, logits, experts, chosen, weights);
        return;
    }
    std::vector<double> scores(static_cast<size_t>(experts));
    if (routing.score == RouterScore::Sigmoid) {
        for (int64_t e = 0; e < experts; ++e)
            scores[size_t(e)] = 1 / (1 + std::exp(-double(logits[e])));
    } else {
        const float top = *std::max_element(logits, logits + experts);
        double total = 0;
        for (int64_t e = 0; e < experts; ++e)
            total += scores[size_t(e)] = std::exp(double(logits[e] - top));
        for (double& score : scores)
            score /= total;
    }
    std::vector<double> keys(scores);
    if (!bias.empty())
        for (int64_t e = 0; e < experts; ++e)
            keys[size_t(e)] += double(bias[size_t(e)]);
    if (routing.groups > 1)
        keepBestGroups(routing, keys);
    const auto key = [&](int32_t e) { return keys[size_t(e)]; };
    std::vector<int32_t> order(static_cast<size_t>(experts));
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + routing.perToken, order.end(),
                      [&](int32_t a, int32_t b) { return key(a) > key(b) || (key(a) == key(b) && a < b); });
    double chosenTotal = 0;
    for (int64_t j = 0; j < routing.perToken; ++j) {
        chosen[j] = order[size_t(j)];
        chosenTotal += scores[size_t(chosen[j])];
    }
    const double divisor = routing.normalize ? chosenTotal + routing.normalizeEpsilon : 1.0;
    for (int64_t j = 0; j < routing.perToken; ++j)
        weights[j] = float(scores[size_t(chosen[j])] / divisor * routing.scale);
}

} // namespace

// The chosen experts run side by side, each once over the tokens that chose it: all their gates and
// ups in one parallel pass, all their downs in another, and a step reads only their weights.
void LayerStep::routedExperts(StepInput& input) const {
    const ModelShape& s = shape;
    Workspace& w = cache.work;
    const int64_t experts = layer.experts, perToken = s.routing.perToken, hidden = s.hiddenSize;
    const int64_t inter = s.routing.intermediate, picks = tokens * perToken;
    const MatMulJob route{.matrix = &weights.router, .y = w.routerLogits.data(), .yStride = experts};
    matMul(pool, input, {&route, 1});
    forTokens([&](int64_t t) {
        float* logits = w.routerLogits.data() + t * experts;
        for (size_t e = 0; e < weights.routerBias.size(); ++e)
            logits[e] += weights.routerBias[e];
        choose(s.routing, w.routerLogits.data() + t * experts, weights.expertBias, experts,
               w.chosen.data() + t * perToken, w.chosenWeights.data() + t * perToken);
    });

    // The picks (indices into chosen) by expert, each expert's tokens gathered in that order.
    std::vector<int64_t> order(static_cast<size_t>(picks));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int64_t a, int64_t b) { return w.chosen[size_t(a)] < w.chosen[size_t(b)]; });
    for (int64_t r = 0; r < picks; ++r)
        std::copy_n(input.x() + order[size_t(r)] / perToken * hidden, hidden, w.expertInputs.data() + r * hidden);
    w.expertInput.set(w.expertInputs.data(), picks, hidden);
    w.downInput.set(w.gate.data(), picks, inter);
    const Matrix& anyDown = weights.experts.front().down; // the experts share one stacked tensor's form
    QuantizedActivations* downCodes = anyDown.int8Kernels() ? &w.downInput.fillLater(anyDown) : nullptr;

    std::vector<MatMulJob> gateUps, downs;
    for (int64_t first = 0, next = 0; first < picks; first = next) {
        const int32_t e = w.chosen[size_t(order[size_t(first)])];
        while (next < picks && w.chosen[size_t(order[size_t(next)])] == e)
            ++next;
        const Mlp& mlp = weights.experts[size_t(e)];
        gateUps.push_back(gateAndUp(s, mlp, w.gate.data(), w.up.data(), downCodes));
        gateUps.back().tokenBegin = first;
        gateUps.back().tokenEnd = next;
        downs.push_back({.matrix = &mlp.down, .y = w.expertOutputs.data(), .yStride = hidden, .tokenBegin = first,
                         .tokenEnd = next});
    }
    matMul(pool, w.expertInput, gateUps);
    matMul(pool, w.downInput, downs);

    // Summed in the experts' order.
    std::fill_n(w.branch.data(), tokens * hidden, 0.0f);
    for (int64_t r = 0; r < picks; ++r) {
        const int64_t pick = order[size_t(r)];
        const std::vector<float>& bias = weights.experts[size_t(w.chosen[size_t(pick)])].downBias;
        float* branch = w.branch.data() + pick / perToken * hidden;
        const float* output = w.expertOutputs.data() + r * hidden;
        const float weight = w.chosenWeights[size_t(pick)];
        for (int64_t d = 0; d < hidden; ++d)
            branch[d] += weight * (output[d] + (bias.empty() ? 0.0f : bias[size_t(d)]));
    }
}

} // namespace llm
