#include "BandwidthProbe.h"

#include "llm/kernels/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sys/mman.h>

namespace {

constexpr size_t kBytes = size_t(256) << 20; // eight times the last-level cache of this class of machine, and below a small model
constexpr int kPasses = 5;

// Where the sums go, so that the reads are not optimised away.
volatile uint64_t g_sink;

} // namespace

double measureReadBandwidth(int threads) {
    void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 0;
    madvise(memory, kBytes, MADV_HUGEPAGE);
    auto* words = static_cast<uint64_t*>(memory);
    const size_t count = kBytes / sizeof(uint64_t);
    llm::ThreadPool pool(threads);
    const int64_t slices = pool.size();
    // Slices of whole runs of four words, each read by one thread.
    const size_t runs = count / 4;
    const auto slice = [&](int64_t i, auto each) {
        for (size_t run = runs * size_t(i) / size_t(slices); run < runs * size_t(i + 1) / size_t(slices); ++run)
            each(words + 4 * run);
    };
    // Written by the threads that later read it, as the decoder's weights are first touched.
    pool.run(slices, [&](int64_t i) { slice(i, [](uint64_t* w) { std::fill_n(w, 4, uint64_t{1}); }); });

    double best = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        pool.run(slices, [&](int64_t i) {
            uint64_t a = 0, b = 0, c = 0, d = 0;
            slice(i, [&](const uint64_t* w) {
                a += w[0];
                b += w[1];
                c += w[2];
                d += w[3];
            });
            g_sink = a + b + c + d;
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, double(kBytes) / seconds / 1e9);
    }
    munmap(memory, kBytes);
    return best;
}
