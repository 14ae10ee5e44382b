#pragma once

#include "llm/text/JsonFields.h"
#include "llm/text/BpeModel.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace llm {

// The tokenizer's "added_tokens": whole strings matched before the model sees the text, leftmost
// and longest first. Tokens marked normalized are matched in the normalised text, the others in
// the raw text.
class AddedVocabulary {
public:
    explicit AddedVocabulary(const json::json& addedTokens);

    // A stretch of text: either an added token's id, or text for the model (id < 0).
    struct Piece {
        size_t begin, end;
        int32_t id;
    };
    std::vector<Piece> splitRaw(std::string_view text) const { return split(text, m_rawTrie); }
    std::vector<Piece> splitNormalized(std::string_view text) const { return split(text, m_normalizedTrie); }

    std::optional<int32_t> tokenToId(std::string_view content) const;
    const std::string* idToToken(int32_t id) const;
    bool isSpecial(int32_t id) const;
    int32_t maxId() const { return m_maxId; }

private:
    struct Token {
        std::string content;
        int32_t id;
        bool special, singleWord, lstrip, rstrip;
    };
    struct Node {
        int32_t token = -1; // index into m_tokens of the token ending here
        std::vector<std::pair<unsigned char, int32_t>> children;
    };
    struct Trie {
        std::vector<Node> nodes{1};
        std::array<int32_t, 256> roots; // child of the root for each first byte, -1 for none
        Trie() { roots.fill(-1); }
    };
    static void insert(Trie& trie, std::string_view content, int32_t token);
    std::vector<Piece> split(std::string_view text, const Trie& trie) const;

    std::vector<Token> m_tokens;
    TokenMap m_byContent;
    std::unordered_map<int32_t, size_t> m_byId;
    Trie m_rawTrie;
    Trie m_normalizedTrie;
    int32_t m_maxId = -1;
};

} // namespace llm
