/*
 * Computes in simple loops what the SIMD kernels must produce, so that tests have a reference.
 * Floating-point sums run in double and are narrowed at the end, except in the quantiser, which
 * stays in float because its results are compared for equality. Quantising and the affine product
 * belong together: the first writes codes, scales and group sums, and the second reads them back
 * through the same position mapping. Both index by absolute token, group and row, so separate
 * calls can fill separate ranges of one result.
 */
#include "ScalarTwins.h"

#include <algorithm>
#include <cmath>

namespace llm::twin {
namespace {

// Position of activation `column` in a row of codes.
int64_t codePosition(CodeOrder order, int64_t column) {
    if (order == CodeOrder::Natural)
        return column;
    // Within each run of 64, even columns fill the first 32 positions and odd ones the last 32:
    // column 67 is number 3 in its run and goes to 64 + 32 + 1 = 97. This matches 4-bit weights,
    // whose even columns sit in the low nibbles of 32 bytes and odd ones in the high nibbles.
    const int64_t within = column % 64;
    return column - within + (within % 2 ? 32 : 0) + within / 2;
}

// Code i of a row packed LSB first.
uint32_t code(const uint8_t* row, int64_t i, int bits) {
    uint32_t value = 0;
    for (int b = 0; b < bits; ++b) {
        // Goes bit by bit, so it works for a code at any bit offset. Code 3 of 4 bits covers bits
        // 12 to 15, the high nibble of byte 1.
        const int64_t bit = i * bits + b;
        value |= uint32_t((row[bit / 8] >> (bit % 8)) & 1) << b;
    }
    return value;
}

// Indexed by the 4-bit code. The upper eight entries negate the lower eight, so code 8, a negative
// zero, counts as plain 0.
constexpr int kTwiceFp4[16] = {0, 1, 2, 3, 4, 6, 8, 12, 0, -1, -2, -3, -4, -6, -8, -12};

} // namespace

// `x` points at this token's own values, while `token` selects the place in `q`. The group size
// must be a multiple of kBlock.
void quantizeGroups(const float* x, QuantizedActivations& q, int64_t token, int64_t groupBegin, int64_t groupEnd) {
    constexpr int kBlock = QuantizedActivations::kBlock;
    for (int64_t g = groupBegin; g < groupEnd; ++g) {
        float groupSum = 0;
        for (int64_t b = g * q.groupSize / kBlock; b < (g + 1) * q.groupSize / kBlock; ++b) {
            float magnitude = 0;
            for (int i = 0; i < kBlock; ++i)
                magnitude = std::max(magnitude, std::abs(x[b * kBlock + i]));
            // An all-zero block gets an inverse of 0 instead of a division by zero, so its codes,
            // scale and sum are zero.
            const float inverse = magnitude > 0 ? 127.0f / magnitude : 0.0f;
            int sum = 0;
            for (int i = 0; i < kBlock; ++i) {
                const int64_t column = b * kBlock + i;
                // Halves go to the even integer in the default rounding mode. With a block
                // magnitude of 2, the value 0.5 becomes 31.75, then code 32, and reads back as 32
                // * 2 / 127, about 0.504. Codes stay within -127 to 127.
                const auto c = int(std::nearbyint(x[column] * inverse));
                q.codes[size_t(token * q.stride + codePosition(q.order, column))] = int8_t(c);
                sum += c;
            }
            const float scale = magnitude / 127.0f;
            q.scales[size_t(token * q.blocks() + b)] = scale;
            const float blockSum = scale * float(sum);
            // Blocks are added in ascending order, and the float result depends on that order.
            groupSum += blockSum;
        }
        q.sums[size_t(token * q.groups() + g)] = groupSum;
    }
}

// Each weight is scale * code + bias, so the product splits into scaled integer dots per block and
// one bias term per group. `x` must be quantised with the matrix's own group size.
void affineProduct(const Matrix& m, const QuantizedActivations& x, int64_t rowBegin, int64_t rowEnd,
                   int64_t tokenBegin, int64_t tokenEnd, float* y, int64_t yStride) {
    constexpr int kBlock = QuantizedActivations::kBlock;
    const int64_t groups = m.cols / m.groupSize;
    for (int64_t r = rowBegin; r < rowEnd; ++r) {
        const auto* row = static_cast<const uint8_t*>(m.data) + size_t(r) * m.rowBytes();
        for (int64_t t = tokenBegin; t < tokenEnd; ++t) {
            double total = 0;
            for (int64_t b = 0; b < m.cols / kBlock; ++b) {
                // MXFP4: twice each E2M1 value, an integer, and half the E8M0 scale.
                int64_t dot = 0;
                for (int i = 0; i < kBlock; ++i) {
                    const int64_t column = b * kBlock + i;
                    const uint32_t q = code(row, column, m.bits);
                    dot += (m.mxfp4() ? int64_t(kTwiceFp4[q]) : int64_t(q)) *
                           x.codes[size_t(t * x.stride + codePosition(x.order, column))];
                }
                // Scales are numbered over the whole matrix, and blocks of the same group share
                // one.
                const size_t g = size_t(r * groups + b * kBlock / m.groupSize);
                const double scale =
                    m.mxfp4() ? std::ldexp(1.0, static_cast<const uint8_t*>(m.scales)[g] - 128) : loadFloat(m.scales, m.scaleType, g);
                total += scale * x.scales[size_t(t * x.blocks() + b)] * double(dot);
            }
            // `sums` already holds each group's total activation, so a bias costs one
            // multiplication per group. The loop does not run when `biases` is null.
            for (int64_t g = 0; g < groups && m.biases; ++g)
                total += double(loadFloat(m.biases, m.scaleType, size_t(r * groups + g))) *
                         x.sums[size_t(t * groups + g)];
            y[t * yStride + r] = float(total);
        }
    }
}

void gatedActivation(Activation activation, const float* gate, const float* up, float* out, int64_t n, float limit) {
    for (int64_t i = 0; i < n; ++i) {
        const double x = gate[i];
        double a = 0;
        switch (activation) {
        case Activation::ClampedSwiglu: {
            // The gate is capped from above only, `up` on both sides. This case needs a non-null
            // `up` and a limit that is not negative. With limit 1.5, gate 3 and up -2 it gives 1.5
            // * 0.928 * (-1.5 + 1), about -0.696.
            const double g = std::min(x, double(limit));
            const double u = std::clamp(double(up[i]), -double(limit), double(limit));
            out[i] = float(g / (1 + std::exp(-1.702 * g)) * (u + 1));
            continue;
        }
        case Activation::Silu:
            // For a very negative x the exponential grows to infinity and the quotient goes to
            // zero, not NaN.
            a = x / (1 + std::exp(-x));
            break;
        case Activation::GeluTanh:
            a = 0.5 * x * (1 + std::tanh(0.7978845608028654 * (x + 0.044715 * x * x * x)));
            break;
        case Activation::Relu2:
            a = x > 0 ? x * x : 0;
            break;
        case Activation::Gelu:
            a = 0.5 * x * (1 + std::erf(x / std::sqrt(2.0)));
            break;
        }
        out[i] = float(up ? a * up[i] : a);
    }
}

// Small values pass nearly unchanged and large ones approach the cap: with cap 5, 10 becomes 5 *
// tanh(2), about 4.82.
void softcap(float* x, int64_t n, float cap) {
    for (int64_t i = 0; i < n; ++i)
        x[i] = float(cap * std::tanh(double(x[i]) / cap));
}

float expSum(float* x, int64_t n, float shift, float scale) {
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        x[i] = float(std::exp((double(x[i]) - shift) * scale));
        // Adds the value as stored in float, so the sum belongs to the array the caller gets back.
        sum += x[i];
    }
    return float(sum);
}

void rmsNorm(const float* x, const float* weight, int64_t n, float eps, float* out) {
    double squares = 0;
    for (int64_t i = 0; i < n; ++i)
        squares += double(x[i]) * x[i];
    // `eps` sits inside the root, so a positive one keeps the scale finite for an all-zero input.
    const double scale = 1 / std::sqrt(squares / double(n) + eps);
    for (int64_t i = 0; i < n; ++i)
        out[i] = float(x[i] * scale * weight[i]);
}

float dot(const float* a, const float* b, int64_t n) {
    double total = 0;
    for (int64_t i = 0; i < n; ++i)
        total += double(a[i]) * b[i];
    return float(total);
}

// `n` must be at least 1, since the result of the search is dereferenced.
float maximum(const float* x, int64_t n) { return *std::max_element(x, x + n); }

float ternaryDot(const uint8_t* packed, unsigned shift, const float* x, int64_t n) {
    // Element i uses byte i, and `shift` picks one of its four fields. Byte 0x09 gives weight 0 at
    // shift 0, 1 at shift 2 and -1 at shift 4.
    double sum = 0;
    for (int64_t i = 0; i < n; ++i)
        sum += double(x[i]) * (int((packed[i] >> shift) & 3) - 1);
    return float(sum);
}

float stateStep(const float* from, float* to, float decay, float input, const float* b, const float* c, int64_t n) {
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        to[i] = decay * from[i] + input * b[i];
        // The sum uses the state just written, not the previous one.
        sum += double(to[i]) * c[i];
    }
    return float(sum);
}

float sumAtLeast(const float* x, int64_t n, float threshold, std::vector<int32_t>* indices) {
    double sum = 0;
    for (int64_t i = 0; i < n; ++i)
        if (x[i] >= threshold) {
            sum += x[i];
            // Indices are appended in ascending order and the list is not cleared first. The
            // threshold itself counts as reached.
            indices->push_back(int32_t(i));
        }
    return float(sum);
}

void keyDots(const float* queries, int queryCount, const uint16_t* keys, int64_t count, int64_t headDim,
             float* scores, int64_t stride) {
    for (int i = 0; i < queryCount; ++i)
        for (int64_t t = 0; t < count; ++t) {
            double dot = 0;
            for (int64_t d = 0; d < headDim; ++d)
                dot += double(queries[i * headDim + d]) * f16ToFloatSlow(keys[t * headDim + d]);
            // Overwrites the score. Slots from `count` up to `stride` are left alone.
            scores[i * stride + t] = float(dot);
        }
}

void addWeightedValues(const float* weights, int64_t stride, int queryCount, const uint16_t* values, int64_t count,
                       int64_t headDim, float* out) {
    for (int i = 0; i < queryCount; ++i)
        for (int64_t d = 0; d < headDim; ++d) {
            // Starts from the present output and narrows once after the last value, so float
            // rounding does not build up over `count`.
            double sum = out[i * headDim + d];
            for (int64_t t = 0; t < count; ++t)
                sum += double(weights[i * stride + t]) * f16ToFloatSlow(values[t * headDim + d]);
            out[i * headDim + d] = float(sum);
        }
}

} // namespace llm::twin
