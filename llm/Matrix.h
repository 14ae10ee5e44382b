#pragma once

#include "llm/DType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace llm {

class WeightStore;

// A weight matrix (rows = outputs, cols = inputs) read in place from the mapped file, row-major
// as the checkpoint stores it, so each output row is one contiguous run: the unit the matvec
// kernels (scalar now, SIMD later) work on.
//   dense:  data (rows, cols) in F32, F16 or BF16
//   affine: MLX quantisation; data (rows, cols*bits/32) uint32 codes packed LSB first,
//           scales and biases (rows, cols/groupSize) in scaleType; w = scale*q + bias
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

    bool quantized() const { return dtype == DType::U32; }
    size_t rowBytes() const; // bytes of one row of data
    size_t bytes() const;    // bytes read by one full matvec (codes, scales and biases)
};

// Binds `<base>.weight` (and `<base>.scales`, `<base>.biases` when quantised), checking shape and
// dtype. Throws llm::Error naming the file and tensor.
Matrix bindMatrix(const WeightStore& store, const std::string& base, int64_t rows, int64_t cols);

// A small vector (norm weight, bias) converted to float. Throws like bindMatrix.
std::vector<float> loadVector(const WeightStore& store, const std::string& name, int64_t size);

// What every row of one matvec shares, prepared once: x, its sums over each quantisation group
// (a group's bias term is bias * sum) and, for 4-bit rows, x split into its even and odd
// elements (the low and high nibbles of a byte).
struct RowInput {
    const float* x = nullptr;  // (cols)
    std::vector<float> sums;   // (cols / groupSize)
    std::vector<float> even;   // (cols / 2)
    std::vector<float> odd;    // (cols / 2)
};

void prepareInput(const Matrix& matrix, const float* x, RowInput& input);

// dot(row of matrix, x).
float dotRow(const Matrix& matrix, int64_t row, const RowInput& input);

// The row as floats (embedding lookup).
void dequantizeRow(const Matrix& matrix, int64_t row, float* out);

} // namespace llm
