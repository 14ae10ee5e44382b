/*
 * Compares the runtime with stored reference results, one test per fixture. The prompt is first
 * fed through forward() by hand and the final logits are compared within a tolerance; then
 * TokenGenerator continues the same prompt and its ids must match exactly. The logits come first,
 * so a numerical drift is reported as such before it can show up as a different token.
 */
#include "TestModels.h"

#include "llm/Model.h"
#include "llm/TokenGenerator.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace llm {
namespace {

struct Expected {
    std::vector<int32_t> prompt;
    std::vector<int32_t> ids;
    std::vector<double> logits;
};

Expected readExpected(const std::string& fixture) {
    std::ifstream in(test::fixturesDir() / fixture / "expected.json");
    const nlohmann::json json = nlohmann::json::parse(in);
    return {json["prompt"].get<std::vector<int32_t>>(), json["ids"].get<std::vector<int32_t>>(),
            json["logits"].get<std::vector<double>>()};
}

// Temperature 0 takes the sampling out of the choice, which is what allows the ids to be compared
// exactly.
GenerateParameters greedy(int maxTokens) {
    GenerateParameters parameters;
    parameters.temperature = 0;
    parameters.maxTokens = maxTokens;
    return parameters;
}

class ReferenceTest : public testing::TestWithParam<std::string> {};

// The numpy reference (tests/llm/reference.py) recomputes the whole sequence from the published
// definitions at every step; the runtime decodes incrementally with its cache, which grows past
// its first allocation during the prompt. Equal greedy ids show cache and recomputation agree.
TEST_P(ReferenceTest, MatchesTheNumpyReference) {
    const Expected expected = readExpected(GetParam());
    const auto model = Model::load(test::fixturesDir() / GetParam(), {}, 2);

    KVCache cache;
    std::vector<float> logits(size_t(model->vocabSize()));
    // Logits are asked for at the last prompt token alone; the earlier tokens pass null and serve
    // to fill the cache.
    for (size_t i = 0; i < expected.prompt.size(); ++i)
        model->forward(expected.prompt[i], cache, i + 1 == expected.prompt.size() ? logits.data() : nullptr);
    ASSERT_EQ(logits.size(), expected.logits.size());
    // Starting at 1 keeps the tolerance from falling below 2e-4 when all logits are small; a
    // largest magnitude of 20 gives 4e-3.
    double scale = 1;
    for (double value : expected.logits)
        scale = std::max(scale, std::abs(value));
    for (size_t i = 0; i < logits.size(); ++i)
        ASSERT_NEAR(logits[i], expected.logits[i], 2e-4 * scale) << "logit " << i;

    TokenGenerator generator(model, expected.prompt, greedy(int(expected.ids.size())));
    std::vector<int32_t> ids;
    while (const auto token = generator.next())
        ids.push_back(*token);
    EXPECT_EQ(ids, expected.ids);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceTest, testing::ValuesIn(test::fixtureNames()),
                         [](const auto& info) {
                             // GoogleTest wants letters, digits and underscores in these names, so
                             // "a-b.c" becomes "a_b_c". Fixtures that differ just in punctuation
                             // would end up with the same name, which it rejects.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
} // namespace llm
