#pragma once

#include "llm/text/JsonFields.h"

#include <array>
#include <deque>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace llm {

// Hash for string keys that also finds by string_view, so lookups allocate nothing.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TokenMap = std::unordered_map<std::string, int32_t, StringHash, std::equal_to<>>;

// The tokenizer's "model" of type BPE: vocabulary, ranked merges, byte fallback and unknown token.
class BpeModel {
public:
    // `config` is the "model" object, of type BPE; its vocab and merges come read from the file apart.
    // Throws llm::Error naming the key or merge that is missing or unsupported.
    BpeModel(const json::json& config, std::vector<std::pair<std::string, int64_t>> vocab,
             const std::deque<std::array<std::string, 2>>& merges);

    // Appends the ids of one pre-tokenised word. Thread-safe; words are cached.
    void tokenize(std::string_view word, std::vector<int32_t>& ids) const;

    std::optional<int32_t> tokenToId(std::string_view token) const;
    const std::string* idToToken(int32_t id) const;
    int32_t size() const { return static_cast<int32_t>(m_tokens.size()); }

private:
    struct Merge {
        int32_t rank;
        int32_t id;
    };
    // Open addressing over (left id, right id): built and probed far faster than a node map,
    // and the merge loop probes it for every pair.
    class MergeTable {
    public:
        void reserve(size_t count);
        void insert(uint64_t key, Merge merge); // the first merge of a pair wins, as its rank is lowest
        const Merge* find(uint64_t key) const;

    private:
        static constexpr uint64_t kEmpty = UINT64_MAX; // never a key: ids are below 2^31
        struct Slot {
            uint64_t key = kEmpty;
            Merge merge{};
        };
        size_t slotOf(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift); }
        std::vector<Slot> m_slots;
        int m_shift = 64;
    };
    static uint64_t pairKey(int32_t left, int32_t right) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(left)) << 32) | static_cast<uint32_t>(right);
    }
    void loadMerges(const std::deque<std::array<std::string, 2>>& merges);
    void mergeWord(std::string_view word, std::vector<int32_t>& ids) const;

    TokenMap m_vocab;
    std::vector<std::string> m_tokens; // by id; empty where the vocabulary has a gap
    MergeTable m_merges;
    std::array<int32_t, 256> m_byteTokens{}; // <0xNN> ids, -1 when absent
    std::optional<int32_t> m_unk;
    bool m_byteFallback = false;
    bool m_fuseUnk = false;
    bool m_ignoreMerges = false;

    mutable std::mutex m_cacheMutex;
    mutable std::unordered_map<std::string, std::vector<int32_t>, StringHash, std::equal_to<>> m_cache;
};

} // namespace llm
