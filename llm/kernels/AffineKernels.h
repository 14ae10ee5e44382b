#pragma once

#include "llm/kernels/Matrix.h"
#include "llm/kernels/QuantizedActivations.h"

#include <cstdint>

namespace llm {

// Integer kernels for 4- and 8-bit MLX matrices (Matrix::int8Kernels(), MXFP4's among them), dispatched at run
// time to the best instruction set of the machine (Highway). With activations quantised per
// block, a group's share of a dot product is exact integer arithmetic plus two products:
//   dot(x, w) = wScale * sum over blocks (xScale * dot(codes(x), q)) + wBias * sum(x).
// Scalar twins of both live in the tests.

// Quantises groups [groupBegin, groupEnd) of token `token`; `x` is that token's cols floats.
void quantizeGroups(const float* x, QuantizedActivations& q, int64_t token, int64_t groupBegin, int64_t groupEnd);

// y[t * yStride + r] = dot(row r of m, dequantised token t of x) for r in [rowBegin, rowEnd)
// and t in [tokenBegin, tokenEnd). m must be packed into panels (Panels.h), x in m's group size
// and code order.
void affineProduct(const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                   int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride);

} // namespace llm
