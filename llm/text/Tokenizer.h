#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace llm {

class TokenizerImpl;

// A Hub tokenizer (tokenizer.json, with tokenizer_config.json beside it when present).
// Immutable once loaded; every const member may be called from any thread at once.
class Tokenizer {
public:
    // Throws llm::Error naming the file and the unsupported or malformed part.
    static std::shared_ptr<const Tokenizer> fromFolder(const std::filesystem::path& modelDir);
    static std::shared_ptr<const Tokenizer> fromJson(std::string_view tokenizerJson,
                                                     std::string_view tokenizerConfigJson = {});
    ~Tokenizer();

    // addSpecialTokens applies the post-processor (BOS/EOS) as the Hub's tools do by default.
    // Special-token text typed in `text` is matched as the tokenizer's added-token rules say.
    std::vector<int32_t> encode(std::string_view text, bool addSpecialTokens = true) const;
    std::string decode(std::span<const int32_t> ids, bool skipSpecialTokens = false) const;

    std::optional<int32_t> tokenToId(std::string_view token) const;
    std::optional<std::string> idToToken(int32_t id) const;
    bool isSpecial(int32_t id) const;
    int32_t vocabSize() const;

    // From tokenizer_config.json (strings or {"content": ...} objects); empty when absent.
    const std::string& bosToken() const;
    const std::string& eosToken() const;

private:
    explicit Tokenizer(std::unique_ptr<TokenizerImpl> impl);
    std::unique_ptr<TokenizerImpl> m_impl;
};

// Turns ids into text pieces as they are generated. A piece never ends inside a UTF-8
// character, and the concatenation of all pieces plus flush() equals decode() of all ids.
class StreamDecoder {
public:
    explicit StreamDecoder(std::shared_ptr<const Tokenizer> tokenizer, bool skipSpecialTokens = false);
    std::string push(int32_t id); // may return an empty string while a character is incomplete
    std::string flush();          // what remains at the end (an incomplete character as U+FFFD)

private:
    std::shared_ptr<const Tokenizer> m_tokenizer;
    bool m_skipSpecial;
    std::vector<int32_t> m_ids;
    size_t m_emittedBytes = 0;
};

} // namespace llm
