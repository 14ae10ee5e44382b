#pragma once

#include <cstdint>
#include <vector>

namespace llm {

// How each run of 64 activations is ordered for the weight kernels: as given (8-bit codes), or
// its 32 even elements then its 32 odd ones, the partners of the low and high nibbles of 4-bit
// codes, so that unpacking a byte needs no shuffle.
enum class CodeOrder : uint8_t { Natural, NibbleSplit };

// Activations of some tokens quantised to int8 in blocks of 32: x ≈ scale * code, |code| <= 127,
// codes in `order`; sums per group of the weights (their bias terms are bias * sum).
struct QuantizedActivations {
    static constexpr int kBlock = 32;

    int64_t tokens = 0;
    int64_t cols = 0;
    int64_t stride = 0; // codes per token: cols rounded up to whole runs of 64
    int groupSize = 0;  // of the weights' scales, for `sums`
    CodeOrder order = CodeOrder::Natural;
    std::vector<int8_t> codes; // (tokens, stride)
    std::vector<float> scales; // (tokens, blocks)
    std::vector<float> sums;   // (tokens, groups) the dequantised group's sum

    int64_t blocks() const { return cols / kBlock; }
    int64_t groups() const { return cols / groupSize; }

    // Sizes the buffers (reusing their memory) for `tokenCount` rows of `colCount`.
    void shape(int64_t tokenCount, int64_t colCount, int group, CodeOrder codeOrder) {
        tokens = tokenCount;
        cols = colCount;
        groupSize = group;
        order = codeOrder;
        stride = (cols + 63) / 64 * 64;
        codes.resize(size_t(tokens * stride));
        scales.resize(size_t(tokens * blocks()));
        sums.resize(size_t(tokens * groups()));
    }
};

} // namespace llm
