#pragma once

#include "llm/blocks/KVCache.h"
#include "llm/kernels/ThreadPool.h"
#include "llm/weights/LayerWeights.h"
#include "llm/weights/ModelShape.h"

#include <cstdint>

namespace llm {

// One layer's step over a batch of tokens, and the operations a family's block is built from.
// The batch's residual stream is cache.work.x (tokens, hidden); each branch comes out in
// cache.work.branch (tokens, hidden) for addBranch to add.
struct LayerStep {
    const ModelShape& shape;
    const LayerShape& layer;
    const LayerWeights& weights;
    LayerCache& layerCache;
    KVCache& cache;
    ThreadPool& pool;
    int64_t tokens;

    // f(token) for every token of the batch: on this thread for one, over the pool for more.
    template <class F>
    void forTokens(F&& f) const {
        if (tokens == 1)
            f(int64_t(0));
        else
            pool.run(tokens, f);
    }

    // `input` set to every token's norm(x) (in work.normed), or to x itself when there is no norm.
    StepInput& normed(const Norm& norm, StepInput& input) const;

    // The attention branch of `input`: projectQkv, positionQkv, then attendAndProject (or, when the
    // shape has it, latentAttention).
    void attention(StepInput& input) const;
    void latentAttention(StepInput& input) const;
    // q, k and v of every token into work.query, work.key and work.value.
    void projectQkv(StepInput& input) const;
    // Their biases, q/k norms and rotary embeddings; keys and values go to the cache.
    void positionQkv() const;
    // Each query over its cached keys and values, then the output projection into branch.
    void attendAndProject() const;

    // The MLP branch of `input` into branch.
    void feedForward(StepInput& input) const;
    // A short convolution's branch of `input` into branch, in attention's place.
    void shortConv(StepInput& input) const;
    // A Mamba-2 mixer's branch of `input` into branch, before or beside attention.
    void stateSpace(StepInput& input) const;
    // The routed experts' branch of `input` into branch: each token's chosen experts, weighted.
    void routedExperts(StepInput& input) const;

    // x += residualScale * norm(branch), the norm left out when absent.
    void addBranch(const Norm& norm) const;
};

// Rotates the first 2 * half dims of `count` heads `headDim` apart: as two halves (HF and mlx-lm),
// or as neighbouring pairs.
void rotateHeads(float* heads, int64_t count, int64_t headDim, const float* cosines, const float* sines, int64_t half,
                 bool interleaved);

// The first product of `mlp`, gate and up paired, into gate and up (tokens, intermediate); each task
// finishes its own rows: biases, the activation (into gate; up's output takes gate's place when
// ungated) unless the mlp is sparse, then, given downCodes, down's int8 input in whole groups.
MatMulJob gateAndUp(const ModelShape& shape, const Mlp& mlp, float* gate, float* up, QuantizedActivations* downCodes);

// `mlp` of the input's tokens into out (tokens, hidden), through work.gate, work.up and work.downInput.
void runMlp(const ModelShape& shape, ThreadPool& pool, Workspace& work, StepInput& input, const Mlp& mlp, float* out);

} // namespace llm
