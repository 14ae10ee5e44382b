#pragma once

#include "llm/blocks/AltUp.h"
#include "llm/blocks/KVCache.h"
#include "llm/kernels/Matrix.h"
#include "llm/weights/LayerWeights.h"
#include "llm/weights/ModelShape.h"
#include "llm/weights/PanelWeights.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace llm {

class ThreadPool;
class WeightStore;

// A decoder-only transformer bound to its mapped weights: the one decoder loop that every
// family's ModelShape drives. Immutable after load; forward() may run for several caches at
// once (callers take turns on the thread pool).
class Model {
public:
    // Reads config.json (and generation_config.json), maps the weights and binds every tensor the
    // family needs. `progress` gets fractions 0..1 on this thread. threads 0: one per physical core.
    // Throws llm::Error naming the file, tensor or key at fault.
    static std::shared_ptr<const Model> load(const std::filesystem::path& directory,
                                             const std::function<void(double)>& progress = {}, int threads = 0);
    ~Model();

    const ModelShape& spec() const { return m_spec; }
    int64_t vocabSize() const { return m_embedding.rows; }
    // Weight bytes one decoding step reads (every layer, the final norm and lm_head).
    size_t weightBytesPerToken() const;

    // Reads `tokens` at positions cache.length onwards, all of them through each layer at once
    // (matrix-matrix products), and appends them to the cache. Writes the next-token logits
    // (vocabSize) after the last token when `logits` is given. A stop request is seen between
    // layers: forward() then returns false and leaves the cache's length as it was.
    bool forward(std::span<const int32_t> tokens, KVCache& cache, float* logits, std::stop_token stop = {}) const;

private:
    Model() = default;
    void bindWeights(const std::function<void(double)>& progress);
    void placeWeights(const std::function<void(double)>& progress);
    void prepare(KVCache& cache, int64_t tokens) const;
    void embed(std::span<const int32_t> tokens, KVCache& cache) const;
    void head(KVCache& cache, int64_t tokens, float* logits) const;
    // f(token) for every token of the batch: on this thread for one, over the pool for more.
    template <class F>
    void forTokens(int64_t tokens, F&& f) const;

    ModelShape m_spec;
    std::shared_ptr<const WeightStore> m_store;
    std::unique_ptr<ThreadPool> m_pool;
    PanelWeights m_panels;              // the 4- and 8-bit matrices, repacked
    Matrix m_embedding;                 // (vocab, hidden)
    Matrix m_lmHead;                    // (vocab, hidden), the embedding when tied
    std::vector<float> m_lmHeadBias;    // (vocab) or empty
    std::vector<float> m_rowScales;     // (vocab) 1 / |lm_head's row| when the shape normalises them, or empty
    Norm m_embedNorm;                   // (hidden) or absent
    Norm m_finalNorm;                   // (hidden)
    std::vector<LayerWeights> m_layers; // (layers)
    AltUpModelWeights m_altUp;          // no rows unless the shape has alternating updates
};

} // namespace llm
