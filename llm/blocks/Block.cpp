/*
 * Carries a batch of tokens through one layer by passing data between shared workspace buffers. A
 * branch reads the residual stream, normed or as it is, and leaves its result in work.branch,
 * which addBranch then folds back into work.x. Attention and the MLP write the same branch buffer,
 * so each result must be added before the next is computed. Within attention, projection comes
 * first, then positioning, which also stores the batch's keys and values in the layer cache, and
 * then the attending that reads them back. The cache's length is only read here, so the batch's
 * positions count on from it throughout.
 */
#include "llm/blocks/Block.h"

#include "llm/blocks/Attention.h"
#include "llm/kernels/AffineKernels.h"
#include "llm/kernels/AttentionKernels.h"
#include "llm/kernels/MatMul.h"
#include "llm/kernels/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace llm {
namespace {

// Adds only the rows in [begin, end), so that a task of a matrix product can finish its own rows
// while other tasks still work on the rest of the same vector.
void addBias(float* y, const std::vector<float>& bias, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i)
        y[i] += bias[size_t(i)];
}

// An empty bias gives an empty range, so callers may pass a bias the layer doesn't have.
void addBias(float* y, const std::vector<float>& bias) { addBias(y, bias, 0, int64_t(bias.size())); }

// The q/k norm of `heads` heads: each head's (with its own weight when the norm has one per head),
// or all of them at once.
void normHeads(const ModelShape& s, const Norm& norm, float* v, int64_t heads) {
    if (s.qkNorm == QkNorm::Whole) {
        applyNorm(s, norm, v, v, heads * s.headDim);
        return;
    }
    // The last argument is where the head's weights start in the norm: with headDim 64, head 2
    // reads from 128 under PerHead, while otherwise each head reads from 0 and so shares the same
    // weights.
    for (int64_t h = 0; h < heads; ++h)
        applyNorm(s, norm, v + h * s.headDim, v + h * s.headDim, s.headDim,
                  s.qkNorm == QkNorm::PerHead ? h * s.headDim : 0);
}

// Gemma 3n's activation sparsity: each gate value less its row's mean + z * std (z the standard
// normal quantile of `sparsity`), floored at 0.
void cutBelowQuantile(float* gate, int64_t n, float sparsity) {
    // z = sqrt(2) erfinv(2 sparsity - 1), by Newton's steps on erf.
    const double target = 2.0 * sparsity - 1;
    // Starting from 0, each step divides the error by erf's slope, 2/sqrt(pi) * exp(-y^2). A
    // sparsity of 0.5 gives target 0, so y stays 0 and the cutoff is the mean; 0.95 gives target
    // 0.9 and y near 1.163, which is z = 1.645 once multiplied by sqrt(2). The quantile is finite
    // only for a sparsity strictly between 0 and 1.
    double y = 0;
    for (int i = 0; i < 100; ++i)
        y -= (std::erf(y) - target) / (2 / std::sqrt(std::numbers::pi) * std::exp(-y * y));
    double mean = 0, squares = 0;
    for (int64_t i = 0; i < n; ++i)
        mean += gate[i];
    mean /= double(n);
    for (int64_t i = 0; i < n; ++i)
        squares += (gate[i] - mean) * (gate[i] - mean);
    // The deviation is the population one (divided by n, not n - 1), and y still lacks the factor
    // sqrt(2) that turns it into z.
    const double cutoff = mean + std::sqrt(squares / double(n)) * std::sqrt(2.0) * y;
    for (int64_t i = 0; i < n; ++i)
        gate[i] = float(std::max(0.0, gate[i] - cutoff));
}

} // namespace

// With half = 2 the rotated pairs are dims (0, 2) and (1, 3), or (0, 1) and (2, 3) when
// interleaved. Dims from 2 * half up keep their values, which lets a rope cover only part of a
// head.
void rotateHeads(float* heads, int64_t count, int64_t headDim, const float* cosines, const float* sines, int64_t half,
                 bool interleaved) {
    for (int64_t h = 0; h < count; ++h) {
        float* v = heads + h * headDim;
        const int64_t step = interleaved ? 2 : 1;
        const int64_t partner = interleaved ? 1 : half;
        for (int64_t i = 0; i < half; ++i) {
            float* pair = v + i * step;
            // Both values are read before either is written, since the rotation is in place and
            // each result needs both old values.
            const float a = pair[0], b = pair[partner];
            pair[0] = a * cosines[i] - b * sines[i];
            pair[partner] = a * sines[i] + b * cosines[i];
        }
    }
}

void sequentialBlock(const LayerStep& step) {
    Workspace& w = step.cache.work;
    step.attention(step.normed(step.weights.inputNorm, w.attentionInput));
    step.addBranch(step.weights.postAttentionNorm);
    // This norm reads x after attention's branch has been added, which makes the block sequential;
    // taking it earlier would feed the MLP the layer's input instead.
    step.feedForward(step.normed(step.weights.preFeedforwardNorm, w.feedForwardInput));
    step.addBranch(step.weights.postFeedforwardNorm);
}

// work.normed is one buffer for all callers, so an input made here must be used up before the next
// call overwrites it. Without a norm the input is x itself, and has to be used before addBranch
// changes x.
StepInput& LayerStep::normed(const Norm& norm, StepInput& input) const {
    Workspace& w = cache.work;
    const int64_t hidden = shape.hiddenSize;
    if (!norm.present()) {
        input.set(w.x.data(), tokens, hidden);
        return input;
    }
    forTokens([&](int64_t t) {
        applyNorm(shape, norm, w.x.data() + t * hidden, w.normed.data() + t * hidden, hidden);
    });
    input.set(w.normed.data(), tokens, hidden);
    return input;
}

void LayerStep::attention(StepInput& input) const {
    if (shape.latent.kvRank > 0) {
        latentAttention(input);
        return;
    }
    projectQkv(input);
    positionQkv();
    attendAndProject();
}

// Each part names its target (0 query, 1 key, 2 value) and the offset in a token's row where its
// output starts, so separate and joined projection matrices take the same path. All parts go into
// one matMul because they read the same input.
void LayerStep::projectQkv(StepInput& input) const {
    Workspace& w = cache.work;
    float* const targets[] = {w.query.data(), w.key.data(), w.value.data()};
    const int64_t strides[] = {layer.heads * shape.headDim, layer.kvHeads * shape.headDim,
                               layer.kvHeads * shape.headDim};
    std::vector<MatMulJob> jobs;
    jobs.reserve(weights.qkv.size());
    for (const QkvPart& part : weights.qkv)
        jobs.push_back({.matrix = &part.matrix, .y = targets[part.target] + part.offset,
                        .yStride = strides[part.target]});
    matMul(pool, input, jobs);
}

// The order matters: biases are added before the norms, and the rotation follows the norms. Keys
// enter the cache already rotated for their own position, so later steps can use them as they are.
void LayerStep::positionQkv() const {
    const ModelShape& s = shape;
    Workspace& w = cache.work;
    const int64_t qDim = layer.heads * s.headDim;
    const int64_t kvDim = layer.kvHeads * s.headDim;
    const Rope* rope = layer.rope >= 0 ? &s.ropes[size_t(layer.rope)] : nullptr;
    // A layer reading another's keys and values has projected only its queries.
    const int64_t keyHeads = layer.cacheLayer < 0 ? layer.kvHeads : 0;
    forTokens([&](int64_t t) {
        float* query = w.query.data() + t * qDim;
        float* key = w.key.data() + t * kvDim;
        float* value = w.value.data() + t * kvDim;
        addBias(query, weights.queryBias);
        addBias(key, weights.keyBias);
        addBias(value, weights.valueBias);
        if (s.qkNorm != QkNorm::None) {
            normHeads(s, weights.queryNorm, query, layer.heads);
            normHeads(s, weights.keyNorm, key, keyHeads);
        }
        if (weights.valueNorm.present())
            for (int64_t h = 0; h < keyHeads; ++h)
                applyNorm(s, weights.valueNorm, value + h * s.headDim, value + h * s.headDim, s.headDim);
        if (rope) {
            // The tables are laid out as (token, rope, headDim / 2): with 2 ropes and headDim 64,
            // token 3 under rope 1 starts at (3 * 2 + 1) * 32 = 224.
            const size_t table = (size_t(t) * s.ropes.size() + size_t(layer.rope)) * size_t(s.headDim / 2);
            const auto half = int64_t(rope->frequencies.size());
            rotateHeads(query, layer.heads, s.headDim, w.cosines.data() + table, w.sines.data() + table, half,
                        rope->interleaved);
            rotateHeads(key, keyHeads, s.headDim, w.cosines.data() + table, w.sines.data() + table, half,
                        rope->interleaved);
        }
        // With 130 positions held, the first token goes to position 130, which is slot 2 of block
        // 1 at 128 positions a block. Tokens have distinct positions, so running them in parallel
        // never writes the same slot.
        const int64_t position = cache.length + t;
        for (int64_t h = 0; h < keyHeads; ++h) {
            toHalves(key + h * s.headDim, s.headDim, layerCache.keys(h, position));
            toHalves(value + h * s.headDim, s.headDim, layerCache.values(h, position));
        }
    });
}

// Needs positionQkv finished for the whole batch, because a token may attend to the others' keys
// as well as its own.
void LayerStep::attendAndProject() const {
    const ModelShape& s = shape;
    Workspace& w = cache.work;
    attend(pool, s, layer, layerCache, w.query.data(), tokens, cache.length, w.attended.data(), w.partials,
           weights.sinks.empty() ? nullptr : weights.sinks.data());
    // This norm spans all heads of a token at once, so it has to wait until attend has filled
    // every head.
    if (weights.attendedNorm.present())
        forTokens([&](int64_t t) {
            float* attended = w.attended.data() + t * layer.heads * s.headDim;
            applyNorm(s, weights.attendedNorm, attended, attended, layer.heads * s.headDim);
        });
    w.outputInput.set(w.attended.data(), tokens, layer.heads * s.headDim);
    const MatMulJob output{.matrix = &weights.output, .y = w.branch.data(), .yStride = s.hiddenSize};
    matMul(pool, w.outputInput, {&output, 1});
    if (!weights.outputBias.empty())
        forTokens([&](int64_t t) { addBias(w.branch.data() + t * s.hiddenSize, weights.outputBias); });
}

// Without a gate, up's product is written to gateOut, so the later stages find their data in the
// same buffer either way. The returned job refers to `s` and `mlp` and holds the raw buffer
// pointers, so all of them must outlive the matMul that runs it.
MatMulJob gateAndUp(const ModelShape& s, const Mlp& mlp, float* gateOut, float* upOut, QuantizedActivations* downCodes) {
    const int64_t inter = mlp.up.rows;
    const bool gated = mlp.gate.rows > 0, sparse = mlp.sparsity > 0;
    MatMulJob job{.matrix = gated ? &mlp.gate : &mlp.up, .y = gateOut, .yStride = inter,
                  .paired = gated ? &mlp.up : nullptr, .pairedY = upOut};
    // Task boundaries fall on whole groups so that the divisions in finish are exact: with groups
    // of 32, rows 64 to 128 are groups 2 to 4.
    job.rowAlign = downCodes ? mlp.down.groupSize : 1;
    job.finish = [&s, &mlp, gateOut, upOut, downCodes, inter, gated, sparse](int64_t rowBegin, int64_t rowEnd,
                                                                           int64_t tokenBegin, int64_t tokenEnd) {
        for (int64_t t = tokenBegin; t < tokenEnd; ++t) {
            float* gate = gateOut + t * inter;
            float* up = gated ? upOut + t * inter : nullptr;
            if (!mlp.gateBias.empty())
                addBias(gate, mlp.gateBias, rowBegin, rowEnd);
            if (!mlp.upBias.empty())
                addBias(gated ? up : gate, mlp.upBias, rowBegin, rowEnd);
            // A sparse mlp needs the mean and deviation of the full row before its activation, and
            // a task sees only its own rows, so runMlp does it afterwards.
            if (!sparse)
                gatedActivation(s.activation, gate + rowBegin, up ? up + rowBegin : nullptr, gate + rowBegin,
                                rowEnd - rowBegin, s.activationLimit);
            if (downCodes)
                quantizeGroups(gate, *downCodes, t, rowBegin / downCodes->groupSize, rowEnd / downCodes->groupSize);
        }
    };
    return job;
}

void runMlp(const ModelShape& s, ThreadPool& pool, Workspace& w, StepInput& input, const Mlp& mlp, float* out) {
    const int64_t tokens = input.tokens();
    const int64_t inter = mlp.up.rows;
    const bool gated = mlp.gate.rows > 0;
    // Set before the first product, although gate isn't filled yet, because fillLater must hand
    // out the code buffer that the product's tasks write into.
    w.downInput.set(w.gate.data(), tokens, inter);
    // A norm over all of down's input, or sparsity over all of the gate's, waits for every row; then
    // down's int8 input is made after.
    const bool sparse = mlp.sparsity > 0;
    QuantizedActivations* downCodes = mlp.down.int8Kernels() && !mlp.innerNorm.present() && !sparse
                                          ? &w.downInput.fillLater(mlp.down)
                                          : nullptr;
    const MatMulJob first = gateAndUp(s, mlp, w.gate.data(), w.up.data(), downCodes);
    matMul(pool, input, {&first, 1});
    // The gates already carry their biases here, and the cut comes before the activation, so
    // values below the cutoff enter it as 0.
    if (sparse)
        for (int64_t t = 0; t < tokens; ++t) {
            float* gate = w.gate.data() + t * inter;
            cutBelowQuantile(gate, inter, mlp.sparsity);
            gatedActivation(s.activation, gate, gated ? w.up.data() + t * inter : nullptr, gate, inter,
                            s.activationLimit);
        }
    if (mlp.innerNorm.present())
        for (int64_t t = 0; t < tokens; ++t)
            applyNorm(s, mlp.innerNorm, w.gate.data() + t * inter, w.gate.data() + t * inter, inter);
    const MatMulJob down{.matrix = &mlp.down, .y = out, .yStride = s.hiddenSize};
    matMul(pool, w.downInput, {&down, 1});
    if (!mlp.downBias.empty())
        for (int64_t t = 0; t < tokens; ++t)
            addBias(out + t * s.hiddenSize, mlp.downBias);
}

void LayerStep::feedForward(StepInput& input) const {
    runMlp(shape, pool, cache.work, input, weights.mlp, cache.work.branch.data());
}

// Norms the branch in place, so it is to be called once for each branch computed. The scale
// applies after the norm, which would otherwise cancel it.
void LayerStep::addBranch(const Norm& norm) const {
    Workspace& w = cache.work;
    const int64_t hidden = shape.hiddenSize;
    forTokens([&](int64_t t) {
        float* x = w.x.data() + t * hidden;
        float* branch = w.branch.data() + t * hidden;
        if (norm.present())
            applyNorm(shape, norm, branch, branch, hidden);
        for (int64_t i = 0; i < hidden; ++i)
            x[i] += shape.residualScale * branch[i];
    });
}

} // namespace llm
