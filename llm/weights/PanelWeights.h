#pragma once

#include "llm/weights/MappedFile.h"

#include <cstddef>
#include <functional>
#include <span>

namespace llm {

struct Matrix;
class ThreadPool;
class WeightStore;

// The 4- and 8-bit matrices of a model repacked into panels (Panels.h) for the integer kernels,
// in one anonymous mapping of huge pages where the system gives them. Their MLX tensors are read
// from the files, never mapped, so the weights are in memory once.
class PanelWeights {
public:
    // Packs every int8-kernel matrix (Matrix::int8Kernels()) of `matrices`, whose MLX views are
    // in `store`, evenly over the pool's threads and points its `panels` here; `progress` gets
    // the fraction packed. Once only. Throws llm::Error when memory is short or a file cannot
    // be read.
    void pack(ThreadPool& pool, const WeightStore& store, std::span<Matrix* const> matrices,
              const std::function<void(double)>& progress);

private:
    AnonymousMemory m_memory;
};

} // namespace llm
