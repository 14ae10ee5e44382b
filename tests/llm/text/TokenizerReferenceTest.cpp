// Our ids against the Hub's reference tokenizer on the published vocabularies.
#include "TestData.h"

#include "llm/text/FileText.h"
#include "llm/text/Tokenizer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace llm {
namespace {

using nlohmann::json;

// The Llama 2 vocabulary as Mistral's files write it: a Metaspace pre-tokenizer and decoder in
// place of the Prepend and Replace normalizer (the reference script makes the same change).
std::shared_ptr<const Tokenizer> llama2WithMetaspace() {
    const auto folder = test::publishedTokenizer("llama2");
    if (!folder)
        return nullptr;
    json file = json::parse(readFileText(*folder / "tokenizer.json"));
    const json metaspace = {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "first"}, {"split", false}};
    file["normalizer"] = nullptr;
    file["pre_tokenizer"] = metaspace;
    file["decoder"] = metaspace;
    return Tokenizer::fromJson(file.dump(), readFileText(*folder / "tokenizer_config.json"));
}

class ReferenceIds : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceIds, EqualTheReferenceForEveryString) {
    const auto tokenizer =
        GetParam() == "llama2-metaspace" ? llama2WithMetaspace() : test::publishedTokenizerLoaded(GetParam());
    if (!tokenizer)
        GTEST_SKIP() << "run scripts/fetch-tokenizers.sh to fetch the published tokenizers";
    const json strings = json::parse(test::readFixture("strings.json"));
    const json expected = json::parse(test::readFixture("reference-ids.json"))[GetParam()];
    ASSERT_EQ(strings.size(), expected.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        const auto text = strings[i].get<std::string>();
        EXPECT_EQ(tokenizer->encode(text), expected[i].get<std::vector<int32_t>>()) << "text: " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Published, ReferenceIds, ::testing::Values("gemma3", "qwen3", "llama2", "llama2-metaspace"),
                         [](const auto& info) { return info.param == "llama2-metaspace" ? std::string("llama2_metaspace") : info.param; });

} // namespace
} // namespace llm
