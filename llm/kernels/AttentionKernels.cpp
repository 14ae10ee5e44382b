/*
 * Scores queries against half-precision keys, adds weighted half-precision values to outputs, and
 * rounds floats to halves. The kernels in HWY_NAMESPACE are compiled once for each instruction set
 * Highway targets, and the lower-case wrappers at the end call the best of them for the CPU at run
 * time. Both attention kernels split their queries into small batches whose size is a template
 * argument, then cross a head with wide vectors, eight-float vectors and single floats, handing on
 * one position d that tells how much of the head is done.
 */
#include "llm/kernels/AttentionKernels.h"

#include "llm/kernels/DType.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
// The path must keep naming this file: foreach_target.h includes it again for each further target,
// with a different HWY_NAMESPACE each time.
#define HWY_TARGET_INCLUDE "llm/kernels/AttentionKernels.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

// Turns on the target's instructions for the functions up to HWY_AFTER_NAMESPACE, so code using hn
// operations has to stay between the two.
HWY_BEFORE_NAMESPACE();
namespace llm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Whole vectors of the widest width first (512 bits where the CPU has them), then of eight
// floats for what is left of a head, then one by one.
using DF = hn::ScalableTag<float>;
using DF8 = hn::CappedTag<float, 8>;

// Adds the products of keys[d] and each query's [d] over the whole vectors of `df` from `d` on.
template <int kQueries, class D>
HWY_INLINE void AccumulateDots(D df, const float* queries, const uint16_t* key, int64_t headDim, int64_t& d,
                               float* dots) {
    // As many halves as df has floats, so one load through dh widens to exactly one float vector.
    const hn::Rebind<hwy::float16_t, D> dh;
    const int64_t lanes = int64_t(hn::Lanes(df));
    // Leaves d and dots untouched when not even one vector fits, which also spares the horizontal
    // sums below.
    if (d + lanes > headDim)
        return;
    hn::Vec<D> acc[kQueries];
    for (int i = 0; i < kQueries; ++i)
        acc[i] = hn::Zero(df);
    for (; d + lanes <= headDim; d += lanes) {
        const auto k = hn::PromoteTo(df, hn::LoadU(dh, reinterpret_cast<const hwy::float16_t*>(key + d)));
        for (int i = 0; i < kQueries; ++i)
            acc[i] = hn::MulAdd(hn::LoadU(df, queries + i * headDim + d), k, acc[i]);
    }
    // Adds to dots rather than assigning, because the wide and the eight-float pass both
    // contribute to the same products.
    for (int i = 0; i < kQueries; ++i)
        dots[i] += hn::GetLane(hn::SumOfLanes(df, acc[i]));
}

// Up to eight queries at once: each key is loaded and widened once for all of them.
template <int kQueries>
HWY_INLINE void KeyDotsOf(const float* queries, const uint16_t* keys, int64_t count, int64_t headDim,
                          int64_t scoreStride, float* scores) {
    for (int64_t t = 0; t < count; ++t) {
        const uint16_t* key = keys + t * headDim;
        // Starts at zero for each key, so scores are overwritten, unlike the outputs of
        // AddWeightedValues.
        float dots[kQueries] = {};
        int64_t whole = 0;
        AccumulateDots<kQueries>(DF(), queries, key, headDim, whole, dots);
        // Goes on where the wide pass stopped. With 16-float vectors and headDim 76, the first
        // pass covers 64 floats, this one 8, and the loop below the last 4.
        AccumulateDots<kQueries>(DF8(), queries, key, headDim, whole, dots);
        for (int i = 0; i < kQueries; ++i) {
            for (int64_t d = whole; d < headDim; ++d)
                dots[i] += queries[i * headDim + d] * f16ToFloat(key[d]);
            scores[i * scoreStride + t] = dots[i];
        }
    }
}

// Turns the run-time query count into a compile-time one, batch by batch: 11 queries become
// KeyDotsOf<8> and then KeyDotsOf<3>. Batching does not change the layout of scores, since q and s
// advance by whole rows.
void KeyDots(const float* queries, int queryCount, const uint16_t* keys, int64_t count, int64_t headDim,
             float* scores, int64_t stride) {
    for (int first = 0; first < queryCount; first += 8) {
        const float* q = queries + first * headDim;
        float* s = scores + first * stride;
        switch (std::min(8, queryCount - first)) {
        case 1: KeyDotsOf<1>(q, keys, count, headDim, stride, s); break;
        case 2: KeyDotsOf<2>(q, keys, count, headDim, stride, s); break;
        case 3: KeyDotsOf<3>(q, keys, count, headDim, stride, s); break;
        case 4: KeyDotsOf<4>(q, keys, count, headDim, stride, s); break;
        case 5: KeyDotsOf<5>(q, keys, count, headDim, stride, s); break;
        case 6: KeyDotsOf<6>(q, keys, count, headDim, stride, s); break;
        case 7: KeyDotsOf<7>(q, keys, count, headDim, stride, s); break;
        default: KeyDotsOf<8>(q, keys, count, headDim, stride, s); break;
        }
    }
}

// kVectors vectors of the head at a time for each of kQueries queries, so each value vector is
// widened once for all of them; from `d` on, while whole spans of them fit.
template <int kQueries, int kVectors, class D>
HWY_INLINE void AddWeightedSpans(D df, const float* weights, int64_t weightStride, const uint16_t* values,
                                 int64_t count, int64_t headDim, float* out, int64_t& d) {
    const hn::Rebind<hwy::float16_t, D> dh;
    const int64_t lanes = int64_t(hn::Lanes(df));
    // A span is a block of columns in the head. Its sums stay in registers over all count values,
    // so out is loaded and stored once per span instead of once per value.
    const int64_t span = kVectors * lanes;
    for (; d + span <= headDim; d += span) {
        // Accumulators number kQueries * kVectors, which is why callers pair more queries with
        // fewer vectors: the sums have to fit in the registers along with the widened value and
        // the weight.
        hn::Vec<D> acc[kQueries][kVectors];
        // Begins with what out already holds, as the result is added to it; a caller wanting a
        // plain sum must clear out first.
        for (int i = 0; i < kQueries; ++i)
            for (int v = 0; v < kVectors; ++v)
                acc[i][v] = hn::LoadU(df, out + i * headDim + d + v * lanes);
        for (int64_t t = 0; t < count; ++t) {
            const auto* value = reinterpret_cast<const hwy::float16_t*>(values + t * headDim + d);
            for (int v = 0; v < kVectors; ++v) {
                const auto x = hn::PromoteTo(df, hn::LoadU(dh, value + v * lanes));
                for (int i = 0; i < kQueries; ++i)
                    acc[i][v] = hn::MulAdd(hn::Set(df, weights[i * weightStride + t]), x, acc[i][v]);
            }
        }
        for (int i = 0; i < kQueries; ++i)
            for (int v = 0; v < kVectors; ++v)
                hn::StoreU(acc[i][v], df, out + i * headDim + d + v * lanes);
    }
}

template <int kQueries, int kVectors>
HWY_INLINE void AddWeightedValuesOf(const float* weights, int64_t weightStride, const uint16_t* values,
                                    int64_t count, int64_t headDim, float* out) {
    int64_t d = 0;
    AddWeightedSpans<kQueries, kVectors>(DF(), weights, weightStride, values, count, headDim, out, d);
    // Takes one vector at a time, so it may run several times: with 16-float vectors and four of
    // them per span, a head of 120 leaves 56 floats after the first span, seven rounds here.
    AddWeightedSpans<kQueries, 1>(DF8(), weights, weightStride, values, count, headDim, out, d);
    // Finishes the columns that fill no vector, each summed over all values before it is written
    // back.
    for (; d < headDim; ++d)
        for (int i = 0; i < kQueries; ++i) {
            float sum = out[i * headDim + d];
            for (int64_t t = 0; t < count; ++t)
                sum += weights[i * weightStride + t] * f16ToFloat(values[t * headDim + d]);
            out[i * headDim + d] = sum;
        }
}

// Covers the queries in batches of 4, 2 and 1, so 7 queries take one of each and 3 take a 2 and a
// 1. Smaller batches widen their spans to four vectors.
void AddWeightedValues(const float* weights, int64_t stride, int queryCount, const uint16_t* values, int64_t count,
                       int64_t headDim, float* out) {
    for (int first = 0; first < queryCount;) {
        const float* w = weights + first * stride;
        float* o = out + first * headDim;
        const int left = queryCount - first;
        if (left >= 4)
            AddWeightedValuesOf<4, 2>(w, stride, values, count, headDim, o);
        else if (left >= 2)
            AddWeightedValuesOf<2, 4>(w, stride, values, count, headDim, o);
        else
            AddWeightedValuesOf<1, 4>(w, stride, values, count, headDim, o);
        // Has to match the batch size chosen above, or queries would be skipped or have their
        // values added twice.
        first += left >= 4 ? 4 : left >= 2 ? 2 : 1;
    }
}

// Converts whole vectors where the target's own rounding matches floatToF16 and the remainder one
// by one, so a number rounds the same way wherever it stands in x. Targets outside the condition
// take the scalar loop for all n.
void ToHalves(const float* x, int64_t n, uint16_t* out) {
    int64_t i = 0;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    // F16C rounds to nearest even, as floatToF16 does; other targets' DemoteTo truncates.
    const hn::CappedTag<float, 8> df;
    const hn::Rebind<hwy::float16_t, decltype(df)> dh;
    const int64_t lanes = int64_t(hn::Lanes(df));
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(hn::DemoteTo(dh, hn::LoadU(df, x + i)), dh, reinterpret_cast<hwy::float16_t*>(out + i));
#endif
    for (; i < n; ++i)
        out[i] = floatToF16(x[i]);
}

} // namespace HWY_NAMESPACE
} // namespace llm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace llm {

// These tables hold one pointer per compiled target, and HWY_ONCE keeps them and the wrappers from
// being defined again on each inclusion.
HWY_EXPORT(KeyDots);
HWY_EXPORT(AddWeightedValues);
HWY_EXPORT(ToHalves);

void keyDots(const float* queries, int queryCount, const uint16_t* keys, int64_t count, int64_t headDim,
             float* scores, int64_t stride) {
    HWY_DYNAMIC_DISPATCH(KeyDots)(queries, queryCount, keys, count, headDim, scores, stride);
}

void addWeightedValues(const float* weights, int64_t stride, int queryCount, const uint16_t* values, int64_t count,
                       int64_t headDim, float* out) {
    HWY_DYNAMIC_DISPATCH(AddWeightedValues)(weights, stride, queryCount, values, count, headDim, out);
}

void toHalves(const float* x, int64_t n, uint16_t* out) { HWY_DYNAMIC_DISPATCH(ToHalves)(x, n, out); }

} // namespace llm
#endif
