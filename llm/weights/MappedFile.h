#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace llm {

// A read-only memory map of a whole file; the pages stay the kernel's page cache (never copied
// into our memory). Pages come in on first touch, or all of a range at once by populatePages();
// data that is copied elsewhere anyway is read by copy() instead, without mapping its pages.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path); // throws llm::Error naming the file
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::byte> bytes() const { return {m_data, m_size}; }
    const std::filesystem::path& path() const { return m_path; }
    bool contains(std::span<const std::byte> range) const;

    // Reads `range` of bytes() from the file into `out`: no page fault per 64 KB, and no file
    // pages in this process. Any thread. Throws llm::Error naming the file when it was cut short.
    void copy(std::span<const std::byte> range, std::byte* out) const;

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    const std::byte* m_data = nullptr;
    size_t m_size = 0;
};

// Zeroed memory in an anonymous mapping of its own, in huge pages where the system gives them:
// one page-table entry per 2 MB for data that a token's pass reads whole.
class AnonymousMemory {
public:
    AnonymousMemory() = default;
    explicit AnonymousMemory(size_t bytes); // throws llm::Error when memory is short
    ~AnonymousMemory();
    AnonymousMemory(AnonymousMemory&& other) noexcept;
    AnonymousMemory& operator=(AnonymousMemory&& other) noexcept;

    std::byte* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    std::byte* m_data = nullptr;
    size_t m_size = 0;
};

// Maps every page of a mapped range now, on this thread: first touches spread over the decoding
// threads fault concurrently, measured ten times slower for the whole first prompt.
void populatePages(std::span<const std::byte> range);

// The same for fresh anonymous memory, mapped writable (its contents kept).
void populateWritablePages(std::span<std::byte> range);

} // namespace llm
