#include "llm/blocks/Attention.h"

#include "llm/kernels/AttentionKernels.h"
#include "llm/kernels/ThreadPool.h"
#include "llm/kernels/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace llm {
namespace {

// A single token's context is split into spans of at least this many positions.
constexpr int64_t kMinSpan = 64;
// A batch's tokens attend in blocks of this many: their keys and values are read once per block.
constexpr int64_t kTokenBlock = 8;

// Some queries' softmax over a range of positions, before normalisation.
struct RangeResult {
    std::vector<float> queries; // (rows, headDim) gathered when the rows come from several tokens
    std::vector<float> scores;  // (rows, positions)
    std::vector<float> maxes;   // (rows) the largest score
    std::vector<float> sums;    // (rows) sum of exp(score - max)
    std::vector<float> out;     // (rows, headDim) sum of exp(score - max) * value
};

RangeResult& scratch() {
    thread_local RangeResult result;
    return result;
}

// Queries (rows, headDim) of key/value head `kvHead` attend over positions [begin, end); row r
// sees only [visible(r).first, visible(r).second), its other positions weigh nothing. One pass
// over the keys and values serves every row.
template <class Visible>
RangeResult& attendRange(const ModelShape& s, const LayerCache& cache, int64_t kvHead, const float* queries, int rows,
                         int64_t begin, int64_t end, Visible visible) {
    const int64_t count = end - begin;
    RangeResult& r = scratch();
    r.scores.resize(size_t(rows * count));
    r.maxes.resize(size_t(rows));
    r.sums.resize(size_t(rows));
    r.out.assign(size_t(rows * s.headDim), 0.0f);
    // Block by block: a head's positions are contiguous only within one block.
    const auto blocks = [&](auto each) {
        for (int64_t p = begin; p < end;) {
            const int64_t stop = std::min(end, (p / LayerCache::kPositions + 1) * LayerCache::kPositions);
            each(p, stop - p);
            p = stop;
        }
    };
    blocks([&](int64_t p, int64_t n) {
        keyDots(queries, rows, cache.keys(kvHead, p), n, s.headDim, r.scores.data() + (p - begin), count);
    });
    for (int i = 0; i < rows; ++i) {
        float* row = r.scores.data() + i * count;
        const auto [first, last] = visible(i);
        float* seen = row + (first - begin);
        const int64_t n = last - first;
        for (int64_t t = 0; t < n; ++t)
            seen[t] *= s.attentionScale;
        if (s.attentionSoftcap > 0)
            softcap(seen, n, s.attentionSoftcap);
        r.maxes[size_t(i)] = *std::max_element(seen, seen + n);
        r.sums[size_t(i)] = expSum(seen, n, r.maxes[size_t(i)], 1.0f);
        std::fill(row, seen, 0.0f);
        std::fill(seen + n, row + count, 0.0f);
    }
    blocks([&](int64_t p, int64_t n) {
        addWeightedValues(r.scores.data() + (p - begin), count, rows, cache.values(kvHead, p), n, s.headDim,
                          r.out.data());
    });
    return r;
}

} // namespace

void attend(ThreadPool& pool, const ModelShape& s, const LayerShape& layer, const LayerCache& cache,
            const float* queries, int64_t tokens, int64_t firstPosition, float* out, std::vector<float>& partials,
            const float* sinks) {
    const int group = int(layer.heads / layer.kvHeads);
    const int64_t tokenStride = layer.heads * s.headDim;
    const int64_t groupStride = group * s.headDim;
    const auto firstVisible = [&](int64_t position) {
        return layer.window > 0 ? std::max<int64_t>(0, position - layer.window + 1) : 0;
    };
    // A sink's share of a softmax whose scores were shifted by `top`.
    const auto sinkWeight = [&](int64_t head, float top) { return sinks ? std::exp(sinks[head] - top) : 0.0f; };
    const int64_t count = firstPosition + 1 - firstVisible(firstPosition);
    const int64_t spans =
        tokens > 1 ? 1
                   : std::clamp<int64_t>((2 * pool.size() + layer.kvHeads - 1) / layer.kvHeads, 1,
                                         std::max<int64_t>(1, count / kMinSpan));

    if (spans == 1) {
        const int64_t tokenBlocks = (tokens + kTokenBlock - 1) / kTokenBlock;
        pool.run(layer.kvHeads * tokenBlocks, [&](int64_t task) {
            const int64_t kvHead = task % layer.kvHeads;
            const int64_t first = task / layer.kvHeads * kTokenBlock;
            const int64_t blockTokens = std::min(kTokenBlock, tokens - first);
            RangeResult& r = scratch();
            r.queries.resize(size_t(blockTokens * groupStride));
            for (int64_t t = 0; t < blockTokens; ++t)
                std::copy_n(queries + (first + t) * tokenStride + kvHead * groupStride, groupStride,
                            r.queries.data() + t * groupStride);
            const int64_t firstPositionOfBlock = firstPosition + first;
            attendRange(s, cache, kvHead, r.queries.data(), int(blockTokens * group), firstVisible(firstPositionOfBlock),
                        firstPositionOfBlock + blockTokens, [&](int row) {
                            const int64_t position = firstPositionOfBlock + row / group;
                            return std::pair(firstVisible(position), position + 1);
                        });
            for (int64_t t = 0; t < blockTokens; ++t)
                for (int i = 0; i < group; ++i) {
                    const size_t row = size_t(t * group + i);
                    const float total = r.sums[row] + sinkWeight(kvHead * group + i, r.maxes[row]);
                    float* o = out + (first + t) * tokenStride + kvHead * groupStride + i * s.headDim;
                    for (int64_t d = 0; d < s.headDim; ++d)
                        o[d] = r.out[row * size_t(s.headDim) + size_t(d)] / total;
                }
        });
        return;
    }

    // One token, its context in spans: (head, span) records of max, sum and the unnormalised out.
    const int64_t record = 2 + s.headDim;
    partials.resize(size_t(layer.heads * spans * record));
    const int64_t begin = firstVisible(firstPosition);
    pool.run(layer.kvHeads * spans, [&](int64_t task) {
        const int64_t kvHead = task / spans;
        const int64_t span = task % spans;
        const int64_t spanBegin = begin + count * span / spans;
        const int64_t spanEnd = begin + count * (span + 1) / spans;
        const RangeResult& r = attendRange(s, cache, kvHead, queries + kvHead * groupStride, group, spanBegin, spanEnd,
                                           [&](int) { return std::pair(spanBegin, spanEnd); });
        for (int i = 0; i < group; ++i) {
            float* p = partials.data() + ((kvHead * group + i) * spans + span) * record;
            p[0] = r.maxes[size_t(i)];
            p[1] = r.sums[size_t(i)];
            std::copy_n(r.out.data() + i * s.headDim, s.headDim, p + 2);
        }
    });
    for (int64_t h = 0; h < layer.heads; ++h) {
        const float* first = partials.data() + h * spans * record;
        float top = first[0];
        for (int64_t span = 1; span < spans; ++span)
            top = std::max(top, first[span * record]);
        float* o = out + h * s.headDim;
        std::fill(o, o + s.headDim, 0.0f);
        float total = sinkWeight(h, top);
        for (int64_t span = 0; span < spans; ++span) {
            const float* p = first + span * record;
            const float weight = std::exp(p[0] - top);
            total += weight * p[1];
            for (int64_t d = 0; d < s.headDim; ++d)
                o[d] += weight * p[2 + d];
        }
        for (int64_t d = 0; d < s.headDim; ++d)
            o[d] /= total;
    }
}

} // namespace llm
