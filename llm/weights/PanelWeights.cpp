#include "llm/weights/PanelWeights.h"

#include "llm/kernels/Matrix.h"
#include "llm/kernels/Panels.h"
#include "llm/kernels/ThreadPool.h"
#include "llm/weights/WeightStore.h"

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

namespace llm {
namespace {

// Panel bytes one read-and-pack step makes: enough to hide its read calls, small enough that
// each thread's share of a wave is even.
constexpr size_t kPieceBytes = size_t(1) << 20;

// Pieces per thread between two progress reports.
constexpr size_t kPiecesPerWave = 8;

constexpr size_t kAlignment = 64;

size_t aligned(size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

// The three tensors the MLX view reads (MXFP4 has no biases).
std::array<std::span<const std::byte>, 3> sources(const Matrix& m) {
    const size_t scaleBytes = size_t(m.rows * (m.cols / m.groupSize)) * dtypeSize(m.scaleType);
    return {std::span(static_cast<const std::byte*>(m.data), m.rowBytes() * size_t(m.rows)),
            std::span(static_cast<const std::byte*>(m.scales), scaleBytes),
            std::span(static_cast<const std::byte*>(m.biases), m.biases ? scaleBytes : 0)};
}

size_t sourceBytes(const Matrix& m) {
    size_t total = 0;
    for (const auto& source : sources(m))
        total += aligned(source.size());
    return total;
}

// Panels [panelBegin, panelEnd) of one matrix, and where they go.
struct Piece {
    const Matrix* matrix;
    int64_t panelBegin;
    int64_t panelEnd;
    std::byte* out;
};

// The piece's rows as a matrix whose MLX view is read into `scratch`.
Matrix readRows(const WeightStore& store, const Piece& piece, std::byte* scratch) {
    const int64_t first = piece.panelBegin * PanelLayout::kRows;
    Matrix rows = piece.matrix->rowRange(first, std::min(piece.matrix->rows, piece.panelEnd * PanelLayout::kRows) - first);
    std::array<const void*, 3> copies{};
    const auto parts = sources(rows);
    for (size_t i = 0; i < parts.size(); ++i)
        if (!parts[i].empty()) {
            store.copy(parts[i], scratch);
            copies[i] = scratch;
            scratch += aligned(parts[i].size());
        }
    rows.data = copies[0];
    rows.scales = copies[1];
    rows.biases = copies[2];
    return rows;
}

} // namespace

void PanelWeights::pack(ThreadPool& pool, const WeightStore& store, std::span<Matrix* const> matrices,
                        const std::function<void(double)>& progress) {
    size_t total = 0;
    for (const Matrix* m : matrices)
        if (m->int8Kernels())
            total += aligned(PanelLayout(*m).bytes());
    if (total == 0)
        return;
    m_memory = AnonymousMemory(total);

    std::vector<Piece> pieces;
    size_t slotBytes = 0;
    std::byte* next = m_memory.data();
    for (Matrix* m : matrices) {
        if (!m->int8Kernels())
            continue;
        const PanelLayout layout(*m);
        const int64_t step = std::max(int64_t(1), int64_t(kPieceBytes / layout.panelBytes));
        for (int64_t p = 0; p < layout.panels; p += step)
            pieces.push_back({m, p, std::min(layout.panels, p + step), next + size_t(p) * layout.panelBytes});
        slotBytes = std::max(slotBytes, sourceBytes(m->rowRange(0, std::min(m->rows, step * PanelLayout::kRows))));
        m->panels = next;
        next += aligned(layout.bytes());
    }

    // Each thread packs one run of consecutive pieces per wave: its writes fault in pages no
    // other thread waits on.
    const auto threads = size_t(pool.size());
    AnonymousMemory scratch(threads * slotBytes);
    std::vector<std::exception_ptr> errors(threads);
    const size_t wave = threads * kPiecesPerWave;
    for (size_t first = 0; first < pieces.size(); first += wave) {
        const size_t count = std::min(wave, pieces.size() - first);
        pool.run(int64_t(threads), [&](int64_t t) {
            try {
                for (size_t i = first + count * size_t(t) / threads; i < first + count * size_t(t + 1) / threads; ++i) {
                    const Matrix rows = readRows(store, pieces[i], scratch.data() + size_t(t) * slotBytes);
                    packPanels(rows, 0, pieces[i].panelEnd - pieces[i].panelBegin, pieces[i].out);
                }
            } catch (...) {
                errors[size_t(t)] = std::current_exception();
            }
        });
        for (const std::exception_ptr& error : errors)
            if (error)
                std::rethrow_exception(error);
        progress(double(first + count) / double(pieces.size()));
    }
}

} // namespace llm
