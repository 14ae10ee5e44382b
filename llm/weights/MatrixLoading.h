#pragma once

#include "llm/kernels/Matrix.h"

#include <cstdint>
#include <string>
#include <vector>

namespace llm {

class WeightStore;

// Binds `<base>.weight` (and `<base>.scales`, `<base>.biases` when quantised, `<base>.weight_scale`
// when ternary), checking shape and
// dtype; with `stack`, tensors of `stack` such matrices (stack, rows, ...) as one of stack * rows
// rows. Throws llm::Error naming the file and tensor.
Matrix bindMatrix(const WeightStore& store, const std::string& base, int64_t rows, int64_t cols, int64_t stack = 0);

// A small tensor (norm weight, bias) of exactly `shape`, converted to float. Throws like bindMatrix.
std::vector<float> loadTensor(const WeightStore& store, const std::string& name, const std::vector<int64_t>& shape);
std::vector<float> loadVector(const WeightStore& store, const std::string& name, int64_t size);

} // namespace llm
