#pragma once

#include "llm/kernels/DType.h"
#include "llm/kernels/QuantizedActivations.h"

#include <cstddef>
#include <cstdint>

namespace llm {

// A weight matrix (rows = outputs, cols = inputs) read in place from the mapped file, row-major
// as the checkpoint stores it, so each output row is one contiguous run.
//   dense:  data (rows, cols) in F32, F16 or BF16
//   affine: MLX quantisation; data (rows, cols*bits/32) uint32 codes packed LSB first,
//           scales and biases (rows, cols/groupSize) in scaleType; w = scale*q + bias
//   mxfp4:  MLX's microscaled FP4; data as affine 4-bit, scales (rows, cols/32) uint8 E8M0 (scaleType
//           U8), no biases; w = e2m1(q) * 2^(scale - 127)
//   ternary: BitNet's; data (rows/4, cols) bytes, row r's weights the bit pair r / (rows/4) of
//           byte row r % (rows/4), w = scale * (pair - 1)
struct Matrix {
    int64_t rows = 0;
    int64_t cols = 0;
    DType dtype = DType::F32; // U32 for affine
    const void* data = nullptr;
    int bits = 0;
    int groupSize = 0;
    DType scaleType = DType::F32;
    const void* scales = nullptr;
    const void* biases = nullptr;
    const std::byte* panels = nullptr; // int8-kernel matrices once packed (Panels.h); then the
                                       // MLX view above is no longer read
    float scale = 1;                   // ternary

    bool ternary() const { return dtype == DType::U8; }

    bool quantized() const { return dtype == DType::U32; }
    bool mxfp4() const { return quantized() && scaleType == DType::U8; }
    // The type of the scales and biases in the panels: MXFP4's become exact BF16 affine ones.
    DType panelScaleType() const { return mxfp4() ? DType::BF16 : scaleType; }
    // 4 and 8 bits run the integer kernels (AffineKernels.h) on quantised activations; dense
    // and other widths the float path below.
    bool int8Kernels() const { return quantized() && (bits == 4 || bits == 8); }
    CodeOrder codeOrder() const { return bits == 4 ? CodeOrder::NibbleSplit : CodeOrder::Natural; }
    size_t rowBytes() const; // bytes of one row of data
    size_t bytes() const;    // bytes read by one full matvec (codes, scales and biases)
    // Rows [first, first + count) as a matrix of their own, in place: a fused tensor's parts.
    Matrix rowRange(int64_t first, int64_t count) const;
};

// dot(row of matrix, x) on the float path (dense and odd-width matrices).
float dotRow(const Matrix& matrix, int64_t row, const float* x);

// The row as floats (embedding lookup), from the panels once packed.
void dequantizeRow(const Matrix& matrix, int64_t row, float* out);

} // namespace llm
