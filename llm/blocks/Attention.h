#pragma once

#include "llm/blocks/KVCache.h"
#include "llm/weights/ModelShape.h"

namespace llm {

class ThreadPool;

// out = softmax(softcap(q k * scale)) v for each query head of some consecutive tokens, the
// first at `firstPosition`, each over the cached positions its layer's window shows it (its own
// included, so the tokens' keys and values must be in the cache already). With `sinks` (heads),
// head h's softmax also holds the logit sinks[h], which weighs no value.
//   queries, out (tokens, heads, headDim)
// Shared over the pool by key/value head and block of tokens; a single token's long context is
// also split into spans of positions whose partial softmaxes are merged at the end.
void attend(ThreadPool& pool, const ModelShape& shape, const LayerShape& layer, const LayerCache& cache,
            const float* queries, int64_t tokens, int64_t firstPosition, float* out, std::vector<float>& partials,
            const float* sinks = nullptr);

} // namespace llm
