#include "llm/PanelWeights.h"

#include "llm/MappedFile.h"
#include "llm/Matrix.h"
#include "llm/Panels.h"
#include "llm/ThreadPool.h"

#include <algorithm>
#include <array>

namespace llm {
namespace {

// Panels a packing task takes: enough to hide the task's start, few enough to share out the
// small matrices too.
constexpr int64_t kPanelsPerTask = 64;

constexpr size_t kAlignment = 64;

size_t aligned(size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

// The three tensors the MLX view reads.
std::array<std::span<const std::byte>, 3> sources(const Matrix& m) {
    const size_t scaleBytes = size_t(m.rows * (m.cols / m.groupSize)) * dtypeSize(m.scaleType);
    return {std::span(static_cast<const std::byte*>(m.data), m.rowBytes() * size_t(m.rows)),
            std::span(static_cast<const std::byte*>(m.scales), scaleBytes),
            std::span(static_cast<const std::byte*>(m.biases), scaleBytes)};
}

} // namespace

void PanelWeights::pack(ThreadPool& pool, std::span<Matrix* const> matrices,
                        const std::function<void(double)>& progress) {
    size_t total = 0;
    for (const Matrix* m : matrices)
        if (m->int8Kernels())
            total += aligned(PanelLayout(*m).bytes());
    if (total == 0)
        return;
    m_memory = AnonymousMemory(total);

    std::byte* next = m_memory.data();
    for (Matrix* m : matrices) {
        if (!m->int8Kernels())
            continue;
        // The matrix's file pages go as soon as it is packed, in one call per tensor: each call
        // interrupts every core the threads ran on to flush its page-table cache.
        const PanelLayout layout(*m);
        pool.run((layout.panels + kPanelsPerTask - 1) / kPanelsPerTask, [&](int64_t task) {
            packPanels(*m, task * kPanelsPerTask, std::min(layout.panels, (task + 1) * kPanelsPerTask), next);
        });
        for (const auto& source : sources(*m))
            releasePages(source);
        m->panels = next;
        next += aligned(layout.bytes());
        progress(double(next - m_memory.data()) / double(total));
    }
}

} // namespace llm
