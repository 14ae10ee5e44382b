#pragma once

#include "llm/kernels/MatMul.h"
#include "llm/weights/MappedFile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace llm {

// A recurrent layer's state (a short convolution's last inputs; a Mamba-2 mixer's last
// convolution inputs and its heads' states) as of `end` positions.
struct RecurrentState {
    int64_t end = 0;
    std::vector<float> values;
};

// Keys and values of one layer, f16, in blocks of kPositions positions allocated as the sequence
// grows and never moved: growing copies nothing, and a head's positions within a block are one
// contiguous run for the attention kernels.
struct LayerCache {
    static constexpr int64_t kPositions = 128;
    // Each block: keys (kvHead, kPositions, headDim), then values (kvHead, kPositions, headDim)
    // unless they are the keys.
    std::vector<uint16_t*> blocks;
    int64_t kvHeads = 0;
    int64_t headDim = 0;
    bool valuesAreKeys = false; // a latent attention's: each block holds its keys only
    // The state as of the cache's length and the one a step under way writes: a stopped step
    // leaves the first for the next to start from.
    std::array<RecurrentState, 2> states;

    // The state as of `length` positions (zeros at 0), and the one to fill for `length + tokens`.
    std::pair<const float*, float*> advanceState(int64_t length, int64_t tokens, size_t size) {
        RecurrentState& from = states[0].end == length ? states[0] : states[1];
        RecurrentState& to = &from == &states[0] ? states[1] : states[0];
        from.values.resize(size);
        to.values.resize(size);
        to.end = length + tokens;
        return {from.values.data(), to.values.data()};
    }

    uint16_t* keys(int64_t kvHead, int64_t position) const {
        return blocks[size_t(position / kPositions)] + (kvHead * kPositions + position % kPositions) * headDim;
    }
    uint16_t* values(int64_t kvHead, int64_t position) const {
        return keys(kvHead, position) + (valuesAreKeys ? 0 : kvHeads * kPositions * headDim);
    }
    size_t blockBytes() const {
        return size_t((valuesAreKeys ? 1 : 2) * kvHeads * kPositions * headDim) * sizeof(uint16_t);
    }
};

// The forward pass's buffers for a batch of tokens, sized by Model::forward.
struct Workspace {
    std::vector<float> x;        // (tokens, hidden) the residual stream
    std::vector<float> normed;   // (tokens, hidden)
    std::vector<float> query;    // (tokens, heads * headDim)
    std::vector<float> key;      // (tokens, kvHeads * headDim)
    std::vector<float> value;    // (tokens, kvHeads * headDim)
    std::vector<float> attended; // (tokens, heads * headDim), or a short convolution's (tokens, hidden)
    std::vector<float> branch;   // (tokens, hidden) a block's output before the residual add
    std::vector<float> gate;     // (tokens, intermediate), then activation(gate) * up
    std::vector<float> up;       // (tokens, intermediate)
    std::vector<float> cosines;  // (tokens, ropes, headDim / 2) of each token's position
    std::vector<float> sines;    // (tokens, ropes, headDim / 2)
    std::vector<float> partials; // attention split over positions: (heads, spans, 2 + headDim)
    std::vector<float> mixed;          // (tokens, 3 * hidden) a short convolution's B, C and x
    std::vector<float> projected;      // (tokens, StateSpace::projected()) a Mamba-2 mixer's z, x, B, C, dt
    std::vector<float> convolved;      // (tokens, StateSpace::convolved()) its x, B and C after the convolution
    std::vector<float> scanned;        // (tokens, StateSpace::inner()) its y, gated and normed
    std::vector<float> routerLogits;   // (tokens, experts)
    std::vector<int32_t> chosen;       // (tokens, experts per token) each token's experts
    std::vector<float> chosenWeights;  // (tokens, experts per token) and their weights
    std::vector<float> expertInputs;   // (tokens * experts per token, hidden) each chosen expert's tokens, gathered
    std::vector<float> expertOutputs;  // (tokens * experts per token, hidden) and what the experts made of them
    std::vector<float> compressed;     // (tokens, queryRank) a latent attention's compressed queries
    std::vector<float> headQueries;    // (tokens, heads * (nopeDims + ropeDims)) its queries, then its values
    std::vector<float> streams;        // (tokens, AltUp::inputs, hidden) Gemma 3n's residual streams
    std::vector<float> perLayerInputs; // (tokens, layers, AltUp::perLayerHidden)
    std::vector<float> altUpIn;        // (tokens, hidden) the modality router's or the per-layer gate's input
    std::vector<float> modalities;     // (tokens, AltUp::inputs)
    std::vector<float> laurel;         // (tokens, hidden) LAuReL's branch
    std::vector<float> laurelMid;      // (tokens, AltUp::laurelRank)
    std::vector<float> perLayer;       // (tokens, AltUp::perLayerHidden)
    StepInput altUpInput;        // altUpIn, or the embeddings or a stream, for the AltUp matrices
    StepInput laurelInput;       // laurelMid, for LAuReL's right matrix
    StepInput perLayerInput;     // perLayer, for the per-layer projection
    StepInput attentionInput;    // normed, for q, k and v
    StepInput outputInput;       // attended, for o
    StepInput feedForwardInput;  // normed, for gate and up
    StepInput downInput;         // gate, for down (the experts' downs too)
    StepInput expertInput;       // expertInputs, for the experts' gates and ups
    StepInput latentInput;       // compressed, for a latent attention's query projection
    StepInput headInput;         // the last token's final norm, for lm_head
};

// One sequence's state: the keys and values of every position read so far, and the working
// buffers of the forward pass. Owned by one generation; Model::forward grows it.
struct KVCache {
    int64_t length = 0;             // positions held
    std::vector<LayerCache> layers; // (layer)
    std::vector<AnonymousMemory> memory; // (block) that block of every layer
    Workspace work;
};

} // namespace llm
