#include "llm/blocks/Block.h"

#include <algorithm>

namespace llm {

// in_proj's B, C and x; y = C * conv(B * x) over the last `kernel` positions, each channel with
// its own kernel; out_proj(y) into branch. The inputs of the last kernel - 1 positions are the
// layer's state in the cache.
void LayerStep::shortConv(StepInput& input) const {
    Workspace& w = cache.work;
    const int64_t hidden = shape.hiddenSize, kernel = layer.convKernel, width = 3 * hidden;
    const MatMulJob in{.matrix = &weights.convIn, .y = w.mixed.data(), .yStride = width};
    matMul(pool, input, {&in, 1});
    const auto [previous, next] = layerCache.advanceState(cache.length, tokens, size_t((kernel - 1) * hidden));
    forTokens([&](int64_t t) {
        float* row = w.mixed.data() + t * width;
        for (int64_t c = 0; c < hidden; ++c)
            row[c] *= row[2 * hidden + c];
    });
    // B * x of the batch's position i, those before the batch from the state.
    const auto gated = [&, previous = previous](int64_t i) {
        return i < 0 ? previous + (kernel - 1 + i) * hidden : w.mixed.data() + i * width;
    };
    forTokens([&](int64_t t) {
        float* y = w.attended.data() + t * hidden;
        std::fill_n(y, hidden, 0.0f);
        for (int64_t j = 0; j < kernel; ++j) {
            const float* v = gated(t - (kernel - 1) + j);
            for (int64_t c = 0; c < hidden; ++c)
                y[c] += weights.convKernel[size_t(c * kernel + j)] * v[c];
        }
        const float* gate = w.mixed.data() + t * width + hidden;
        for (int64_t c = 0; c < hidden; ++c)
            y[c] *= gate[c];
    });
    for (int64_t i = 0; i < kernel - 1; ++i)
        std::copy_n(gated(tokens - (kernel - 1) + i), hidden, next + i * hidden);
    w.outputInput.set(w.attended.data(), tokens, hidden);
    const MatMulJob out{.matrix = &weights.output, .y = w.branch.data(), .yStride = hidden};
    matMul(pool, w.outputInput, {&out, 1});
}

} // namespace llm
