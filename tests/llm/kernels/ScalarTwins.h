#pragma once

#include "llm/kernels/Matrix.h"
#include "llm/kernels/QuantizedActivations.h"
#include "llm/weights/ModelShape.h"

#include <cstdint>
#include <vector>

// Plain scalar twins of the runtime's SIMD kernels, written from their contracts in the kernel
// headers: the tests compare each kernel with its twin on every instruction set the machine runs.
namespace llm::twin {

void quantizeGroups(const float* x, QuantizedActivations& q, int64_t token, int64_t groupBegin, int64_t groupEnd);
void affineProduct(const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                   int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride);

void gatedActivation(Activation activation, const float* gate, const float* up, float* out, int64_t n, float limit = 0);
void softcap(float* x, int64_t n, float cap);
float expSum(float* x, int64_t n, float shift, float scale);
void rmsNorm(const float* x, const float* weight, int64_t n, float eps, float* out);
float dot(const float* a, const float* b, int64_t n);
float maximum(const float* x, int64_t n);
float sumAtLeast(const float* x, int64_t n, float threshold, std::vector<int32_t>* indices);
float ternaryDot(const uint8_t* packed, unsigned shift, const float* x, int64_t n);
float stateStep(const float* from, float* to, float decay, float input, const float* b, const float* c, int64_t n);

void keyDots(const float* queries, int queryCount, const uint16_t* keys, int64_t count, int64_t headDim,
             float* scores, int64_t stride);
void addWeightedValues(const float* weights, int64_t stride, int queryCount, const uint16_t* values, int64_t count,
                       int64_t headDim, float* out);

} // namespace llm::twin
