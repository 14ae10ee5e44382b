#pragma once

#include "llm/kernels/Activation.h"

#include <cstdint>
#include <vector>

namespace llm {

// Element-wise SIMD kernels of the decoder, dispatched at run time (Highway). Scalar twins live
// in the tests.

// out = activation(gate) * up: the gated MLP's middle (GeGLU, SwiGLU); activation(gate) alone when
// up is null (an ungated MLP). ClampedSwiglu (gated only) clamps at `limit`.
void gatedActivation(Activation activation, const float* gate, const float* up, float* out, int64_t n, float limit = 0);

// x = cap * tanh(x / cap).
void softcap(float* x, int64_t n, float cap);

// x = exp((x - shift) * scale), the numerators of a softmax (x <= shift); returns their sum.
float expSum(float* x, int64_t n, float shift, float scale);

// The sum of a[i] * b[i].
float dot(const float* a, const float* b, int64_t n);

// The largest of x (n > 0).
float maximum(const float* x, int64_t n);

// The sum of the x that are >= threshold, and their indices appended to `indices` when given.
float sumAtLeast(const float* x, int64_t n, float threshold, std::vector<int32_t>* indices = nullptr);

// dot(w, x) of n ternary weights w = ((packed[i] >> shift) & 3) - 1 (BitNet's packing).
float ternaryDot(const uint8_t* packed, unsigned shift, const float* x, int64_t n);

// to = decay * from + input * b, one row of a state-space head's state; returns dot(to, c). to
// may be from.
float stateStep(const float* from, float* to, float decay, float input, const float* b, const float* c, int64_t n);

// out = x * weight / sqrt(mean(x²) + eps); out may be x.
void rmsNorm(const float* x, const float* weight, int64_t n, float eps, float* out);

} // namespace llm
