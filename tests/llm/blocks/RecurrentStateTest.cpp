#include "llm/blocks/KVCache.h"

#include <gtest/gtest.h>
#include <vector>

namespace llm {
namespace {

std::vector<float> values(const float* state) { return {state[0], state[1]}; }

// A step that was stopped after it wrote its layer's next state must not leave that state behind:
// the step taken again from the same length reads the state the cache kept for that length.
TEST(RecurrentStateTest, AStepTakenAgainReadsTheStateOfTheCachesLength) {
    LayerCache layer;
    const auto [initial, afterPrompt] = layer.advanceState(0, 4, 2);
    EXPECT_EQ(values(initial), (std::vector<float>{0, 0}));
    afterPrompt[0] = 1;
    afterPrompt[1] = 2;

    const auto [kept, abandoned] = layer.advanceState(4, 1, 2);
    EXPECT_EQ(values(kept), (std::vector<float>{1, 2}));
    abandoned[0] = abandoned[1] = 9;

    const auto [again, redone] = layer.advanceState(4, 1, 2);
    EXPECT_EQ(values(again), (std::vector<float>{1, 2}));
    redone[0] = 3;
    redone[1] = 4;
    EXPECT_EQ(values(layer.advanceState(5, 1, 2).first), (std::vector<float>{3, 4}));
}

} // namespace
} // namespace llm
