// The decoding hot spot: one matrix-vector product of a Qwen3-0.6B-sized MLP matrix
// (3072 x 1024) per weight format, on one thread and on all cores.
#include "llm/MatVec.h"
#include "llm/ThreadPool.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr int64_t kRows = 3072;
constexpr int64_t kCols = 1024;

// The matrix holds raw pointers into the vectors beside it. Moving a Weights keeps those buffers
// in place, but a copy would still point into the original, and resizing a vector would leave its
// pointer dangling.
struct Weights {
    std::vector<uint8_t> data;
    std::vector<uint16_t> scales, biases;
    llm::Matrix matrix;
};

Weights makeWeights(llm::DType dtype, int bits) {
    std::mt19937 random(1);
    Weights w;
    w.matrix.rows = kRows;
    w.matrix.cols = kCols;
    w.matrix.dtype = dtype;
    // 3072 x 1024 weights take 1,572,864 bytes at 4 bits, twice that at 8 bits, and 6,291,456
    // bytes as 16-bit floats.
    const size_t bytes = dtype == llm::DType::U32 ? size_t(kRows * kCols * bits / 8) : size_t(kRows * kCols) * 2;
    w.data.resize(bytes);
    for (uint8_t& b : w.data)
        b = uint8_t(random());
    if (dtype == llm::DType::F16)
        for (size_t i = 1; i < w.data.size(); i += 2)
            w.data[i] &= 0x3b; // finite halves
    if (dtype == llm::DType::U32) {
        w.matrix.bits = bits;
        w.matrix.groupSize = 64;
        w.matrix.scaleType = llm::DType::BF16;
        // One scale and one bias serve each group of 64 weights, 49,152 of each. Read as bf16, the
        // two patterns are 1/128 and -1/128.
        w.scales.assign(size_t(kRows * kCols / 64), 0x3c00);
        w.biases.assign(w.scales.size(), 0xbc00);
        w.matrix.scales = w.scales.data();
        w.matrix.biases = w.biases.data();
    }
    w.matrix.data = w.data.data();
    return w;
}

void run(benchmark::State& state, llm::DType dtype, int bits) {
    const Weights w = makeWeights(dtype, bits);
    llm::ThreadPool pool(int(state.range(0)));
    std::vector<float> x(kCols, 0.5f), y(kRows);
    const llm::MatVecJob job{&w.matrix, x.data(), y.data()};
    for (auto _ : state) {
        llm::matVec(pool, {&job, 1});
        benchmark::DoNotOptimize(y.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.matrix.bytes()));
}

void affine4(benchmark::State& state) { run(state, llm::DType::U32, 4); }
void affine8(benchmark::State& state) { run(state, llm::DType::U32, 8); }
// The bit width is read only for U32 weights, so 0 is merely a filler here.
void dense16(benchmark::State& state) { run(state, llm::DType::F16, 0); }

BENCHMARK(affine4)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(affine8)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(dense16)->Arg(1)->Arg(0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
