#include "llm/Sampler.h"

#include <gtest/gtest.h>

namespace llm {
namespace {

int32_t sampleOnce(GenerateParameters p, std::vector<float> logits, std::vector<int32_t> history = {}) {
    Sampler sampler(p);
    return sampler.sample(logits, history);
}

TEST(SamplerTest, TemperatureZeroTakesTheBest) {
    GenerateParameters p;
    p.temperature = 0;
    EXPECT_EQ(sampleOnce(p, {0.1f, 3.0f, -2.0f, 2.9f}), 1);
}

TEST(SamplerTest, TopPKeepsOnlyTheMostLikelyMass) {
    GenerateParameters p;
    p.temperature = 1;
    p.topP = 0.5f;
    p.seed = 3;
    Sampler sampler(p);
    // Token 2 alone holds more than half of the mass: it is the only candidate.
    for (int i = 0; i < 200; ++i) {
        std::vector<float> logits{0.0f, 0.0f, 3.0f, 0.0f};
        ASSERT_EQ(sampler.sample(logits, {}), 2);
    }
}

TEST(SamplerTest, SamplesInProportionToProbability) {
    GenerateParameters p;
    p.temperature = 1;
    p.seed = 11;
    Sampler sampler(p);
    int counts[2] = {0, 0};
    for (int i = 0; i < 4000; ++i) {
        std::vector<float> logits{std::log(3.0f), 0.0f};
        ++counts[sampler.sample(logits, {})];
    }
    EXPECT_NEAR(counts[0] / 4000.0, 0.75, 0.03);
}

TEST(SamplerTest, RepetitionPenaltyLooksOnlyAtTheRecentContext) {
    GenerateParameters p;
    p.temperature = 0;
    p.repetitionPenalty = 2.0f;
    p.repetitionContextSize = 2;
    EXPECT_EQ(sampleOnce(p, {3.0f, 2.0f, 0.0f}, {2, 0}), 1); // 3 / 2 < 2
    EXPECT_EQ(sampleOnce(p, {3.0f, 2.0f}, {0, 1, 1}), 0);    // token 0 left the context
    EXPECT_EQ(sampleOnce(p, {3.0f, 1.2f}, {1, 0, 0}), 0);    // a repeated token is penalised once
    EXPECT_EQ(sampleOnce(p, {-1.0f, -1.5f}, {0}), 1);        // negative logits are multiplied
}

} // namespace
} // namespace llm
