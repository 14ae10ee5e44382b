/*
 * Loads the added-token list into two byte tries and cuts text into pieces along the tokens found
 * there. The constructor does all the building: an entry goes into one trie or the other, and its
 * last node stores an index into m_tokens, not the token's id. split walks one trie over the text,
 * applies the token's word and whitespace rules, and returns pieces that cover the text in order
 * without gaps. Lookups by content and by id use separate maps filled in the same loop.
 */
#include "llm/text/AddedVocabulary.h"

#include "llm/Error.h"
#include "llm/text/TextOps.h"
#include "llm/text/Utf8.h"

#include <unicode/uchar.h>

namespace llm {

namespace {

constexpr std::string_view kWhere = "tokenizer.json added_tokens";

bool isWordCharacter(char32_t c) {
    return c == '_' || u_isalnum(static_cast<UChar32>(c));
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the character that ends
// at `end`. Needs end > 0, as end - 1 would wrap; the callers test for that first.
size_t previousStart(std::string_view text, size_t end) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

char32_t characterBefore(std::string_view text, size_t end) {
    size_t start = previousStart(text, end);
    return utf8::next(text, start);
}

} // namespace

AddedVocabulary::AddedVocabulary(const json::json& addedTokens) {
    if (addedTokens.is_null())
        return;
    if (!addedTokens.is_array())
        throw Error(std::string(kWhere) + " is not a list");
    for (const auto& entry : addedTokens) {
        Token token{json::string(entry, "content", kWhere), 0, json::boolOr(entry, "special", false),
                    json::boolOr(entry, "single_word", false), json::boolOr(entry, "lstrip", false),
                    json::boolOr(entry, "rstrip", false)};
        const json::json& id = json::member(entry, "id", kWhere);
        if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > INT32_MAX)
            throw Error(std::string(kWhere) + ": \"" + token.content + "\" has no valid id");
        token.id = id.get<int32_t>();
        if (token.content.empty())
            continue;
        const auto index = static_cast<int32_t>(m_tokens.size());
        // Without a normalized field, special tokens go to the raw trie and the others to the
        // normalised one.
        const bool normalized = json::boolOr(entry, "normalized", !token.special);
        insert(normalized ? m_normalizedTrie : m_rawTrie, token.content, index);
        // A repeated content or id overwrites the earlier mapping, so the last entry wins.
        m_byContent.insert_or_assign(token.content, token.id);
        m_byId.insert_or_assign(token.id, m_tokens.size());
        m_maxId = std::max(m_maxId, token.id);
        m_tokens.push_back(std::move(token));
    }
}

void AddedVocabulary::insert(Trie& trie, std::string_view content, int32_t token) {
    int32_t node = 0;
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        int32_t child = -1;
        for (const auto& [b, index] : trie.nodes[static_cast<size_t>(node)].children)
            if (b == byte)
                child = index;
        if (child < 0) {
            // The size before growth is the new node's index. Nodes refer to each other by index,
            // which stays right when the vector reallocates.
            child = static_cast<int32_t>(trie.nodes.size());
            trie.nodes[static_cast<size_t>(node)].children.emplace_back(byte, child);
            trie.nodes.emplace_back();
            // split takes its first step from roots, so a first byte not recorded here would never
            // match.
            if (node == 0)
                trie.roots[byte] = child;
        }
        node = child;
    }
    trie.nodes[static_cast<size_t>(node)].token = token;
}

std::vector<AddedVocabulary::Piece> AddedVocabulary::split(std::string_view text, const Trie& trie) const {
    std::vector<Piece> pieces;
    size_t textStart = 0; // start of the text not yet given to a piece
    size_t pos = 0;
    while (pos < text.size()) {
        // Longest token starting here.
        int32_t node = trie.roots[static_cast<unsigned char>(text[pos])], found = -1;
        size_t foundEnd = 0;
        // i is one past the last byte matched, so a token ending at node spans [pos, i). The walk
        // goes on after a hit: with "ab" and "abcd" stored, "abcx" gives "ab" and foundEnd = pos +
        // 2.
        for (size_t i = pos + 1; node >= 0; ++i) {
            if (trie.nodes[static_cast<size_t>(node)].token >= 0) {
                found = trie.nodes[static_cast<size_t>(node)].token;
                foundEnd = i;
            }
            if (i == text.size())
                break;
            const auto byte = static_cast<unsigned char>(text[i]);
            int32_t child = -1;
            for (const auto& [b, index] : trie.nodes[static_cast<size_t>(node)].children)
                if (b == byte)
                    child = index;
            node = child;
        }
        if (found < 0) {
            ++pos;
            continue;
        }
        const Token& token = m_tokens[static_cast<size_t>(found)];
        size_t begin = pos, end = foundEnd;
        // Set before the word test, so a rejected match is skipped whole: no shorter token is
        // tried there, and its bytes stay in the pending text because textStart has not moved.
        pos = foundEnd;
        if (token.singleWord) {
            size_t after = end;
            const bool startsWord = begin == 0 || !isWordCharacter(characterBefore(text, begin));
            const bool endsWord = end == text.size() || !isWordCharacter(utf8::next(text, after));
            if (!startsWord || !endsWord)
                continue;
        }
        // Stops at textStart, so whitespace already taken by the previous token is not claimed
        // twice.
        if (token.lstrip)
            while (begin > textStart && isWhitespace(characterBefore(text, begin)))
                begin = previousStart(text, begin);
        if (token.rstrip) {
            while (end < text.size()) {
                size_t next = end;
                if (!isWhitespace(utf8::next(text, next)))
                    break;
                end = next;
            }
            pos = end;
        }
        // With "<s>" stripping both sides, "a <s> b" gives text [0, 1), the token [1, 6) and text
        // [6, 7).
        if (begin > textStart)
            pieces.push_back({textStart, begin, -1});
        pieces.push_back({begin, end, token.id});
        textStart = end;
    }
    if (textStart < text.size())
        pieces.push_back({textStart, text.size(), -1});
    return pieces;
}

std::optional<int32_t> AddedVocabulary::tokenToId(std::string_view content) const {
    const auto it = m_byContent.find(content);
    return it == m_byContent.end() ? std::nullopt : std::optional<int32_t>(it->second);
}

const std::string* AddedVocabulary::idToToken(int32_t id) const {
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : &m_tokens[it->second].content;
}

bool AddedVocabulary::isSpecial(int32_t id) const {
    const auto it = m_byId.find(id);
    return it != m_byId.end() && m_tokens[it->second].special;
}

} // namespace llm
