/*
 * Holds one object for each tokenizer stage, with the BOS and EOS texts. The constructor fills
 * them all, and the operations are const and only combine the stages.
 */
#pragma once

#include "llm/text/AddedVocabulary.h"
#include "llm/text/BpeModel.h"
#include "llm/text/Decoder.h"
#include "llm/text/Normalizer.h"
#include "llm/text/PostProcessor.h"
#include "llm/text/PreTokenizer.h"
#include "llm/text/TokenizerFile.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace llm {

// The loaded pipeline of a Hub tokenizer: added tokens, normalizer, pre-tokenizer, BPE model,
// post-processor and decoder, in the order the Hub's tools run them.
class TokenizerImpl {
public:
    // Taken by value because the vocabulary is moved out of it into the model.
    TokenizerImpl(TokenizerFile file, const json::json& config);

    std::vector<int32_t> encode(std::string_view text, bool addSpecialTokens) const;
    std::string decode(std::span<const int32_t> ids, bool skipSpecialTokens) const;

    std::optional<int32_t> tokenToId(std::string_view token) const;
    const std::string* idToToken(int32_t id) const;
    bool isSpecial(int32_t id) const { return m_added.isSpecial(id); }
    // Added tokens may lie above the model's ids: a model size of 32000 and a highest added id of
    // 32001 give 32002, even if 32000 is unused.
    int32_t vocabSize() const { return std::max(m_model.size(), m_added.maxId() + 1); }

    const std::string& bosToken() const { return m_bosToken; }
    const std::string& eosToken() const { return m_eosToken; }

private:
    // Appends to `ids`; atStart says that `text` opens the whole input.
    void encodeNormalized(std::string_view text, bool atStart, std::vector<int32_t>& ids) const;

    AddedVocabulary m_added;
    Normalizer m_normalizer;
    PreTokenizer m_preTokenizer;
    BpeModel m_model;
    PostProcessor m_postProcessor;
    Decoder m_decoder;
    std::string m_bosToken;
    std::string m_eosToken;
};

} // namespace llm
