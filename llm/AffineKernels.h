#pragma once

#include "llm/DType.h"

#include <cstdint>

namespace llm {

// SIMD dot products of one MLX-quantised row against x, dispatched at run time to the best
// instruction set of the machine (Highway). Scalar twin: dequantizeRow() and a plain dot.
//   codes  (groups * groupSize * bits / 8) bytes of the row
//   scales, biases (groups) in scaleType
//   sums   (groups) sums of x over each group
// 4 bits pair the low nibble of byte i with even[i] = x[2i], the high one with odd[i] = x[2i+1].
float dotAffine4(const uint8_t* codes, const void* scales, const void* biases, DType scaleType, int64_t groups,
                 int groupSize, const float* even, const float* odd, const float* sums);
float dotAffine8(const uint8_t* codes, const void* scales, const void* biases, DType scaleType, int64_t groups,
                 int groupSize, const float* x, const float* sums);

} // namespace llm
