/*
 * Compares attend with a slow, direct softmax over the same keys and values. The fixture fills a
 * block-wise cache with random half floats and keeps a flat float copy of them; attend reads the
 * cache, while the reference reads the copy. Both get the same queries, and their outputs, laid
 * out as token, head, dimension, are compared element by element. The seeds are fixed, so a
 * failing combination can be run again.
 */
#include "llm/blocks/Attention.h"

#include "llm/kernels/ThreadPool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace llm {
namespace {

// A cache of random keys and values over several blocks, and a plain softmax to check against.
struct Fixture {
    // The length of the context. LayerCache::kPositions, of the same name, is the number of
    // positions one block holds.
    static constexpr int64_t kPositions = 300;
    ModelShape shape;
    std::vector<uint16_t> storage; // the cache's blocks
    LayerCache cache;
    std::vector<float> keys, values; // (kvHead, position, headDim) as stored, rounded to f16

    Fixture() {
        shape.headCount = 4;
        shape.kvHeadCount = 2;
        shape.headDim = 32;
        shape.attentionScale = 0.3f;
        cache.kvHeads = shape.kvHeadCount;
        cache.headDim = shape.headDim;
        std::mt19937 random(17);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        // One block holds the keys and the values of its positions for each key/value head, hence
        // the factor 2.
        const int64_t blockSize = 2 * cache.kvHeads * LayerCache::kPositions * cache.headDim;
        const int64_t blocks = (kPositions + LayerCache::kPositions - 1) / LayerCache::kPositions;
        storage.resize(size_t(blocks * blockSize));
        // The cache gets bare pointers into storage, so storage must not be resized after this
        // loop.
        for (int64_t b = 0; b < blocks; ++b)
            cache.blocks.push_back(storage.data() + b * blockSize);
        keys.resize(size_t(shape.kvHeadCount * kPositions * shape.headDim));
        values.resize(keys.size());
        for (int64_t h = 0; h < shape.kvHeadCount; ++h)
            for (int64_t p = 0; p < kPositions; ++p)
                for (int64_t d = 0; d < shape.headDim; ++d) {
                    const size_t i = size_t((h * kPositions + p) * shape.headDim + d);
                    cache.keys(h, p)[d] = floatToF16(normal(random));
                    cache.values(h, p)[d] = floatToF16(normal(random));
                    // Read back from f16, so that both sides start from the same rounded numbers.
                    // Rounding 1.x to f16 can be off by almost 5e-4, far more than the 1e-5 the
                    // test allows.
                    keys[i] = f16ToFloat(cache.keys(h, p)[d]);
                    values[i] = f16ToFloat(cache.values(h, p)[d]);
                }
    }

    std::vector<float> expected(const LayerShape& kind, const std::vector<float>& queries, int64_t first,
                                int64_t tokens, const float* sinks) const {
        const int64_t d = shape.headDim;
        std::vector<float> out(queries.size());
        for (int64_t t = 0; t < tokens; ++t)
            for (int64_t h = 0; h < shape.headCount; ++h) {
                // Query heads share key/value heads in runs: with 4 and 2, heads 0 and 1 read head
                // 0, heads 2 and 3 read head 1.
                const int64_t kv = h / (shape.headCount / shape.kvHeadCount);
                const int64_t position = first + t;
                // The window counts the token's own position: at position 299 a window of 100
                // begins at 200. A window of 0 means the whole context so far.
                const int64_t begin = kind.window ? std::max<int64_t>(0, position - kind.window + 1) : 0;
                std::vector<double> weights;
                for (int64_t p = begin; p <= position; ++p) {
                    double dot = 0;
                    for (int64_t i = 0; i < d; ++i)
                        dot += double(queries[size_t((t * shape.headCount + h) * d + i)]) *
                               keys[size_t((kv * kPositions + p) * d + i)];
                    dot *= shape.attentionScale;
                    // The cap bends the scaled score smoothly into (-cap, cap): with a cap of 2, a
                    // score of 4 becomes about 1.93.
                    if (shape.attentionSoftcap > 0)
                        dot = shape.attentionSoftcap * std::tanh(dot / shape.attentionSoftcap);
                    weights.push_back(dot);
                }
                const double top = *std::max_element(weights.begin(), weights.end());
                // A sink takes a share of the total but has no value to add, so it only shrinks
                // the output. Its logit must be shifted by the same top as the scores, or the
                // shares would change.
                double total = sinks ? std::exp(sinks[h] - top) : 0.0;
                // Each score is replaced by its exponential here; the loop below uses these as the
                // weights of the values.
                for (double& w : weights)
                    total += (w = std::exp(w - top));
                for (int64_t i = 0; i < d; ++i) {
                    double sum = 0;
                    for (int64_t p = begin; p <= position; ++p)
                        sum += weights[size_t(p - begin)] * values[size_t((kv * kPositions + p) * d + i)];
                    out[size_t((t * shape.headCount + h) * d + i)] = float(sum / total);
                }
            }
        return out;
    }
};

// One token over a long context (split into spans across the block boundary), and a batch of
// tokens each over its own causal range, with and without a window, a softcap and sinks (one of
// them far above the scores, taking nearly all the weight).
TEST(AttentionTest, SpansAndBatchesMatchAPlainSoftmax) {
    Fixture f;
    ThreadPool pool(4);
    std::mt19937 random(2);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const std::vector<float> sinkLogits = {0.5f, -2.0f, 30.0f, 1.0f};
    for (const float* sinks : {static_cast<const float*>(nullptr), sinkLogits.data()})
        for (const float cap : {0.0f, 2.0f})
            for (const int window : {0, 100})
                for (const auto& [first, tokens] : {std::pair<int64_t, int64_t>{299, 1}, {250, 50}, {0, 3}}) {
                    // The token ranges reach the last position alone, the last 50 positions
                    // together, and the first three, where the window of 100 is cut off at
                    // position 0.
                    const LayerShape kind{.window = window, .heads = f.shape.headCount, .kvHeads = f.shape.kvHeadCount};
                    SCOPED_TRACE(std::string(sinks ? "sinks " : "") + "softcap " + std::to_string(cap) + " window " +
                                 std::to_string(window) + " first " + std::to_string(first) + " tokens " +
                                 std::to_string(tokens));
                    f.shape.attentionSoftcap = cap;
                    std::vector<float> queries(size_t(tokens * f.shape.headCount * f.shape.headDim));
                    for (float& q : queries)
                        q = normal(random);
                    std::vector<float> out(queries.size()), partials;
                    attend(pool, f.shape, kind, f.cache, queries.data(), tokens, first, out.data(), partials, sinks);
                    const std::vector<float> expected = f.expected(kind, queries, first, tokens, sinks);
                    for (size_t i = 0; i < out.size(); ++i)
                        ASSERT_NEAR(out[i], expected[i], 1e-5) << "element " << i;
                }
}

} // namespace
} // namespace llm
