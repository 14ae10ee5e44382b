#pragma once

#include "llm/kernels/DType.h"
#include "llm/weights/MappedFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace llm {

// One tensor inside a mapped file. Valid as long as its WeightStore.
struct TensorView {
    const std::string* name;
    const std::string* file;
    DType dtype;
    const std::vector<int64_t>* shape;
    const std::byte* data;
    size_t bytes;
};

// All tensors of a model folder, memory-mapped: model.safetensors, or the shards that
// model.safetensors.index.json names. Immutable once opened; any thread.
class WeightStore {
public:
    // Throws llm::Error naming the file at fault. A shard name in the index must be a plain file
    // name inside `directory`.
    static std::shared_ptr<const WeightStore> open(const std::filesystem::path& directory);

    const TensorView* find(std::string_view name) const;
    const TensorView& get(std::string_view name) const; // throws naming the tensor and folder
    std::vector<std::string_view> names() const;
    // Reads bytes of a tensor (a range of its data) without mapping their pages (MappedFile::copy).
    void copy(std::span<const std::byte> range, std::byte* out) const;
    const std::filesystem::path& directory() const { return m_directory; }

private:
    struct Shard;
    void addShard(const std::filesystem::path& path);

    std::filesystem::path m_directory;
    std::vector<std::unique_ptr<Shard>> m_shards;
    std::unordered_map<std::string_view, TensorView> m_tensors;
};

} // namespace llm
