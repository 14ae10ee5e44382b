/*
 * Runs attention over a cache that keeps, for each position, one low-rank latent shared by all
 * heads plus a small rotary key, instead of full keys and values per head. Binding prepares two
 * float matrices per head: one takes a query into the latent's space, the other takes the attended
 * latent out to the head's values. The step then needs only the current tokens' vectors
 * transformed, and cached positions are never expanded. It reuses the ordinary attend by laying
 * out queries and keys alike, latent part first and rotary part after it.
 */
#include "llm/blocks/Attention.h"
#include "llm/blocks/Block.h"
#include "llm/kernels/AttentionKernels.h"
#include "llm/kernels/VectorKernels.h"
#include "llm/weights/MatrixLoading.h"
#include "llm/weights/WeightStore.h"

#include <algorithm>

namespace llm {

// A queryRank of 0 means queries come straight from the hidden state through one matrix; otherwise
// they go down to queryRank, through a norm, and up again.
void bindLatentAttention(const WeightStore& store, const ModelShape& shape, const LayerShape& layer,
                         const std::string& base, LatentWeights& w) {
    const LatentAttention& a = shape.latent;
    const int64_t hidden = shape.hiddenSize, heads = layer.heads, queryDims = a.nopeDims + a.ropeDims;
    const std::string attention = base + "self_attn.";
    if (a.queryRank > 0) {
        w.queryDown = bindMatrix(store, attention + "q_a_proj", a.queryRank, hidden);
        w.queryNorm = loadNorm(store, shape, attention + "q_a_layernorm", {a.queryRank});
        w.queryNorm.eps = 1e-6f;
        w.query = bindMatrix(store, attention + "q_b_proj", heads * queryDims, a.queryRank);
    } else {
        w.query = bindMatrix(store, attention + "q_proj", heads * queryDims, hidden);
    }
    w.kvDown = bindMatrix(store, attention + "kv_a_proj_with_mqa", a.kvRank + a.ropeDims, hidden);
    w.kvNorm = loadNorm(store, shape, attention + "kv_a_layernorm", {a.kvRank});
    w.kvNorm.eps = 1e-6f;

    // One allocation holds both matrices, the keys' heads * kvRank rows of nopeDims first, then
    // the values' heads * valueDims rows of kvRank. With 2 heads, kvRank 4, nopeDims 3 and
    // valueDims 5, that is 24 floats and then 40.
    const int64_t keySize = heads * a.kvRank * a.nopeDims;
    w.absorbed.resize(size_t(keySize + heads * a.valueDims * a.kvRank));
    float* const keys = w.absorbed.data();
    float* const values = keys + keySize;
    if (!store.find(attention + "kv_b_proj.weight") && store.find(attention + "embed_q.weight")) {
        // Newer mlx-lm conversions store both products per head as they are used.
        const Matrix embed = bindMatrix(store, attention + "embed_q", a.kvRank, a.nopeDims, heads);
        const Matrix unembed = bindMatrix(store, attention + "unembed_out", a.valueDims, a.kvRank, heads);
        for (int64_t r = 0; r < embed.rows; ++r)
            dequantizeRow(embed, r, keys + r * a.nopeDims);
        for (int64_t r = 0; r < unembed.rows; ++r)
            dequantizeRow(unembed, r, values + r * a.kvRank);
    } else {
        // Per head, kv_b_proj holds nopeDims key rows, then valueDims value rows, each kvRank wide.
        const Matrix kvUp = bindMatrix(store, attention + "kv_b_proj", heads * (a.nopeDims + a.valueDims), a.kvRank);
        std::vector<float> row(static_cast<size_t>(a.kvRank));
        for (int64_t h = 0; h < heads; ++h) {
            const int64_t first = h * (a.nopeDims + a.valueDims);
            // The key part K is stored transposed, because the score q . (K c) equals (K^T q) . c,
            // which needs only the query transformed. For head 1, kvRank 4, nopeDims 3, the value
            // at key row 1, column 2 lands at (1 * 4 + 2) * 3 + 1 = 19.
            for (int64_t i = 0; i < a.nopeDims; ++i) {
                dequantizeRow(kvUp, first + i, row.data());
                for (int64_t c = 0; c < a.kvRank; ++c)
                    keys[(h * a.kvRank + c) * a.nopeDims + i] = row[size_t(c)];
            }
            // The value rows keep their orientation: they are linear, so applying them once to the
            // weighted sum of latents equals summing each position's values.
            for (int64_t j = 0; j < a.valueDims; ++j)
                dequantizeRow(kvUp, first + a.nopeDims + j, values + (h * a.valueDims + j) * a.kvRank);
        }
    }
    // Both matrices point into w.absorbed, so resizing it after this would leave them dangling.
    w.keyAbsorb = {.rows = heads * a.kvRank, .cols = a.nopeDims, .data = keys};
    w.valueUp = {.rows = heads * a.valueDims, .cols = a.kvRank, .data = values};
}

namespace {

// For each head h, its `rows` rows of `matrix` (float) times the first matrix.cols values of its
// part of x (tokens, heads * stride), into y + h * yStride (tokens, heads * yStride): one parallel
// run over all heads' rows, each row read once for all tokens.
void perHead(const LayerStep& step, const Matrix& matrix, int64_t rows, const float* x, int64_t stride, float* y,
             int64_t yStride) {
    constexpr int64_t kRowsPerTask = 16;
    const int64_t heads = step.layer.heads;
    // The task count rounds up, so 40 rows make 3 tasks, the last with 8. A task may cross from
    // one head into the next, hence the head is worked out per row: with 16 rows a head, row 20 is
    // row 4 of head 1. Each row writes its own output slots, so tasks don't collide.
    step.pool.run((matrix.rows + kRowsPerTask - 1) / kRowsPerTask, [&](int64_t task) {
        for (int64_t r = task * kRowsPerTask; r < std::min(matrix.rows, (task + 1) * kRowsPerTask); ++r) {
            const int64_t h = r / rows;
            const float* row = static_cast<const float*>(matrix.data) + r * matrix.cols;
            float* out = y + h * yStride + r % rows;
            for (int64_t t = 0; t < step.tokens; ++t)
                out[t * heads * yStride] = dot(row, x + (t * heads + h) * stride, matrix.cols);
        }
    });
}

} // namespace

// The cache holds each position's normed latent and rotated key; each head's query is taken into
// the latent's space, attends over latent and rotary key at once (one key/value head whose values
// are its keys), and what it attended to is taken out of that space into the head's values.
void LayerStep::latentAttention(StepInput& input) const {
    const ModelShape& s = shape;
    const LatentAttention& a = s.latent;
    const LatentWeights& lw = weights.latent;
    Workspace& w = cache.work;
    const int64_t heads = layer.heads, queryDims = a.nopeDims + a.ropeDims, width = s.headDim;

    const bool compressed = a.queryRank > 0;
    // The latent and the queries (or their compressed form) come from the same input, so one pass
    // makes both. kvDown's output is the kvRank latent followed by the ropeDims rotary key.
    const MatMulJob down[] = {
        {.matrix = &lw.kvDown, .y = w.key.data(), .yStride = width},
        {.matrix = compressed ? &lw.queryDown : &lw.query, .y = compressed ? w.compressed.data() : w.headQueries.data(),
         .yStride = compressed ? a.queryRank : heads * queryDims}};
    matMul(pool, input, down);
    if (compressed) {
        forTokens([&](int64_t t) {
            float* q = w.compressed.data() + t * a.queryRank;
            applyNorm(s, lw.queryNorm, q, q, a.queryRank);
        });
        w.latentInput.set(w.compressed.data(), tokens, a.queryRank);
        const MatMulJob up{.matrix = &lw.query, .y = w.headQueries.data(), .yStride = heads * queryDims};
        matMul(pool, w.latentInput, {&up, 1});
    }

    const Rope& rope = s.ropes.front();
    const auto half = int64_t(rope.frequencies.size());
    forTokens([&](int64_t t) {
        // Only the first rope is used, so a token's table starts at its rope 0, with no further
        // offset.
        const size_t table = size_t(t) * s.ropes.size() * size_t(s.headDim / 2);
        const float* cosines = w.cosines.data() + table;
        const float* sines = w.sines.data() + table;
        float* latent = w.key.data() + t * width;
        // The norm covers just the latent's kvRank values; the rotary key behind them is only
        // rotated.
        applyNorm(s, lw.kvNorm, latent, latent, a.kvRank);
        rotateHeads(latent + a.kvRank, 1, a.ropeDims, cosines, sines, half, rope.interleaved);
        toHalves(latent, width, layerCache.keys(0, cache.length + t));
        float* query = w.query.data() + t * heads * width;
        // The query mirrors the cached key's layout, so a single dot product adds the latent score
        // and the rotary score. This fills the rotary part at kvRank; perHead fills the latent
        // part in front of it, and both must be there before attend.
        for (int64_t h = 0; h < heads; ++h)
            std::copy_n(w.headQueries.data() + (t * heads + h) * queryDims + a.nopeDims, a.ropeDims,
                        query + h * width + a.kvRank);
        rotateHeads(query + a.kvRank, heads, width, cosines, sines, half, rope.interleaved);
    });
    perHead(*this, lw.keyAbsorb, a.kvRank, w.headQueries.data(), queryDims, w.query.data(), width);

    attend(pool, s, layer, layerCache, w.query.data(), tokens, cache.length, w.attended.data(), w.partials);
    // Only the first kvRank values of each attended vector are read, as the rotary tail has no
    // part in the values. The results overwrite headQueries, whose queries have already been moved
    // into work.query.
    perHead(*this, lw.valueUp, a.valueDims, w.attended.data(), width, w.headQueries.data(), a.valueDims);
    w.outputInput.set(w.headQueries.data(), tokens, heads * a.valueDims);
    const MatMulJob output{.matrix = &weights.output, .y = w.branch.data(), .yStride = s.hiddenSize};
    matMul(pool, w.outputInput, {&output, 1});
}

} // namespace llm
