#include "llm/generate/Sampler.h"

#include "llm/Error.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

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

// A large vocabulary whose mass sits on a few tokens: top-p keeps exactly the fewest most likely
// ones that reach it, however many unlikely tokens there are.
TEST(SamplerTest, TopPKeepsTheFewestLikelyTokensOfALargeVocabulary) {
    constexpr int kVocab = 100000;
    const std::pair<int32_t, double> likely[] = {{10, 0.4}, {20, 0.25}, {30, 0.15}, {40, 0.1}, {50, 0.05}};
    std::vector<float> logits(kVocab, float(std::log(0.05 / (kVocab - 5))));
    for (const auto& [token, p] : likely)
        logits[size_t(token)] = float(std::log(p));
    GenerateParameters p;
    p.temperature = 1;
    p.topP = 0.85f; // 0.4 + 0.25 + 0.15 + 0.1 reaches it
    p.seed = 5;
    Sampler sampler(p);
    std::map<int32_t, int> counts;
    for (int i = 0; i < 400; ++i) {
        std::vector<float> copy = logits;
        ++counts[sampler.sample(copy, {})];
    }
    EXPECT_EQ(counts.size(), 4u);
    for (const int32_t token : {10, 20, 30, 40})
        EXPECT_GT(counts[token], 0) << token;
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

// Damaged weights give scores that are not numbers, or infinite ones: no token can be chosen by
// them, and the id past the vocabulary that a search for the best score ends at must never come out.
TEST(SamplerTest, ScoresThatAreNotNumbersAreAnError) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> scores = {
        {NAN, NAN, NAN}, {1.0f, 2.0f, NAN}, {inf, 1.0f, 2.0f}, {-inf, 1.0f, 2.0f}, {-inf, -inf, -inf}};
    for (const std::vector<float>& logits : scores) {
        for (const float temperature : {0.0f, 0.7f}) {
            for (const std::optional<float> penalty : {std::optional<float>(), std::optional<float>(1.3f)}) {
                SCOPED_TRACE(testing::Message() << logits[0] << "," << logits[1] << "," << logits[2] << " at "
                                                << temperature << (penalty ? " with a penalty" : ""));
                GenerateParameters p;
                p.temperature = temperature;
                p.repetitionPenalty = penalty;
                p.seed = 1;
                try {
                    ADD_FAILURE() << "sampled " << sampleOnce(p, logits, {0, 1, 2});
                } catch (const Error& error) {
                    EXPECT_STREQ(error.what(),
                                 "The model produced scores that are not numbers: its weights may be damaged");
                }
            }
        }
    }
}

} // namespace
} // namespace llm
