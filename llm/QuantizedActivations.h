#pragma once

#include <cstdint>
#include <vector>

namespace llm {

// How each run of 64 activations is ordered for the weight kernels: as given (8-bit codes), or
// its 32 even elements then its 32 odd ones, the partners of the low and high nibbles of 4-bit
// codes, so that unpacking a byte needs no shuffle.
enum class CodeOrder : uint8_t { Natural, NibbleSplit };

// Activations of some tokens quantised to int8 in blocks of 32: x ≈ scale * code, |code| <= 127,
// codes in `order`. Block scales are stored once per int32 lane of the kernels' products (a lane
// sums the products of 4 code bytes: 8 activations at 4 bits, 4 at 8 bits), so that a kernel
// loads them as a vector beside the products; sums are per group of the weights.
struct QuantizedActivations {
    static constexpr int kBlock = 32;

    int64_t tokens = 0;
    int64_t cols = 0;
    int64_t stride = 0; // codes per token: cols rounded up to whole runs of 64
    int groupSize = 0;  // of the weights' scales, for `sums`
    CodeOrder order = CodeOrder::Natural;
    std::vector<int8_t> codes;      // (tokens, stride)
    std::vector<float> laneScales;  // (tokens, cols / kBlock * lanesPerBlock())
    std::vector<float> sums;        // (tokens, cols / groupSize) the dequantised group's sum

    int lanesPerBlock() const { return order == CodeOrder::NibbleSplit ? 4 : 8; }
    int64_t lanesPerToken() const { return cols / kBlock * lanesPerBlock(); }
    int64_t groups() const { return cols / groupSize; }
    float blockScale(int64_t token, int64_t block) const {
        return laneScales[size_t(token * lanesPerToken() + block * lanesPerBlock())];
    }

    // Sizes the buffers (reusing their memory) for `tokenCount` rows of `colCount`.
    void shape(int64_t tokenCount, int64_t colCount, int group, CodeOrder codeOrder) {
        tokens = tokenCount;
        cols = colCount;
        groupSize = group;
        order = codeOrder;
        stride = (cols + 63) / 64 * 64;
        codes.resize(size_t(tokens * stride));
        laneScales.resize(size_t(tokens * lanesPerToken()));
        sums.resize(size_t(tokens * groups()));
    }
};

} // namespace llm
