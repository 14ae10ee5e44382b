#include "TestModels.h"

#include "llm/generate/Model.h"
#include "llm/generate/TokenGenerator.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace llm {
namespace {

// What tests/llm/reference.py expects of the runtime (see there).
struct Expected {
    std::vector<int32_t> prompt;
    std::vector<int32_t> ids;
    std::vector<double> margins;
    size_t leadingIds;
    std::vector<double> logits;
    std::vector<double> exactLogits;
    double tolerance;
    double exactTolerance;
};

Expected readExpected(const std::string& fixture) {
    std::ifstream in(test::fixturesDir() / fixture / "expected.json");
    const nlohmann::json json = nlohmann::json::parse(in);
    return {json["prompt"].get<std::vector<int32_t>>(),       json["ids"].get<std::vector<int32_t>>(),
            json["margins"].get<std::vector<double>>(),       json["leading_ids"].get<size_t>(),
            json["logits"].get<std::vector<double>>(),        json["exact_logits"].get<std::vector<double>>(),
            json["tolerance"].get<double>(),                  json["exact_tolerance"].get<double>()};
}

GenerateParameters greedy(int maxTokens) {
    GenerateParameters parameters;
    parameters.temperature = 0;
    parameters.maxTokens = maxTokens;
    return parameters;
}

void expectNear(const std::vector<float>& logits, const std::vector<double>& expected, double tolerance,
                const char* what) {
    ASSERT_EQ(logits.size(), expected.size());
    double scale = 1;
    for (double value : expected)
        scale = std::max(scale, std::abs(value));
    for (size_t i = 0; i < logits.size(); ++i)
        ASSERT_NEAR(logits[i], expected[i], tolerance * scale) << what << " logit " << i;
}

class ReferenceTest : public testing::TestWithParam<std::string> {};

// The numpy reference recomputes the whole sequence from the published definitions at every
// step; the runtime reads the prompt in one batch and then decodes with its cache. The logits
// are checked against the reference run with the runtime's roundings and against the exact one.
TEST_P(ReferenceTest, MatchesTheNumpyReference) {
    const Expected expected = readExpected(GetParam());
    const auto model = Model::load(test::fixturesDir() / GetParam(), {}, 2);

    KVCache cache;
    std::vector<float> logits(size_t(model->vocabSize()));
    model->forward(expected.prompt, cache, logits.data());
    expectNear(logits, expected.logits, expected.tolerance, "rounded");
    expectNear(logits, expected.exactLogits, expected.exactTolerance, "exact");

    TokenGenerator generator(model, expected.prompt, greedy(int(expected.ids.size())));
    std::vector<int32_t> ids;
    while (const auto token = generator.next())
        ids.push_back(*token);
    ids.resize(std::min(ids.size(), expected.leadingIds));
    EXPECT_EQ(ids, std::vector<int32_t>(expected.ids.begin(), expected.ids.begin() + ptrdiff_t(expected.leadingIds)));
}

// Fed the reference's own greedy ids, the runtime picks the reference's next token at every step
// whose margin between the two best logits is clear of the tolerance.
TEST_P(ReferenceTest, PicksTheReferenceTokenWhereItsMarginIsClear) {
    const Expected expected = readExpected(GetParam());
    const auto model = Model::load(test::fixturesDir() / GetParam(), {}, 2);
    KVCache cache;
    std::vector<float> logits(size_t(model->vocabSize()));
    model->forward(expected.prompt, cache, logits.data());
    int checked = 0;
    for (size_t step = 0; step < expected.ids.size(); ++step) {
        if (expected.margins[step] > 2 * expected.tolerance) {
            EXPECT_EQ(std::max_element(logits.begin(), logits.end()) - logits.begin(), expected.ids[step])
                << "step " << step;
            ++checked;
        }
        model->forward({&expected.ids[step], 1}, cache, logits.data());
    }
    EXPECT_GT(checked, 0) << "no step of this fixture has a clear margin";
}

// Token by token, the prompt takes the single-token paths (matrix-vector products, attention
// split over positions) and must give what the batch gave, within the reference's tolerance
// (the paths round differently, which int8 activations may carry across a code).
TEST_P(ReferenceTest, TokenByTokenMatchesTheBatch) {
    const Expected expected = readExpected(GetParam());
    const auto model = Model::load(test::fixturesDir() / GetParam(), {}, 4);
    KVCache batch, single;
    std::vector<float> batchLogits(size_t(model->vocabSize())), logits(batchLogits.size());
    model->forward(expected.prompt, batch, batchLogits.data());
    for (const int32_t token : expected.prompt)
        model->forward({&token, 1}, single, logits.data());
    expectNear(logits, std::vector<double>(batchLogits.begin(), batchLogits.end()), expected.tolerance, "single");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceTest, testing::ValuesIn(test::fixtureNames()),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
} // namespace llm
