#include "llm/blocks/AltUp.h"

#include "llm/blocks/Block.h"
#include "llm/kernels/MatMul.h"
#include "llm/kernels/VectorKernels.h"
#include "llm/weights/MatrixLoading.h"
#include "llm/weights/WeightStore.h"

#include <algorithm>
#include <cmath>

namespace llm {
namespace {

double meanSquare(const float* x, int64_t n) {
    double squares = 0;
    for (int64_t i = 0; i < n; ++i)
        squares += double(x[i]) * x[i];
    return squares / double(n);
}

float rms(const float* x, int64_t n) { return float(std::sqrt(meanSquare(x, n))); }

// Scales x to the root mean square `target`; as transformers does, x's own at least sqrt(1e-5), so
// that a zero stream (a token of zero embedding) stays zero.
void rescale(float* x, int64_t n, float target) {
    const auto factor = float(target / std::sqrt(std::max(meanSquare(x, n), 1e-5)));
    for (int64_t i = 0; i < n; ++i)
        x[i] *= factor;
}

// The modality router's tanh outputs (inputs per token) of each token's `x` (work.altUpIn).
void routeModalities(const LayerStep& step, const float* x, int64_t xStride) {
    const ModelShape& s = step.shape;
    Workspace& w = step.cache.work;
    const AltUpLayerWeights& u = step.weights.altUp;
    const int64_t hidden = s.hiddenSize;
    step.forTokens([&](int64_t t) {
        float* in = w.altUpIn.data() + t * hidden;
        applyNorm(s, u.routerNorm, x + t * xStride, in, hidden);
        for (int64_t i = 0; i < hidden; ++i)
            in[i] /= float(hidden);
    });
    w.altUpInput.set(w.altUpIn.data(), step.tokens, hidden);
    const MatMulJob job{.matrix = &u.router, .y = w.modalities.data(), .yStride = s.altUp.inputs};
    matMul(step.pool, w.altUpInput, {&job, 1});
    for (int64_t i = 0; i < step.tokens * s.altUp.inputs; ++i)
        w.modalities[size_t(i)] = std::tanh(w.modalities[size_t(i)]);
}

// `input` (tokens, cols) through `m` into y (tokens, m.rows).
void project(const LayerStep& step, StepInput& input, const float* x, int64_t cols, const Matrix& m, float* y) {
    input.set(x, step.tokens, cols);
    const MatMulJob job{.matrix = &m, .y = y, .yStride = m.rows};
    matMul(step.pool, input, {&job, 1});
}

} // namespace

std::vector<Matrix*> AltUpModelWeights::matrices() {
    std::vector<Matrix*> all{&perLayerEmbedding, &perLayerProjection};
    for (Matrix& m : projections)
        all.push_back(&m);
    for (Matrix& m : unembedProjections)
        all.push_back(&m);
    return all;
}

AltUpModelWeights bindAltUpModel(const WeightStore& store, const ModelShape& s) {
    const AltUp& a = s.altUp;
    const std::string& embedding = s.names.embedding;
    const std::string prefix = embedding.substr(0, embedding.rfind('.') + 1);
    const int64_t perLayer = s.layerCount * a.perLayerHidden;
    AltUpModelWeights w;
    w.perLayerEmbedding = bindMatrix(store, prefix + "embed_tokens_per_layer", a.perLayerVocab, perLayer);
    w.perLayerProjection = bindMatrix(store, prefix + "per_layer_model_projection", perLayer, s.hiddenSize);
    w.perLayerNorm = loadNorm(store, s, prefix + "per_layer_projection_norm", {a.perLayerHidden});
    for (int64_t i = 0; i + 1 < a.inputs; ++i) {
        const std::string index = "." + std::to_string(i);
        w.projections.push_back(bindMatrix(store, prefix + "altup_projections" + index, s.hiddenSize, s.hiddenSize));
        w.unembedProjections.push_back(
            bindMatrix(store, prefix + "altup_unembed_projections" + index, s.hiddenSize, s.hiddenSize));
    }
    return w;
}

void startStreams(const ModelShape& s, const AltUpModelWeights& weights, ThreadPool& pool, Workspace& w,
                  std::span<const int32_t> tokens) {
    const AltUp& a = s.altUp;
    const auto count = int64_t(tokens.size());
    const int64_t hidden = s.hiddenSize, perLayer = s.layerCount * a.perLayerHidden;
    w.altUpInput.set(w.x.data(), count, hidden);
    std::vector<MatMulJob> jobs{{.matrix = &weights.perLayerProjection, .y = w.perLayerInputs.data(), .yStride = perLayer}};
    for (int64_t i = 1; i < a.inputs; ++i)
        jobs.push_back({.matrix = &weights.projections[size_t(i - 1)], .y = w.streams.data() + i * hidden,
                        .yStride = a.inputs * hidden});
    matMul(pool, w.altUpInput, jobs);
    pool.run(count, [&](int64_t t) {
        // The per-layer inputs: the normed projection and the token's own per-layer embedding
        // (token 0's beyond its vocabulary), averaged in the sense of (a + b) / sqrt(2).
        thread_local std::vector<float> own;
        own.resize(size_t(perLayer));
        const int32_t token = tokens[size_t(t)];
        dequantizeRow(weights.perLayerEmbedding, token >= 0 && token < a.perLayerVocab ? token : 0, own.data());
        float* inputs = w.perLayerInputs.data() + t * perLayer;
        const float projectionScale = 1 / std::sqrt(float(hidden)), embedScale = std::sqrt(float(a.perLayerHidden));
        for (int64_t l = 0; l < s.layerCount; ++l) {
            float* layer = inputs + l * a.perLayerHidden;
            for (int64_t i = 0; i < a.perLayerHidden; ++i)
                layer[i] *= projectionScale;
            applyNorm(s, weights.perLayerNorm, layer, layer, a.perLayerHidden);
        }
        for (int64_t i = 0; i < perLayer; ++i)
            inputs[i] = (inputs[i] + own[size_t(i)] * embedScale) * float(M_SQRT1_2);
        // The other streams at the embedding's magnitude.
        const float* x = w.x.data() + t * hidden;
        float* streams = w.streams.data() + t * a.inputs * hidden;
        std::copy_n(x, hidden, streams);
        const float target = rms(x, hidden);
        for (int64_t i = 1; i < a.inputs; ++i)
            rescale(streams + i * hidden, hidden, target);
    });
}

void mergeStreams(const ModelShape& s, const AltUpModelWeights& weights, ThreadPool& pool, Workspace& w,
                  int64_t tokens) {
    const AltUp& a = s.altUp;
    const int64_t hidden = s.hiddenSize;
    const float* streams = w.streams.data() + (tokens - 1) * a.inputs * hidden;
    float* x = w.x.data() + (tokens - 1) * hidden;
    std::vector<float> unembedded(static_cast<size_t>(hidden));
    std::copy_n(streams, hidden, x);
    const float target = rms(streams, hidden);
    for (int64_t i = 1; i < a.inputs; ++i) {
        w.altUpInput.set(streams + i * hidden, 1, hidden);
        const MatMulJob job{.matrix = &weights.unembedProjections[size_t(i - 1)], .y = unembedded.data(), .yStride = hidden};
        matMul(pool, w.altUpInput, {&job, 1});
        rescale(unembedded.data(), hidden, target);
        for (int64_t d = 0; d < hidden; ++d)
            x[d] += unembedded[size_t(d)];
    }
    for (int64_t d = 0; d < hidden; ++d)
        x[d] /= float(a.inputs);
}

void altUpBlock(const LayerStep& step) {
    const ModelShape& s = step.shape;
    const AltUp& a = s.altUp;
    Workspace& w = step.cache.work;
    const AltUpLayerWeights& u = step.weights.altUp;
    const int64_t hidden = s.hiddenSize, n = a.inputs, width = n * hidden;
    const int64_t layerIndex = &step.layer - s.layers.data();

    // Predict: each stream plus the router-weighted mix of all; the active one becomes x.
    routeModalities(step, w.streams.data() + a.active * hidden, width);
    step.forTokens([&](int64_t t) {
        thread_local std::vector<float> before;
        float* streams = w.streams.data() + t * width;
        before.assign(streams, streams + width);
        const float* modalities = w.modalities.data() + t * n;
        for (int64_t q = 0; q < n; ++q)
            for (int64_t p = 0; p < n; ++p) {
                float coef = 0;
                for (int64_t m = 0; m < n; ++m)
                    coef += u.prediction[size_t((q * n + p) * n + m)] * modalities[m];
                for (int64_t d = 0; d < hidden; ++d)
                    streams[q * hidden + d] += coef * before[size_t(p * hidden + d)];
            }
        std::copy_n(streams + a.active * hidden, hidden, w.x.data() + t * hidden);
    });

    // Attention beside LAuReL (normed + norm(right(left(normed)))), averaged as (a + b) / sqrt(2).
    StepInput& normed = step.normed(step.weights.inputNorm, w.attentionInput);
    project(step, normed, w.normed.data(), hidden, u.laurelLeft, w.laurelMid.data());
    project(step, w.laurelInput, w.laurelMid.data(), a.laurelRank, u.laurelRight, w.laurel.data());
    step.forTokens([&](int64_t t) {
        float* laurel = w.laurel.data() + t * hidden;
        applyNorm(s, u.laurelNorm, laurel, laurel, hidden);
        for (int64_t d = 0; d < hidden; ++d)
            laurel[d] += w.normed[size_t(t * hidden + d)];
    });
    step.attention(w.attentionInput);
    step.addBranch(step.weights.postAttentionNorm);
    step.forTokens([&](int64_t t) {
        float* x = w.x.data() + t * hidden;
        for (int64_t d = 0; d < hidden; ++d)
            x[d] = (x[d] + w.laurel[size_t(t * hidden + d)]) * float(M_SQRT1_2);
    });
    step.feedForward(step.normed(step.weights.preFeedforwardNorm, w.feedForwardInput));
    step.addBranch(step.weights.postFeedforwardNorm);

    // Correct: every stream moves by its router-weighted share of the active one's innovation.
    routeModalities(step, w.x.data(), hidden);
    step.forTokens([&](int64_t t) {
        float* streams = w.streams.data() + t * width;
        const float* x = w.x.data() + t * hidden;
        const float* modalities = w.modalities.data() + t * n;
        float* first = w.altUpIn.data() + t * hidden;
        for (int64_t d = 0; d < hidden; ++d)
            first[d] = x[d] - streams[a.active * hidden + d];
        for (int64_t q = 0; q < n; ++q) {
            float coef = 1;
            for (int64_t m = 0; m < n; ++m)
                coef += u.correction[size_t(q * n + m)] * modalities[m];
            for (int64_t d = 0; d < hidden; ++d)
                streams[q * hidden + d] += coef * first[d];
        }
        for (int64_t d = 0; d < hidden; ++d)
            first[d] = streams[a.active * hidden + d] * (u.correctScale.empty() ? 1.0f : u.correctScale[size_t(d)]);
    });

    // The per-layer input, gated by the active stream, into every stream but the first.
    const int64_t perLayer = a.perLayerHidden;
    project(step, w.altUpInput, w.altUpIn.data(), hidden, u.perLayerGate, w.perLayer.data());
    step.forTokens([&](int64_t t) {
        float* gate = w.perLayer.data() + t * perLayer;
        gatedActivation(Activation::GeluTanh, gate, w.perLayerInputs.data() + (t * s.layerCount + layerIndex) * perLayer,
                        gate, perLayer);
    });
    project(step, w.perLayerInput, w.perLayer.data(), perLayer, u.perLayerOut, w.branch.data());
    step.forTokens([&](int64_t t) {
        float* branch = w.branch.data() + t * hidden;
        applyNorm(s, u.perLayerNorm, branch, branch, hidden);
        float* streams = w.streams.data() + t * width;
        for (int64_t q = 1; q < n; ++q)
            for (int64_t d = 0; d < hidden; ++d)
                streams[q * hidden + d] += branch[d];
    });
}

} // namespace llm
