#pragma once

#include <cstdint>
#include <vector>

namespace llm {

// What a generation starts from: the prompt as token ids, exactly as the model reads them
// (nothing is added: a BOS the model needs is already in them).
struct LMInput {
    std::vector<int32_t> tokens;
};

} // namespace llm
