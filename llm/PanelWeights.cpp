#include "llm/PanelWeights.h"

#include "llm/Error.h"
#include "llm/MappedFile.h"
#include "llm/Matrix.h"
#include "llm/Panels.h"
#include "llm/ThreadPool.h"

#include <algorithm>
#include <array>
#include <sys/mman.h>

namespace llm {
namespace {

// Panels a packing task takes: enough to hide the task's start, few enough to share out the
// small matrices too.
constexpr int64_t kPanelsPerTask = 64;

constexpr size_t kAlignment = 64;

size_t aligned(size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

// Rows [first, end) of the three tensors the MLX view reads.
std::array<std::span<const std::byte>, 3> sources(const Matrix& m, int64_t first, int64_t end) {
    const size_t scaleRow = size_t(m.cols / m.groupSize) * dtypeSize(m.scaleType);
    const auto rows = [&](const void* tensor, size_t rowBytes) {
        return std::span(static_cast<const std::byte*>(tensor) + size_t(first) * rowBytes, size_t(end - first) * rowBytes);
    };
    return {rows(m.data, m.rowBytes()), rows(m.scales, scaleRow), rows(m.biases, scaleRow)};
}

} // namespace

PanelWeights::~PanelWeights() {
    if (m_data)
        ::munmap(m_data, m_size);
}

void PanelWeights::pack(ThreadPool& pool, std::span<Matrix* const> matrices,
                        const std::function<void(double)>& progress) {
    size_t total = 0;
    for (const Matrix* m : matrices)
        if (m->int8Kernels())
            total += aligned(PanelLayout(*m).bytes());
    if (total == 0)
        return;
    void* memory = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        throw Error("Not enough memory for the model's weights (" + std::to_string(total >> 20) + " MiB)");
    // Huge pages: one token's pass over the weights then walks a few page tables, not one per 4 KB.
    ::madvise(memory, total, MADV_HUGEPAGE);
    m_data = static_cast<std::byte*>(memory);
    m_size = total;

    std::byte* next = m_data;
    for (Matrix* m : matrices) {
        if (!m->int8Kernels())
            continue;
        // Each task drops the file pages it has read, so that at most a few pages per task count
        // twice; those a task shares with the next go with the whole matrix's.
        const PanelLayout layout(*m);
        pool.run((layout.panels + kPanelsPerTask - 1) / kPanelsPerTask, [&](int64_t task) {
            const int64_t end = std::min(layout.panels, (task + 1) * kPanelsPerTask);
            packPanels(*m, task * kPanelsPerTask, end, next);
            for (const auto& source : sources(*m, task * kPanelsPerTask * PanelLayout::kRows,
                                              std::min(m->rows, end * PanelLayout::kRows)))
                releasePages(source);
        });
        for (const auto& source : sources(*m, 0, m->rows))
            releasePages(source);
        m->panels = next;
        next += aligned(layout.bytes());
        progress(double(next - m_data) / double(total));
    }
}

} // namespace llm
