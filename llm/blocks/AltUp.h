#pragma once

#include "llm/blocks/KVCache.h"
#include "llm/weights/LayerWeights.h"
#include "llm/weights/ModelShape.h"

#include <span>
#include <vector>

namespace llm {

class ThreadPool;
class WeightStore;
struct LayerStep;

// Gemma 3n's model-level weights of its alternating updates (ModelShape::altUp), under the prefix
// of its embedding's name.
struct AltUpModelWeights {
    Matrix perLayerEmbedding;  // (perLayerVocab, layers * perLayerHidden)
    Matrix perLayerProjection; // (layers * perLayerHidden, hidden)
    Norm perLayerNorm;         // (perLayerHidden)
    std::vector<Matrix> projections, unembedProjections; // (inputs - 1) of (hidden, hidden)

    std::vector<Matrix*> matrices();
};

AltUpModelWeights bindAltUpModel(const WeightStore& store, const ModelShape& shape);

// From the batch's embeddings in work.x: every token's streams (work.streams) and per-layer inputs.
void startStreams(const ModelShape& shape, const AltUpModelWeights& weights, ThreadPool& pool, Workspace& work,
                  std::span<const int32_t> tokens);

// The batch's last token's streams, unembedded and averaged, into its row of work.x.
void mergeStreams(const ModelShape& shape, const AltUpModelWeights& weights, ThreadPool& pool, Workspace& work,
                  int64_t tokens);

// A Gemma 3n layer over the streams: predict, the active stream through attention (beside LAuReL)
// and the MLP, correct, then the per-layer input into the other streams.
void altUpBlock(const LayerStep& step);

} // namespace llm
