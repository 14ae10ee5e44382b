/*
 * Runs TokenGenerator against one small model and checks when generation ends, what it counts and
 * which inputs it rejects. The model, the prompt and the expected greedy ids are loaded once from
 * a fixture directory and shared by the tests, which only read them. Each test builds its own
 * generator and pulls tokens until an empty result marks the end.
 */
#include "TestModels.h"

#include "llm/Error.h"
#include "llm/generate/Model.h"
#include "llm/generate/TokenGenerator.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace llm {
namespace {

class TokenGeneratorTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_model = Model::load(test::fixturesDir() / "llama-f32", {}, 2);
        std::ifstream in(test::fixturesDir() / "llama-f32" / "expected.json");
        const auto expected = nlohmann::json::parse(in);
        s_prompt = expected["prompt"].get<std::vector<int32_t>>();
        s_greedy = expected["ids"].get<std::vector<int32_t>>();
    }
    // Drops the suite's reference here instead of leaving it to static destruction at program
    // exit.
    static void TearDownTestSuite() { s_model.reset(); }

    // The default temperature of 0 selects greedy decoding, which is what makes the output
    // comparable with s_greedy.
    static GenerateParameters parameters(int maxTokens, float temperature = 0) {
        GenerateParameters p;
        p.maxTokens = maxTokens;
        p.temperature = temperature;
        return p;
    }

    static std::vector<int32_t> run(TokenGenerator& generator) {
        std::vector<int32_t> ids;
        while (const auto token = generator.next())
            ids.push_back(*token);
        return ids;
    }

    static inline std::shared_ptr<const Model> s_model;
    static inline std::vector<int32_t> s_prompt;
    static inline std::vector<int32_t> s_greedy;
};

TEST_F(TokenGeneratorTest, StopsAtMaxTokensAndCounts) {
    TokenGenerator generator(s_model, s_prompt, parameters(5));
    EXPECT_EQ(run(generator), std::vector<int32_t>(s_greedy.begin(), s_greedy.begin() + 5));
    // Asking again after the end must stay empty and, as the count below shows, add no token.
    EXPECT_FALSE(generator.next());
    const CompletionInfo info = generator.completion();
    EXPECT_EQ(info.promptTokenCount, int(s_prompt.size()));
    EXPECT_EQ(info.generationTokenCount, 5);
    EXPECT_GT(info.promptTokensPerSecond(), 0);
    EXPECT_FALSE(generator.cancelled());
}

TEST_F(TokenGeneratorTest, EndTokenStopsWithoutBeingReturned) {
    const int32_t end = s_greedy[4];
    // The chosen id may already occur before index 4, and generation stops at its first
    // occurrence. With greedy ids 7, 9, 7, 3, 9 the end id is 9 and only the leading 7 is
    // expected.
    const auto firstEnd = std::find(s_greedy.begin(), s_greedy.end(), end);
    const std::vector<int32_t> extra{end};
    TokenGenerator generator(s_model, s_prompt, parameters(50), extra);
    EXPECT_EQ(run(generator), std::vector<int32_t>(s_greedy.begin(), firstEnd));
}

TEST_F(TokenGeneratorTest, StopRequestEndsWithinOneToken) {
    std::stop_source stop;
    TokenGenerator generator(s_model, s_prompt, parameters(50), {}, stop.get_token());
    ASSERT_TRUE(generator.next());
    ASSERT_TRUE(generator.next());
    stop.request_stop();
    EXPECT_FALSE(generator.next());
    EXPECT_TRUE(generator.cancelled());
    EXPECT_EQ(generator.completion().generationTokenCount, 2);

    // A stop requested before the first call must prevent even the prompt from being read, so the
    // prompt time stays 0.
    std::stop_source early;
    early.request_stop();
    TokenGenerator notStarted(s_model, s_prompt, parameters(50), {}, early.get_token());
    EXPECT_FALSE(notStarted.next());
    EXPECT_EQ(notStarted.completion().promptTime, 0);
}

TEST_F(TokenGeneratorTest, SeededSamplingRepeats) {
    GenerateParameters p = parameters(12, 1.5f);
    p.topP = 0.9f;
    p.seed = 7;
    TokenGenerator first(s_model, s_prompt, p);
    TokenGenerator second(s_model, s_prompt, p);
    const auto ids = run(first);
    EXPECT_EQ(ids.size(), 12u);
    EXPECT_EQ(ids, run(second));
    // Two greedy runs would also agree with each other, so this shows that the temperature really
    // changed the output.
    EXPECT_NE(ids, std::vector<int32_t>(s_greedy.begin(), s_greedy.begin() + 12));
}

TEST_F(TokenGeneratorTest, RefusesToStartOnBadInput) {
    struct Case {
        const char* what;
        std::vector<int32_t> prompt;
        std::function<void(GenerateParameters&)> change;
        std::string message;
    };
    // Each case departs from a valid setup in one respect, so the message can be tied to that
    // cause. Ids run from 0 to 271 here, which makes 272 the first one out of range.
    const std::vector<Case> cases = {
        {"empty prompt", {}, [](auto&) {}, "empty"},
        {"id beyond the vocabulary", {1, 272}, [](auto&) {}, "272 is outside the model's vocabulary of 272"},
        {"negative id", {-1}, [](auto&) {}, "outside"},
        {"quantised cache", {1}, [](auto& p) { p.kvBits = 4; }, "kvBits"},
        {"bounded cache", {1}, [](auto& p) { p.maxKVSize = 100; }, "maxKVSize"},
        {"top-p zero", {1}, [](auto& p) { p.topP = 0; }, "top-p"},
        {"negative temperature", {1}, [](auto& p) { p.temperature = -1; }, "temperature"},
        {"zero repetition penalty", {1}, [](auto& p) { p.repetitionPenalty = 0.0f; }, "repetition penalty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenerateParameters p = parameters(4);
        c.change(p);
        try {
            TokenGenerator generator(s_model, c.prompt, p);
            // Reached only if the constructor accepted the input: the error has to come from
            // construction, before any call to next().
            ADD_FAILURE() << "started";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace llm
