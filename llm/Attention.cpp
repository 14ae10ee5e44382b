#include "llm/Attention.h"

#include "llm/AttentionKernels.h"
#include "llm/ThreadPool.h"
#include "llm/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace llm {
namespace {

// A single token's context is split into spans of at least this many positions.
constexpr int64_t kMinSpan = 64;

// One query group's softmax over a span, before normalisation.
struct SpanResult {
    std::vector<float> scores; // (group, positions)
    std::vector<float> maxes;  // (group) the largest score
    std::vector<float> sums;   // (group) sum of exp(score - max)
    std::vector<float> out;    // (group, headDim) sum of exp(score - max) * value
};

SpanResult& scratch() {
    thread_local SpanResult result;
    return result;
}

// The group of query heads that share key/value head `kvHead` attend over positions [begin, end).
SpanResult& attendSpan(const ModelShape& s, const LayerCache& cache, int64_t kvHead, const float* queries, int group,
                       int64_t begin, int64_t end) {
    const int64_t count = end - begin;
    SpanResult& r = scratch();
    r.scores.resize(size_t(group * count));
    r.maxes.resize(size_t(group));
    r.sums.resize(size_t(group));
    r.out.assign(size_t(group * s.headDim), 0.0f);
    // Block by block: a head's positions are contiguous only within one block.
    const auto blocks = [&](auto each) {
        for (int64_t p = begin; p < end;) {
            const int64_t stop = std::min(end, (p / LayerCache::kPositions + 1) * LayerCache::kPositions);
            each(p, stop - p);
            p = stop;
        }
    };
    blocks([&](int64_t p, int64_t n) {
        keyDots(queries, group, cache.keys(kvHead, p), n, s.headDim, r.scores.data() + (p - begin), count);
    });
    for (int i = 0; i < group; ++i) {
        float* row = r.scores.data() + i * count;
        for (int64_t t = 0; t < count; ++t)
            row[t] *= s.attentionScale;
        if (s.attentionSoftcap > 0)
            softcap(row, count, s.attentionSoftcap);
        r.maxes[size_t(i)] = *std::max_element(row, row + count);
        r.sums[size_t(i)] = expSum(row, count, r.maxes[size_t(i)], 1.0f);
    }
    blocks([&](int64_t p, int64_t n) {
        addWeightedValues(r.scores.data() + (p - begin), count, group, cache.values(kvHead, p), n, s.headDim,
                          r.out.data());
    });
    return r;
}

} // namespace

void attend(ThreadPool& pool, const ModelShape& s, const LayerShape& layer, const LayerCache& cache,
            const float* queries, int64_t tokens, int64_t firstPosition, float* out, std::vector<float>& partials) {
    const int group = int(layer.heads / layer.kvHeads);
    const int64_t tokenStride = layer.heads * s.headDim;
    const int64_t groupStride = group * s.headDim;
    const auto firstVisible = [&](int64_t position) {
        return layer.window > 0 ? std::max<int64_t>(0, position - layer.window + 1) : 0;
    };
    const int64_t count = firstPosition + 1 - firstVisible(firstPosition);
    const int64_t spans =
        tokens > 1 ? 1
                   : std::clamp<int64_t>((2 * pool.size() + layer.kvHeads - 1) / layer.kvHeads, 1,
                                         std::max<int64_t>(1, count / kMinSpan));

    if (spans == 1) {
        pool.run(layer.kvHeads * tokens, [&](int64_t task) {
            const int64_t kvHead = task % layer.kvHeads;
            const int64_t token = task / layer.kvHeads;
            const int64_t position = firstPosition + token;
            const int64_t offset = token * tokenStride + kvHead * groupStride;
            const SpanResult& r = attendSpan(s, cache, kvHead, queries + offset, group, firstVisible(position), position + 1);
            for (int i = 0; i < group; ++i)
                for (int64_t d = 0; d < s.headDim; ++d)
                    out[offset + i * s.headDim + d] = r.out[size_t(i * s.headDim + d)] / r.sums[size_t(i)];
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
        const SpanResult& r = attendSpan(s, cache, kvHead, queries + kvHead * groupStride, group,
                                         begin + count * span / spans, begin + count * (span + 1) / spans);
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
        float total = 0;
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
