#include "llm/MatVec.h"

#include "llm/ThreadPool.h"

#include <algorithm>
#include <vector>

namespace llm {

void matVec(ThreadPool& pool, std::span<const MatVecJob> jobs) {
    std::vector<RowInput> inputs(jobs.size());
    std::vector<int64_t> firstRow(jobs.size() + 1, 0);
    for (size_t j = 0; j < jobs.size(); ++j) {
        prepareInput(*jobs[j].matrix, jobs[j].x, inputs[j]);
        firstRow[j + 1] = firstRow[j] + jobs[j].matrix->rows;
    }
    const int64_t totalRows = firstRow.back();
    // About eight blocks per thread balances uneven rows without many atomic grabs.
    const int64_t block = std::max<int64_t>(4, totalRows / (int64_t(pool.size()) * 8));
    pool.run((totalRows + block - 1) / block, [&](int64_t index) {
        const int64_t begin = index * block;
        const int64_t end = std::min(totalRows, begin + block);
        size_t j = size_t(std::upper_bound(firstRow.begin(), firstRow.end(), begin) - firstRow.begin()) - 1;
        for (int64_t row = begin; row < end; ++row) {
            while (row >= firstRow[j + 1])
                ++j;
            const MatVecJob& job = jobs[j];
            job.y[row - firstRow[j]] = dotRow(*job.matrix, row - firstRow[j], inputs[j]);
        }
    });
}

} // namespace llm
