#pragma once

#include <cstdint>
#include <vector>

namespace llm {

// One sequence's state: the keys and values of every position read so far, and the working
// buffers of the forward pass. Owned by one generation; Model::forward grows it.
struct KVCache {
    int64_t length = 0;                        // positions held
    std::vector<std::vector<float>> keys;      // (layer) (position, kvHead, headDim)
    std::vector<std::vector<float>> values;    // (layer) (position, kvHead, headDim)

    // Working buffers, sized once by Model::forward.
    std::vector<float> x;        // (hidden) the residual stream
    std::vector<float> normed;   // (max(hidden, heads * headDim))
    std::vector<float> query;    // (heads * headDim)
    std::vector<float> attended; // (heads * headDim)
    std::vector<float> branch;   // (hidden) a block's output before the residual add
    std::vector<float> gate;     // (intermediate)
    std::vector<float> up;       // (intermediate)
    std::vector<float> scores;   // (heads, capacity)
    std::vector<float> cosines;  // (ropes, headDim / 2) for the current position
    std::vector<float> sines;    // (ropes, headDim / 2)
};

} // namespace llm
