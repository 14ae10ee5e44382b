#pragma once

#include "llm/kernels/Matrix.h"
#include "llm/kernels/QuantizedActivations.h"

#include <functional>
#include <span>
#include <vector>

namespace llm {

class ThreadPool;

// The input of one step: some tokens' activations, and the int8 forms its matrices read (one per
// group size and code order), each made once however many matrices share it.
class StepInput {
public:
    // New values, (tokens, cols) row-major; forms made for the old ones are dropped.
    void set(const float* x, int64_t tokens, int64_t cols);
    const float* x() const { return m_x; }
    int64_t tokens() const { return m_tokens; }
    int64_t cols() const { return m_cols; }

    // Makes the form an int8 matrix reads unless it is made already (over the pool's threads
    // when there are several tokens). Float-path matrices read x() as it is.
    void prepare(ThreadPool& pool, const Matrix& m);
    // The form of an int8 matrix, shaped and counted as made: for a step that fills it as it goes.
    QuantizedActivations& fillLater(const Matrix& m);
    // The form of an int8 matrix, after prepare() or fillLater().
    const QuantizedActivations& quantized(const Matrix& m) const;

private:
    const QuantizedActivations* find(const Matrix& m) const;

    const float* m_x = nullptr;
    int64_t m_tokens = 0;
    int64_t m_cols = 0;
    std::vector<QuantizedActivations> m_forms; // the first m_made are made from the current values
    size_t m_made = 0;
};

// y[t * yStride + r] = dot(row r of matrix, token t of the input). `paired` (same shape, same
// input) is computed by the same task on the same rows, so that `finish` can combine the two;
// `finish` runs on each task's rows [rowBegin, rowEnd) and tokens [tokenBegin, tokenEnd), where
// row bounds are multiples of `rowAlign` (or the end).
struct MatMulJob {
    const Matrix* matrix = nullptr;
    float* y = nullptr;
    int64_t yStride = 0;
    const Matrix* paired = nullptr;
    float* pairedY = nullptr;
    std::function<void(int64_t rowBegin, int64_t rowEnd, int64_t tokenBegin, int64_t tokenEnd)> finish;
    int64_t rowAlign = 1;
    int64_t tokenBegin = 0;  // the input's tokens the job reads: [tokenBegin, tokenEnd),
    int64_t tokenEnd = -1;   // to the last when -1
};

// Every job of one step: all rows of all jobs for all tokens shared out over the pool in one
// parallel run (q, k and v share one; gate and up share one).
void matMul(ThreadPool& pool, StepInput& input, std::span<const MatMulJob> jobs);

} // namespace llm
