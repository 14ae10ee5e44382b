/*
 * Loads a tokenizer from its JSON texts and forwards each query to the implementation object it
 * owns. fromFolder reads the files and hands their text to fromJson, which parses both and builds
 * the pipeline. Errors gain context on the way out: fromJson turns JSON type errors into
 * llm::Error, and fromFolder puts the tokenizer's path in front of the message.
 */
#include "llm/text/Tokenizer.h"

#include "llm/Error.h"
#include "llm/text/FileText.h"
#include "llm/text/TokenizerImpl.h"

namespace llm {

std::shared_ptr<const Tokenizer> Tokenizer::fromFolder(const std::filesystem::path& modelDir) {
    const auto tokenizerPath = modelDir / "tokenizer.json";
    const auto configPath = modelDir / "tokenizer_config.json";
    const std::string tokenizer = readFileText(tokenizerPath);
    // The config file is optional; an empty string makes fromJson use an empty object, which
    // leaves the BOS and EOS texts empty.
    const std::string config = std::filesystem::exists(configPath) ? readFileText(configPath) : std::string();
    try {
        return fromJson(tokenizer, config);
    } catch (const Error& e) {
        throw Error(tokenizerPath.string() + ": " + e.what());
    }
}

std::shared_ptr<const Tokenizer> Tokenizer::fromJson(std::string_view tokenizerJson, std::string_view tokenizerConfigJson) {
    TokenizerFile tokenizer = TokenizerFile::parse(tokenizerJson);
    const json::json config = tokenizerConfigJson.empty() ? json::json::object()
                                                          : json::parse(tokenizerConfigJson, "tokenizer_config.json");
    try {
        // The constructor is private, so std::make_shared could not call it.
        return std::shared_ptr<const Tokenizer>(new Tokenizer(std::make_unique<TokenizerImpl>(std::move(tokenizer), config)));
    } catch (const json::json::exception& e) {
        // A value of the wrong type deep in a component.
        throw Error(std::string("tokenizer.json has a malformed value: ") + e.what());
    }
}

Tokenizer::Tokenizer(std::unique_ptr<TokenizerImpl> impl) : m_impl(std::move(impl)) {}

Tokenizer::~Tokenizer() = default;

std::vector<int32_t> Tokenizer::encode(std::string_view text, bool addSpecialTokens) const {
    return m_impl->encode(text, addSpecialTokens);
}

std::string Tokenizer::decode(std::span<const int32_t> ids, bool skipSpecialTokens) const {
    return m_impl->decode(ids, skipSpecialTokens);
}

std::optional<int32_t> Tokenizer::tokenToId(std::string_view token) const {
    return m_impl->tokenToId(token);
}

std::optional<std::string> Tokenizer::idToToken(int32_t id) const {
    // The implementation returns a pointer, null for an unknown id; the copy made here stays valid
    // after the tokenizer is gone.
    const std::string* token = m_impl->idToToken(id);
    return token ? std::optional<std::string>(*token) : std::nullopt;
}

bool Tokenizer::isSpecial(int32_t id) const {
    return m_impl->isSpecial(id);
}

int32_t Tokenizer::vocabSize() const {
    return m_impl->vocabSize();
}

// The reference points into the tokenizer and is valid only as long as it lives.
const std::string& Tokenizer::bosToken() const {
    return m_impl->bosToken();
}

const std::string& Tokenizer::eosToken() const {
    return m_impl->eosToken();
}

} // namespace llm
