#pragma once

#include "llm/MatMul.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace llm {

// Keys and values of one layer, f16, in blocks of kPositions positions allocated as the sequence
// grows and never moved: growing copies nothing, and a head's positions within a block are one
// contiguous run for the attention kernels.
struct LayerCache {
    static constexpr int64_t kPositions = 256;
    // Each block: keys (kvHead, kPositions, headDim), then values (kvHead, kPositions, headDim).
    std::vector<std::unique_ptr<uint16_t[]>> blocks;
    int64_t kvHeads = 0;
    int64_t headDim = 0;

    uint16_t* keys(int64_t kvHead, int64_t position) const {
        return blocks[size_t(position / kPositions)].get() + (kvHead * kPositions + position % kPositions) * headDim;
    }
    uint16_t* values(int64_t kvHead, int64_t position) const {
        return keys(kvHead, position) + kvHeads * kPositions * headDim;
    }
};

// The forward pass's buffers for a batch of tokens, sized by Model::forward.
struct Workspace {
    std::vector<float> x;        // (tokens, hidden) the residual stream
    std::vector<float> normed;   // (tokens, hidden)
    std::vector<float> query;    // (tokens, heads * headDim)
    std::vector<float> key;      // (tokens, kvHeads * headDim)
    std::vector<float> value;    // (tokens, kvHeads * headDim)
    std::vector<float> attended; // (tokens, heads * headDim)
    std::vector<float> branch;   // (tokens, hidden) a block's output before the residual add
    std::vector<float> gate;     // (tokens, intermediate), then activation(gate) * up
    std::vector<float> up;       // (tokens, intermediate)
    std::vector<float> cosines;  // (tokens, ropes, headDim / 2) of each token's position
    std::vector<float> sines;    // (tokens, ropes, headDim / 2)
    std::vector<float> partials; // attention split over positions: (heads, spans, 2 + headDim)
    std::vector<float> routerLogits;   // (tokens, experts)
    std::vector<int32_t> chosen;       // (tokens, experts per token) each token's experts
    std::vector<float> chosenWeights;  // (tokens, experts per token) and their weights
    std::vector<float> expertInputs;   // (tokens, hidden) one expert's tokens, gathered
    std::vector<float> expertOutputs;  // (tokens, hidden) and what it made of them
    StepInput attentionInput;    // normed, for q, k and v
    StepInput outputInput;       // attended, for o
    StepInput feedForwardInput;  // normed, for gate and up
    StepInput downInput;         // gate, for down
    StepInput expertInput;       // expertInputs, for an expert's gate and up
    StepInput headInput;         // the last token's final norm, for lm_head
};

// One sequence's state: the keys and values of every position read so far, and the working
// buffers of the forward pass. Owned by one generation; Model::forward grows it.
struct KVCache {
    int64_t length = 0;             // positions held
    std::vector<LayerCache> layers; // (layer)
    Workspace work;
};

} // namespace llm
