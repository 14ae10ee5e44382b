#pragma once

#include <cstdint>

namespace llm {

// SIMD kernels of attention over the f16 key/value cache, dispatched at run time (Highway).
// A group is the query heads that share one key/value head. Scalar twins live in the tests.

// scores[i * stride + t] = dot(queries[i], keys[t]) for i < queryCount and t < count;
// queries (queryCount, headDim) f32, keys (count, headDim) f16.
void keyDots(const float* queries, int queryCount, const uint16_t* keys, int64_t count, int64_t headDim,
             float* scores, int64_t stride);

// out[i] += sum over t < count of weights[i * stride + t] * values[t], for i < queryCount;
// values (count, headDim) f16, out (queryCount, headDim).
void addWeightedValues(const float* weights, int64_t stride, int queryCount, const uint16_t* values, int64_t count,
                       int64_t headDim, float* out);

// out = x rounded to f16 (to nearest, ties to even).
void toHalves(const float* x, int64_t n, uint16_t* out);

} // namespace llm
