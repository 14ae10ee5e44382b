/*
 * Runs text through the tokenizer's stages to get ids, and ids back to text. Encoding repairs the
 * UTF-8, cuts out added tokens in the raw text, normalizes each remaining stretch, cuts out added
 * tokens again, then splits what is left into words for the BPE model; the post-processor sees the
 * finished list. Decoding looks up each id's token and gives the list to the decoder. Both lookups
 * ask the added tokens before the model.
 */
#include "llm/text/TokenizerImpl.h"

#include "llm/Error.h"
#include "llm/text/Utf8.h"

namespace llm {

namespace {

constexpr std::string_view kWhere = "tokenizer.json";

const json::json& componentOf(const json::json& tokenizer, std::string_view key) {
    // Static, so the returned reference outlives the call. An absent component thus looks the same
    // as one written as null.
    static const json::json kNull;
    const auto it = tokenizer.find(key);
    return it == tokenizer.end() ? kNull : *it;
}

const json::json& modelOf(const TokenizerFile& file) {
    const json::json& model = json::member(file.document, "model", kWhere);
    const std::string type = json::stringOr(model, "type", "BPE");
    if (type != "BPE")
        json::unsupported("tokenizer.json model", type);
    // The vocabulary and merges are not in `model`, so the reader's flags tell whether they were
    // present; an empty list still passes.
    if (!file.hasVocab || !file.hasMerges)
        throw Error("tokenizer.json model has no vocab or no merges");
    return model;
}

// tokenizer_config.json writes special tokens as strings or as {"content": ...} objects.
std::string specialTokenOf(const json::json& config, std::string_view key) {
    const auto it = config.find(key);
    if (it == config.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_object())
        return json::stringOr(*it, "content", "");
    return {};
}

} // namespace

TokenizerImpl::TokenizerImpl(TokenizerFile file, const json::json& config)
    : m_added(componentOf(file.document, "added_tokens")),
      m_normalizer(componentOf(file.document, "normalizer")),
      m_preTokenizer(componentOf(file.document, "pre_tokenizer")),
      m_model(modelOf(file), std::move(file.vocab), file.merges),
      m_postProcessor(componentOf(file.document, "post_processor")),
      m_decoder(componentOf(file.document, "decoder")),
      m_bosToken(specialTokenOf(config, "bos_token")),
      m_eosToken(specialTokenOf(config, "eos_token")) {}

std::vector<int32_t> TokenizerImpl::encode(std::string_view input, bool addSpecialTokens) const {
    // Text from outside may hold malformed bytes; the pipeline works on valid UTF-8 only.
    const std::string valid = utf8::isValid(input) ? std::string() : utf8::toValid(input);
    const std::string_view text = valid.empty() ? input : std::string_view(valid);

    std::vector<int32_t> ids;
    ids.reserve(text.size() / 3 + 4);
    // An id of 0 or more marks an added token; other pieces are byte ranges still to be encoded.
    // If "<s>" is an added token in "<s>hi", "hi" begins at 3 and so does not count as the start
    // of the text.
    for (const auto& piece : m_added.splitRaw(text)) {
        if (piece.id >= 0)
            ids.push_back(piece.id);
        else
            encodeNormalized(text.substr(piece.begin, piece.end - piece.begin), piece.begin == 0, ids);
    }
    return addSpecialTokens ? m_postProcessor.apply(std::move(ids)) : ids;
}

void TokenizerImpl::encodeNormalized(std::string_view raw, bool atStart, std::vector<int32_t>& ids) const {
    const std::string normalized = m_normalizer.apply(std::string(raw));
    for (const auto& piece : m_added.splitNormalized(normalized)) {
        if (piece.id >= 0) {
            ids.push_back(piece.id);
            continue;
        }
        const std::string_view text = std::string_view(normalized).substr(piece.begin, piece.end - piece.begin);
        // Only a word run at the very start of the whole input is flagged as such: both the raw
        // piece and the normalized piece must begin at 0.
        for (const std::string& word : m_preTokenizer.split(std::string(text), atStart && piece.begin == 0))
            m_model.tokenize(word, ids);
    }
}

std::string TokenizerImpl::decode(std::span<const int32_t> ids, bool skipSpecialTokens) const {
    std::vector<std::string> tokens;
    tokens.reserve(ids.size());
    for (const int32_t id : ids) {
        if (skipSpecialTokens && m_added.isSpecial(id))
            continue;
        // Ids that neither vocabulary knows are dropped without an error.
        if (const std::string* token = idToToken(id))
            tokens.push_back(*token);
    }
    return m_decoder.decode(std::move(tokens));
}

std::optional<int32_t> TokenizerImpl::tokenToId(std::string_view token) const {
    if (const auto id = m_added.tokenToId(token))
        return id;
    return m_model.tokenToId(token);
}

// Null when neither vocabulary has the id.
const std::string* TokenizerImpl::idToToken(int32_t id) const {
    if (const std::string* token = m_added.idToToken(id))
        return token;
    return m_model.idToToken(id);
}

} // namespace llm
