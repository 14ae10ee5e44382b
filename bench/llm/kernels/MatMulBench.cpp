// The decoder's hot spots: one step's products with a Gemma-3-4B-sized MLP matrix
// (10240 x 2560) at 4 and 8 bits, for one token (generation) and a batch of 128 (the prompt),
// on one thread and on every physical core. Bytes are the weights read per step.
#include "llm/kernels/MatMul.h"
#include "llm/kernels/Panels.h"
#include "llm/kernels/ThreadPool.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr int64_t kRows = 10240;
constexpr int64_t kCols = 2560;
constexpr int kGroup = 64;

// The matrix points into the four vectors of the same object, so a Weights must outlive its use
// and must not be copied: the copy's matrix would still point into the original.
struct Weights {
    std::vector<uint8_t> codes;
    std::vector<uint16_t> scales, biases;
    std::vector<std::byte> panels;
    llm::Matrix matrix;

    explicit Weights(int bits) {
        std::mt19937 random(1);
        // 13,107,200 bytes at 4 bits and 26,214,400 at 8.
        codes.resize(size_t(kRows * kCols * bits / 8));
        for (uint8_t& b : codes)
            b = uint8_t(random());
        scales.assign(size_t(kRows * kCols / kGroup), 0x3c00); // bf16 1/128
        biases.assign(scales.size(), 0xbc00);
        matrix.rows = kRows;
        matrix.cols = kCols;
        matrix.dtype = llm::DType::U32;
        matrix.data = codes.data();
        matrix.bits = bits;
        matrix.groupSize = kGroup;
        matrix.scaleType = llm::DType::BF16;
        matrix.scales = scales.data();
        matrix.biases = biases.data();
        // The layout is worked out from the matrix, so shape, bits and group size must be filled
        // in first. It tells how large the buffer has to be before packPanels writes all panels
        // into it, and the matrix gets the pointer once they are packed.
        const llm::PanelLayout layout(matrix);
        panels.resize(layout.bytes());
        llm::packPanels(matrix, 0, layout.panels, panels.data());
        matrix.panels = panels.data();
    }
};

void run(benchmark::State& state, int bits) {
    const Weights w(bits);
    const int64_t tokens = state.range(1);
    llm::ThreadPool pool(int(state.range(0)));
    std::normal_distribution<float> normal;
    std::mt19937 random(2);
    // One row per token: 128 tokens need 327,680 inputs and 1,310,720 outputs. The job's yStride
    // of kRows puts each token's outputs right after those of the token before.
    std::vector<float> x(size_t(tokens * kCols)), y(size_t(tokens * kRows));
    for (float& v : x)
        v = normal(random);
    llm::StepInput input;
    const llm::MatMulJob job{.matrix = &w.matrix, .y = y.data(), .yStride = kRows};
    for (auto _ : state) {
        // Set inside the loop, so preparing the input counts as part of each step's time.
        input.set(x.data(), tokens, kCols);
        llm::matMul(pool, input, {&job, 1});
        benchmark::DoNotOptimize(y.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.matrix.bytes()));
    // The library multiplies this by the iterations and divides by the time: a batch of 128 tokens
    // at 0.1 s per step shows 1280 tokens/s.
    state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsIterationInvariantRate);
}

void affine4(benchmark::State& state) { run(state, 4); }
void affine8(benchmark::State& state) { run(state, 8); }

// Each pair is threads, then tokens; 0 threads stands for every physical core.
BENCHMARK(affine4)->Args({1, 1})->Args({0, 1})->Args({1, 128})->Args({0, 128})->UseRealTime();
BENCHMARK(affine8)->Args({1, 1})->Args({0, 1})->Args({1, 128})->Args({0, 128})->UseRealTime();

} // namespace

BENCHMARK_MAIN();
