#pragma once

#include "llm/MappedFile.h"

#include <cstddef>
#include <functional>
#include <span>

namespace llm {

struct Matrix;
class ThreadPool;

// The 4- and 8-bit matrices of a model repacked into panels (Panels.h) for the integer kernels,
// in one anonymous mapping of huge pages where the system gives them. Each matrix's file pages
// are released once it is packed (its MLX view must be a file mapping), so the weights are in
// memory once, and while loading at most one matrix more.
class PanelWeights {
public:
    // Packs every int8-kernel matrix (Matrix::int8Kernels()) of `matrices` over the pool and
    // points its `panels` here; `progress` gets the fraction packed. Once only. Throws
    // llm::Error when memory is short.
    void pack(ThreadPool& pool, std::span<Matrix* const> matrices, const std::function<void(double)>& progress);

private:
    AnonymousMemory m_memory;
};

} // namespace llm
