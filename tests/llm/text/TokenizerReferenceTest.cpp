// Our ids against the Hub's reference tokenizer on the published vocabularies.
#include "TestData.h"

#include "llm/text/Tokenizer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace llm {
namespace {

using nlohmann::json;

const std::shared_ptr<const Tokenizer>& published(const std::string& name) {
    static std::map<std::string, std::shared_ptr<const Tokenizer>> loaded;
    auto& tokenizer = loaded[name];
    if (!tokenizer)
        if (const auto folder = test::publishedTokenizer(name))
            tokenizer = Tokenizer::fromFolder(*folder);
    return tokenizer;
}

class ReferenceIds : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceIds, EqualTheReferenceForEveryString) {
    const auto& tokenizer = published(GetParam());
    if (!tokenizer)
        GTEST_SKIP() << "run scripts/fetch-tokenizers.sh to fetch the " << GetParam() << " tokenizer";
    const json strings = json::parse(test::readFixture("strings.json"));
    const json expected = json::parse(test::readFixture("reference-ids.json"))[GetParam()];
    ASSERT_EQ(strings.size(), expected.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        const auto text = strings[i].get<std::string>();
        EXPECT_EQ(tokenizer->encode(text), expected[i].get<std::vector<int32_t>>()) << "text: " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Published, ReferenceIds, ::testing::Values("gemma3", "qwen3", "llama2"));

} // namespace
} // namespace llm
