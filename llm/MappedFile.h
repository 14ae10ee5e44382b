#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace llm {

// A read-only memory map of a whole file, populated when mapped; the pages stay the kernel's
// page cache (never copied into our memory).
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path); // throws llm::Error naming the file
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::byte> bytes() const { return {m_data, m_size}; }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    const std::byte* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace llm
