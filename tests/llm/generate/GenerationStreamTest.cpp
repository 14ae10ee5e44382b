/*
 * Runs a small llama model from a rendered chat to a finished, cancelled or failed stream. The
 * suite loads one container and the reference's prompt and greedy ids once, and its tests reach
 * the model through the container's perform. A stream is drained by calling next until it gives
 * nothing: text chunks come first, then one completion record, unless the stream was stopped.
 * Tests that need a broken model load their own from a temporary copy, so the shared container
 * stays usable.
 */
#include "TestModels.h"

#include "llm/Error.h"
#include "llm/generate/GenerationStream.h"
#include "llm/generate/InputProcessor.h"
#include "llm/generate/ModelFactory.h"
#include "llm/text/Tokenizer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace llm {
namespace {

bool isWholeUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14,
        // so 3. A continuation byte matches none of them and yields 0, which fails a piece that
        // starts inside a character.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // A character cut off at the end of the piece fails here, before the loop below could read
        // past the text.
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        i += length;
    }
    return true;
}

class GenerationStreamTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_container = ModelFactory::load({test::fixturesDir() / "llama-f32"});
        std::ifstream in(test::fixturesDir() / "llama-f32" / "expected.json");
        const auto expected = nlohmann::json::parse(in);
        s_prompt = expected["prompt"].get<std::vector<int32_t>>();
        s_greedy = expected["ids"].get<std::vector<int32_t>>();
    }
    // Releases the model when the suite ends instead of leaving it to static destruction.
    static void TearDownTestSuite() { s_container.reset(); }

    static GenerateParameters greedy() {
        GenerateParameters p;
        p.temperature = 0;
        // As many tokens as the reference generated, so the output can be compared with it whole.
        // Usable only once SetUpTestSuite has filled s_greedy.
        p.maxTokens = int(s_greedy.size());
        return p;
    }

    static inline std::shared_ptr<ModelContainer> s_container;
    static inline std::vector<int32_t> s_prompt;
    static inline std::vector<int32_t> s_greedy;
};

TEST_F(GenerationStreamTest, InputProcessorRendersTheModelsTemplate) {
    const LMInput input = s_container->perform([](ModelContext& context) {
        return context.processor->prepare({{{"user", "hi"}}});
    });
    // <s>, then the bytes of the rendered text (byte-fallback ids are byte + 4).
    std::vector<int32_t> expected{1};
    // The unsigned type keeps bytes above 127 from turning negative. '[' is 91 and becomes id 95.
    for (unsigned char c : std::string("[user] hi\n[assistant] "))
        expected.push_back(int32_t(c) + 4);
    EXPECT_EQ(input.tokens, expected);
}

// Random bytes from a random model: pieces must still never end inside a character, and
// together they are the decoded generation.
TEST_F(GenerationStreamTest, StreamsWholeCharactersThenTheCompletion) {
    s_container->perform([](ModelContext& context) {
        GenerationStream stream(LMInput{s_prompt}, greedy(), context);
        std::string text;
        std::vector<Generation> events;
        while (auto event = stream.next())
            events.push_back(std::move(*event));
        ASSERT_GE(events.size(), 2u);
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            // std::get throws if an event before the last is not a chunk, so this also checks the
            // order of the events.
            const std::string& piece = std::get<GenerationChunk>(events[i]).text;
            EXPECT_TRUE(isWholeUtf8(piece)) << "piece " << i;
            text += piece;
        }
        // Decoding the reference's ids also shows that the stream chose the same tokens, not just
        // that its pieces fit together.
        EXPECT_EQ(text, context.tokenizer->decode(s_greedy));
        const auto& info = std::get<CompletionInfo>(events.back());
        EXPECT_EQ(info.promptTokenCount, int(s_prompt.size()));
        EXPECT_EQ(info.generationTokenCount, int(s_greedy.size()));
        EXPECT_NE(info.summary().find("tokens/s"), std::string::npos);
        // A finished stream stays finished: asking again gives nothing and no second completion.
        EXPECT_FALSE(stream.next());
    });
}

TEST_F(GenerationStreamTest, CancelledStreamEndsWithoutCompletion) {
    s_container->perform([](ModelContext& context) {
        std::stop_source stop;
        GenerateParameters p = greedy();
        // Well above one token, so the limit is not what ends the stream after its first event.
        p.maxTokens = 200;
        GenerationStream stream(LMInput{s_prompt}, p, context, stop.get_token());
        ASSERT_TRUE(stream.next());
        stop.request_stop();
        EXPECT_FALSE(stream.next());
        // Asked twice, because a completion record arriving late would be wrong as well.
        EXPECT_FALSE(stream.next());
    });
}

// A checkpoint damaged to NaN: the generation fails at its first token with the reason, whatever
// the sampling, rather than feeding an id past the vocabulary back into the model.
TEST_F(GenerationStreamTest, AModelWhoseScoresAreNotNumbersFailsAtItsFirstToken) {
    const test::ModelCopy copy("llama-f32");
    auto tensors = test::readTensors(copy.dir());
    for (test::TestTensor& tensor : tensors) {
        if (tensor.name != "model.norm.weight")
            continue;
        // The loop below writes 4-byte floats, which fits the data only if it is F32.
        ASSERT_EQ(tensor.dtype, "F32");
        const float nan = NAN;
        // The final norm scales the hidden state that the scores are computed from, so NaN here
        // reaches every score.
        for (size_t at = 0; at < tensor.data.size(); at += sizeof nan)
            std::memcpy(tensor.data.data() + at, &nan, sizeof nan);
    }
    test::writeSafeTensors(copy.dir() / "model.safetensors", tensors);
    const auto damaged = ModelFactory::load({copy.dir()});

    // Covers the greedy choice and the random draw, each with and without the penalty that
    // rewrites scores beforehand.
    for (const float temperature : {0.0f, 0.7f}) {
        for (const std::optional<float> penalty : {std::optional<float>(), std::optional<float>(1.3f)}) {
            SCOPED_TRACE(testing::Message() << "temperature " << temperature << (penalty ? " with a penalty" : ""));
            damaged->perform([&](ModelContext& context) {
                GenerateParameters p = greedy();
                p.temperature = temperature;
                p.repetitionPenalty = penalty;
                GenerationStream stream(LMInput{s_prompt}, p, context);
                try {
                    const auto event = stream.next();
                    // Reached only if no error was thrown; the text shows what came out instead.
                    ADD_FAILURE() << "generated " << (event ? std::get<GenerationChunk>(*event).text : "nothing");
                } catch (const Error& error) {
                    EXPECT_STREQ(error.what(),
                                 "The model produced scores that are not numbers: its weights may be damaged");
                }
            });
        }
    }
}

TEST_F(GenerationStreamTest, FactoryNamesAMissingTokenizer) {
    const test::ModelCopy copy("qwen2-f16");
    std::filesystem::remove(copy.dir() / "tokenizer.json");
    try {
        ModelFactory::load({copy.dir()});
        ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("tokenizer.json"), std::string::npos) << e.what();
    }
    // A folder that does not exist must also end in an llm::Error, not in an exception of the
    // filesystem library.
    EXPECT_THROW(ModelFactory::load({copy.dir() / "nothing-here"}), Error);
}

} // namespace
} // namespace llm
