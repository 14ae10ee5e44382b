// Behaviour beyond the reference ids: decoding, streaming, malformed input and unsupported files.
#include "TestData.h"

#include "llm/Error.h"
#include "llm/text/Tokenizer.h"
#include "llm/text/Utf8.h"

#include <gtest/gtest.h>


namespace llm {
namespace {

// These cover what a tokenizer easily loses: runs of spaces, tabs and newlines, trailing spaces,
// characters of several bytes, scripts without spaces between words, and emoji made of several
// joined code points. Each has to come back byte for byte.
const std::vector<std::string> kRoundTrip = {
    "Hello, world!",
    "İstanbul'da ığdır, şüphe — «çok» güzel.",
    "吾輩は猫である。道可道，非常道。한국어 문장입니다.",
    "Family: 👨‍👩‍👧‍👦 🇹🇷 👋🏽",
    "two  spaces\t\ttabs\n\n\nlines  ",
    "The ⟦G0⟧ met ⟦G12⟧.",
};

// A skip in SetUp keeps the test body from running, so the bodies can use m_tokenizer without
// checking it for null.
class PublishedTokenizer : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_tokenizer = test::publishedTokenizerLoaded(GetParam());
        if (!m_tokenizer)
            GTEST_SKIP() << "run scripts/fetch-tokenizers.sh to fetch the " << GetParam() << " tokenizer";
    }
    std::shared_ptr<const Tokenizer> m_tokenizer;
};

TEST_P(PublishedTokenizer, DecodeGivesBackTheText) {
    // The false keeps encode from adding special tokens of its own, which decode would then print.
    for (const std::string& text : kRoundTrip)
        EXPECT_EQ(m_tokenizer->decode(m_tokenizer->encode(text, false)), text);
}

TEST_P(PublishedTokenizer, StreamedPiecesAreWholeCharactersAndAddUpToDecode) {
    for (const std::string& text : kRoundTrip) {
        // Here encode may add special tokens, so both the stream and the decode below are told to
        // skip them, and the result still equals the text.
        const std::vector<int32_t> ids = m_tokenizer->encode(text);
        StreamDecoder stream(m_tokenizer, true);
        std::string joined;
        for (const int32_t id : ids) {
            const std::string piece = stream.push(id);
            // An empty piece is valid too. It is what push gives while it waits for the rest of a
            // character.
            EXPECT_TRUE(utf8::isValid(piece)) << "a piece split a character of: " << text;
            joined += piece;
        }
        // Whatever is still held back after the last id comes out only here, so joined is not
        // complete before the flush.
        joined += stream.flush();
        EXPECT_EQ(joined, m_tokenizer->decode(ids, true));
        EXPECT_EQ(joined, text);
    }
}

TEST_P(PublishedTokenizer, TypedSpecialTokensAreSpecialAndSkippable) {
    const std::string eos = GetParam() == "qwen3" ? "<|im_end|>" : GetParam() == "gemma3" ? "<end_of_turn>" : "</s>";
    const std::vector<int32_t> ids = m_tokenizer->encode("Hi" + eos, false);
    // Calling back() on an empty vector is undefined, so the test has to end here in that case.
    ASSERT_FALSE(ids.empty());
    // The marker typed as text must become its one special id instead of being spelled out in
    // ordinary pieces.
    EXPECT_EQ(ids.back(), m_tokenizer->tokenToId(eos));
    EXPECT_TRUE(m_tokenizer->isSpecial(ids.back()));
    EXPECT_EQ(m_tokenizer->decode(ids, true), "Hi");
    EXPECT_EQ(m_tokenizer->decode(ids, false), "Hi" + eos);
}

TEST_P(PublishedTokenizer, MalformedBytesReadAsReplacementCharacters) {
    // 0xFF cannot occur in UTF-8, and 0xC3 opens a character of two bytes but is followed by a
    // space. Each bad byte becomes one U+FFFD of its own, written EF BF BD, and the space and the
    // b survive.
    EXPECT_EQ(m_tokenizer->encode("a\xFF\xC3 b"), m_tokenizer->encode("a\xEF\xBF\xBD\xEF\xBF\xBD b"));
}

INSTANTIATE_TEST_SUITE_P(Published, PublishedTokenizer, ::testing::Values("gemma3", "qwen3", "llama2"));

TEST(StreamDecoder, HoldsBackAnIncompleteCharacterAndFlushesItAsReplacement) {
    // Byte fallback: "é" is <0xC3><0xA9>; the first byte alone must not be shown.
    const auto tokenizer = Tokenizer::fromJson(R"({
        "model": {"type": "BPE", "vocab": {"<unk>": 0, "<0xC3>": 1, "<0xA9>": 2, "a": 3}, "merges": [],
                  "byte_fallback": true, "unk_token": "<unk>"},
        "decoder": {"type": "Sequence", "decoders": [{"type": "ByteFallback"}, {"type": "Fuse"}]}
    })");
    StreamDecoder stream(tokenizer);
    EXPECT_EQ(stream.push(3), "a");
    EXPECT_EQ(stream.push(1), "");
    EXPECT_EQ(stream.push(2), "\xC3\xA9");
    // The same byte again, now with nothing to complete it. The finished character before it must
    // have left the decoder empty, or this push would give something.
    EXPECT_EQ(stream.push(1), "");
    EXPECT_EQ(stream.flush(), "\xEF\xBF\xBD");
}

TEST(TokenizerFile, UnsupportedPartsAreNamed) {
    // A minimal model that loads, so that the part added in a case is the only one to complain
    // about.
    const std::string model = R"("model": {"type": "BPE", "vocab": {"a": 0}, "merges": []})";
    // The second field must appear in the message, so an error has to name the type, pattern or
    // merge it stumbled on. The merge "a b" fails because the vocabulary has only "a". The pattern
    // "(?<" is an unfinished group, and the last source breaks off in the middle of the JSON.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"model": {"type": "WordPiece", "vocab": {"a": 0}}})", "WordPiece"},
        {R"({"normalizer": {"type": "BertNormalizer"}, )" + model + "}", "BertNormalizer"},
        {R"({"pre_tokenizer": {"type": "Whitespace"}, )" + model + "}", "Whitespace"},
        {R"({"pre_tokenizer": {"type": "Split", "pattern": {"String": " "}, "behavior": "Sideways"}, )" + model + "}", "Sideways"},
        {R"({"post_processor": {"type": "BertProcessing"}, )" + model + "}", "BertProcessing"},
        {R"({"decoder": {"type": "WordPiece"}, )" + model + "}", "WordPiece"},
        {R"({"pre_tokenizer": {"type": "Split", "pattern": {"Regex": "(?<"}, "behavior": "Isolated"}, )" + model + "}", "(?<"},
        {R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["a b"]}})", "a b"},
        {R"({"model": )", "not valid JSON"},
    };
    for (const auto& [json, named] : cases) {
        try {
            Tokenizer::fromJson(json);
            ADD_FAILURE() << "accepted: " << json;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
    }
}

TEST(TokenizerFile, FolderErrorsNameTheFile) {
    try {
        // A missing tokenizer throws, whereas a missing chat template gives nullopt.
        Tokenizer::fromFolder(test::fixture("no-such-model"));
        ADD_FAILURE() << "a missing folder loaded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("tokenizer.json"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace llm
