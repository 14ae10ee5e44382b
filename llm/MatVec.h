#pragma once

#include "llm/Matrix.h"

#include <span>

namespace llm {

class ThreadPool;

struct MatVecJob {
    const Matrix* matrix;
    const float* x; // (matrix->cols)
    float* y;       // (matrix->rows)
};

// y = W x for every job, all rows of all jobs spread over the pool in one dispatch (q, k and v
// share one; gate and up share one).
void matVec(ThreadPool& pool, std::span<const MatVecJob> jobs);

} // namespace llm
