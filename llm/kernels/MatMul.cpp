/*
 * Multiplies matrices by the activations of a step, cutting the jobs into tasks of a row chunk
 * times a token block for a thread pool. StepInput keeps the float activations and their quantised
 * forms, one for each pair of group size and code order, so matrices that agree on both share the
 * work. matMul prepares the needed forms before it starts the product tasks, which then only read
 * them.
 */
#include "llm/kernels/MatMul.h"

#include "llm/Error.h"
#include "llm/kernels/AffineKernels.h"
#include "llm/kernels/Panels.h"
#include "llm/kernels/ThreadPool.h"

#include <algorithm>

namespace llm {
namespace {

// Tasks per thread and step: enough to even out rows of unequal cost and threads that the
// shared machine slows down, few enough that grabbing them costs nothing.
constexpr int64_t kTasksPerThread = 4;
// Rows a task takes at least (a whole panel).
constexpr int64_t kMinRows = PanelLayout::kRows;
// A task's tokens: their int8 activations stay in the core's L2 cache while its rows pass by.
constexpr int64_t kTokenBlockBytes = 128 * 1024;
constexpr int64_t kMaxTokenBlock = 64;

int64_t roundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

// A negative job.tokenEnd means up to the last token of the input.
int64_t tokenEnd(const MatMulJob& job, const StepInput& input) { return job.tokenEnd < 0 ? input.tokens() : job.tokenEnd; }

// Both paths write y[t * yStride + r] with t counted from the input's first token, so y is not
// shifted by a job's tokenBegin.
void product(const Matrix& m, const StepInput& input, int64_t rowBegin, int64_t rowEnd, int64_t tokenBegin,
             int64_t tokenEnd, float* y, int64_t yStride) {
    if (m.int8Kernels()) {
        affineProduct(m, input.quantized(m), rowBegin, rowEnd, tokenBegin, tokenEnd, y, yStride);
        return;
    }
    for (int64_t t = tokenBegin; t < tokenEnd; ++t)
        for (int64_t r = rowBegin; r < rowEnd; ++r)
            y[t * yStride + r] = dotRow(m, r, input.x() + t * input.cols());
}

} // namespace

// Keeps only the pointer, so x must stay valid while the step is computed. Resetting m_made makes
// the old forms invisible to find() but leaves them in place for fillLater() to reuse.
void StepInput::set(const float* x, int64_t tokens, int64_t cols) {
    m_x = x;
    m_tokens = tokens;
    m_cols = cols;
    m_made = 0;
}

const QuantizedActivations* StepInput::find(const Matrix& m) const {
    for (size_t i = 0; i < m_made; ++i)
        if (m_forms[i].groupSize == m.groupSize && m_forms[i].order == m.codeOrder())
            return &m_forms[i];
    return nullptr;
}

// Counts the form as made before it holds any codes, so the caller must fill every group before
// anyone reads it.
QuantizedActivations& StepInput::fillLater(const Matrix& m) {
    if (m_made == m_forms.size())
        m_forms.emplace_back();
    QuantizedActivations& q = m_forms[m_made++];
    q.shape(m_tokens, m_cols, m.groupSize, m.codeOrder());
    return q;
}

void StepInput::prepare(ThreadPool& pool, const Matrix& m) {
    if (!m.int8Kernels() || find(m))
        return;
    QuantizedActivations& q = fillLater(m);
    const auto quantize = [&](int64_t t) { quantizeGroups(m_x + t * m_cols, q, t, 0, q.groups()); };
    // A single token is quantised on the calling thread, without going through the pool; otherwise
    // each task fills one token.
    if (m_tokens == 1)
        quantize(0);
    else
        pool.run(m_tokens, quantize);
}

// Throws if prepare() has not run for this group size and code order since the last set().
const QuantizedActivations& StepInput::quantized(const Matrix& m) const {
    if (const QuantizedActivations* q = find(m))
        return *q;
    throw Error("internal: activations not quantised for a matrix of group size " + std::to_string(m.groupSize));
}

void matMul(ThreadPool& pool, StepInput& input, std::span<const MatMulJob> jobs) {
    int64_t rows = 0;
    for (const MatMulJob& job : jobs) {
        input.prepare(pool, *job.matrix);
        if (job.paired)
            input.prepare(pool, *job.paired);
        rows += job.matrix->rows * (job.paired ? 2 : 1);
    }
    // At one byte per code, 4096 columns give blocks of 32 tokens; 1024 columns would give 128 and
    // are capped at 64.
    const int64_t block = std::clamp<int64_t>(kTokenBlockBytes / std::max<int64_t>(1, input.cols()), 1, kMaxTokenBlock);
    // Rows per task, rounded up, over all jobs together: 4096 rows on 8 threads make 128.
    const int64_t share = (rows + pool.size() * kTasksPerThread - 1) / (pool.size() * kTasksPerThread);

    std::vector<int64_t> chunk(jobs.size()), tokenBlocks(jobs.size());
    std::vector<int64_t> firstTask(jobs.size() + 1, 0);
    for (size_t j = 0; j < jobs.size(); ++j) {
        const int64_t tokens = tokenEnd(jobs[j], input) - jobs[j].tokenBegin;
        chunk[j] = roundUp(std::max(share, kMinRows), std::max(PanelLayout::kRows, jobs[j].rowAlign));
        tokenBlocks[j] = (tokens + block - 1) / block;
        // Running total of tasks: a job with 3 row chunks and 2 token blocks takes 6 task numbers.
        firstTask[j + 1] = firstTask[j] + (jobs[j].matrix->rows + chunk[j] - 1) / chunk[j] * tokenBlocks[j];
    }
    pool.run(firstTask.back(), [&](int64_t task) {
        // Finds the last job starting at or before the task, which passes over jobs without tasks:
        // with starts 0, 6, 6 and 10, task 6 belongs to job 2.
        const size_t j = size_t(std::upper_bound(firstTask.begin(), firstTask.end(), task) - firstTask.begin()) - 1;
        const MatMulJob& job = jobs[j];
        const int64_t local = task - firstTask[j];
        // Token blocks vary fastest: with 2 of them, local task 3 is row chunk 1 and token block
        // 1.
        const int64_t rowBegin = local / tokenBlocks[j] * chunk[j];
        const int64_t rowEnd = std::min(job.matrix->rows, rowBegin + chunk[j]);
        const int64_t tokenBegin = job.tokenBegin + local % tokenBlocks[j] * block;
        const int64_t end = std::min(tokenEnd(job, input), tokenBegin + block);
        product(*job.matrix, input, rowBegin, rowEnd, tokenBegin, end, job.y, job.yStride);
        // The paired matrix goes through the same row range, so it needs the same rows as the
        // first.
        if (job.paired)
            product(*job.paired, input, rowBegin, rowEnd, tokenBegin, end, job.pairedY, job.yStride);
        // Runs on the worker once both products of this range are written; other ranges may still
        // be in progress, so it must keep to its own.
        if (job.finish)
            job.finish(rowBegin, rowEnd, tokenBegin, end);
    });
}

} // namespace llm
