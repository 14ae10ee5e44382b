#include "llm/blocks/Block.h"

#include "llm/kernels/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace llm {
namespace {

float softplus(float v) { return v > 20 ? v : std::log1p(std::exp(v)); }

} // namespace

// in_proj's z, xBC and dt; a causal depthwise convolution of xBC, through SiLU; each head's state
// h = exp(dt * A) * h + dt * x B^T and output y = h C + D * x, heads sharing their group's B and C;
// y gated by silu(z) and normed; out_proj into branch. The convolution's last kernel - 1 inputs
// and every head's state are the layer's state in the cache.
void LayerStep::stateSpace(StepInput& input) const {
    const StateSpace& m = shape.stateSpace;
    const StateSpaceWeights& sw = weights.stateSpace;
    Workspace& w = cache.work;
    const int64_t projected = m.projected(), convolved = m.convolved(), inner = m.inner(), kernel = m.kernel;
    const MatMulJob in{.matrix = &sw.in, .y = w.projected.data(), .yStride = projected};
    matMul(pool, input, {&in, 1});
    const int64_t convState = (kernel - 1) * convolved, headState = m.headDim * m.state;
    const auto [previous, next] = layerCache.advanceState(cache.length, tokens, size_t(convState + m.heads * headState));

    // xBC of the batch's position i, those before the batch from the state.
    const auto unconvolved = [&, previous = previous](int64_t i) {
        return i < 0 ? previous + (kernel - 1 + i) * convolved : w.projected.data() + i * projected + inner;
    };
    forTokens([&](int64_t t) {
        float* out = w.convolved.data() + t * convolved;
        if (sw.convBias.empty())
            std::fill_n(out, convolved, 0.0f);
        else
            std::copy_n(sw.convBias.data(), convolved, out);
        for (int64_t j = 0; j < kernel; ++j) {
            const float* v = unconvolved(t - (kernel - 1) + j);
            for (int64_t c = 0; c < convolved; ++c)
                out[c] += sw.convKernel[size_t(c * kernel + j)] * v[c];
        }
        gatedActivation(Activation::Silu, out, nullptr, out, convolved);
    });
    for (int64_t i = 0; i < kernel - 1; ++i)
        std::copy_n(unconvolved(tokens - (kernel - 1) + i), convolved, next + i * convolved);

    // Token by token within a head, the heads in parallel.
    const int64_t perGroup = m.heads / m.groups;
    pool.run(m.heads, [&, previous = previous, next = next](int64_t h) {
        const float* kept = previous + convState + h * headState;
        float* state = next + convState + h * headState;
        const int64_t group = h / perGroup;
        for (int64_t t = 0; t < tokens; ++t) {
            const float* xbc = w.convolved.data() + t * convolved;
            const float* x = xbc + h * m.headDim;
            const float* b = xbc + inner + group * m.state;
            const float* c = xbc + inner + (m.groups + group) * m.state;
            const float raw = w.projected[size_t(t * projected + inner + convolved + h)];
            const float dt = std::clamp(softplus(raw + sw.dtBias[size_t(h)]), m.dtMin, m.dtMax);
            const float decay = std::exp(dt * sw.a[size_t(h)]);
            float* y = w.scanned.data() + t * inner + h * m.headDim;
            for (int64_t p = 0; p < m.headDim; ++p) {
                const float* from = (t == 0 ? kept : state) + p * m.state;
                y[p] = stateStep(from, state + p * m.state, decay, dt * x[p], b, c, m.state) + sw.d[size_t(h)] * x[p];
            }
        }
    });

    forTokens([&](int64_t t) {
        float* y = w.scanned.data() + t * inner;
        const float* z = w.projected.data() + t * projected;
        const auto gate = [&] { gatedActivation(Activation::Silu, z, y, y, inner); };
        if (!m.normBeforeGate || !sw.norm.present())
            gate();
        if (sw.norm.present()) {
            const int64_t width = inner / m.normGroups;
            for (int64_t g = 0; g < m.normGroups; ++g)
                applyNorm(shape, sw.norm, y + g * width, y + g * width, width, g * width);
            if (m.normBeforeGate)
                gate();
        }
    });
    w.outputInput.set(w.scanned.data(), tokens, inner);
    const MatMulJob out{.matrix = &sw.out, .y = w.branch.data(), .yStride = shape.hiddenSize};
    matMul(pool, w.outputInput, {&out, 1});
}

} // namespace llm
