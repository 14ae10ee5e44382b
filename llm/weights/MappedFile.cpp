#include "llm/weights/MappedFile.h"

#include "llm/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace llm {

MappedFile::MappedFile(const std::filesystem::path& path)
    // Without O_NONBLOCK, opening a FIFO would wait for a writer for good; it is refused below.
    : m_path(path), m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (m_fd < 0)
        throw Error("Cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(m_fd);
        throw Error(path.string() + " is not a regular file");
    }
    m_size = size_t(status.st_size);
    if (m_size > 0) {
        void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (data == MAP_FAILED) {
            const int error = errno;
            ::close(m_fd);
            throw Error("Cannot map " + path.string() + ": " + std::strerror(error));
        }
        m_data = static_cast<const std::byte*>(data);
    }
}

MappedFile::~MappedFile() {
    if (m_data)
        ::munmap(const_cast<std::byte*>(m_data), m_size);
    ::close(m_fd);
}

bool MappedFile::contains(std::span<const std::byte> range) const {
    return range.data() >= m_data && range.data() + range.size() <= m_data + m_size;
}

void MappedFile::copy(std::span<const std::byte> range, std::byte* out) const {
    auto offset = off_t(range.data() - m_data);
    for (size_t done = 0; done < range.size();) {
        const ssize_t n = ::pread(m_fd, out + done, range.size() - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error(m_path.string() + ": " + (n < 0 ? std::strerror(errno) : "the file was cut short"));
        done += size_t(n);
    }
}

AnonymousMemory::AnonymousMemory(size_t bytes) {
    if (bytes == 0)
        return;
    // Mapped a huge page longer and trimmed to start on a huge-page boundary, so that every whole
    // 2 MB of it can be one huge page: the kernel aligns only mappings of whole huge pages.
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t length = (bytes + page - 1) / page * page;
    void* memory = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        throw Error("Not enough memory for the model (" + std::to_string(bytes >> 20) + " MiB more)");
    const auto start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(memory, aligned - start);
    ::munmap(reinterpret_cast<void*>(aligned + length), start + kHugePage - aligned);
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    m_data = reinterpret_cast<std::byte*>(aligned);
    m_size = bytes;
}

AnonymousMemory::~AnonymousMemory() {
    if (m_data)
        ::munmap(m_data, m_size);
}

AnonymousMemory::AnonymousMemory(AnonymousMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

AnonymousMemory& AnonymousMemory::operator=(AnonymousMemory&& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    return *this;
}

namespace {

// Where the fallback's reads go, so that they are not optimised away.
volatile std::byte g_touched;

// The pages covering a range.
std::pair<uintptr_t, uintptr_t> pages(std::span<const std::byte> range) {
    const auto size = uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(range.data());
    const uintptr_t end = begin + range.size();
    return {begin / size * size, (end + size - 1) / size * size};
}

// Maps every page of a range now: in one call where the kernel takes `advice` (5.14 on), else by
// touching each page at an address inside the range.
template <class Touch>
void populate(std::span<const std::byte> range, int advice, Touch touch) {
    const auto [begin, end] = pages(range);
    if (begin >= end)
        return;
    if (advice >= 0 && ::madvise(reinterpret_cast<void*>(begin), end - begin, advice) == 0)
        return;
    const auto first = reinterpret_cast<uintptr_t>(range.data());
    const auto size = uintptr_t(::sysconf(_SC_PAGESIZE));
    for (uintptr_t page = begin; page < end; page += size)
        touch(std::clamp(page, first, first + range.size() - 1));
}

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateRead = MADV_POPULATE_READ;
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateRead = -1;
constexpr int kPopulateWrite = -1;
#endif

} // namespace

void populatePages(std::span<const std::byte> range) {
    populate(range, kPopulateRead, [](uintptr_t address) { g_touched = *reinterpret_cast<const volatile std::byte*>(address); });
}

void populateWritablePages(std::span<std::byte> range) {
    populate(range, kPopulateWrite, [](uintptr_t address) {
        auto* byte = reinterpret_cast<volatile std::byte*>(address);
        *byte = *byte;
    });
}

} // namespace llm
