/*
 * Turns a word into token ids by splitting it into UTF-8 characters and repeatedly joining the
 * adjacent pair with the lowest rank. The constructor fills the vocabulary first, since the
 * unknown token, the byte tokens and the merges are all resolved to ids through it. tokenize
 * answers from a whole-word match or the cache where it can and otherwise calls mergeWord, which
 * looks pairs up in the merge table. After construction the cache alone changes, and m_cacheMutex
 * guards it.
 */
#include "llm/text/BpeModel.h"

#include "llm/Error.h"
#include "llm/text/Utf8.h"

#include <cstdio>
#include <queue>

namespace llm {

namespace {

constexpr std::string_view kWhere = "tokenizer.json model";
// Words longer than this are merged every time: they are rare and would crowd out the cache.
constexpr size_t kMaxCachedWordBytes = 64;
constexpr size_t kMaxCacheEntries = 1 << 16;

// A node of a doubly linked list kept in a vector: prev and next are indices, -1 at the ends.
// Merged symbols stay in place, so the positions held by queued candidates remain valid.
struct Symbol {
    int32_t id;
    int32_t prev;
    int32_t next;
    bool merged; // absorbed into its left neighbour
};

struct Candidate {
    int32_t rank;
    int32_t pos;
    int32_t id;
    // The lowest rank first, then the leftmost pair.
    bool operator<(const Candidate& other) const {
        // std::priority_queue pops its greatest element, so the comparison is reversed: rank 3
        // counts as greater than rank 7.
        return rank != other.rank ? rank > other.rank : pos > other.pos;
    }
};

} // namespace

BpeModel::BpeModel(const json::json& config, std::vector<std::pair<std::string, int64_t>> vocab,
                   const std::deque<std::array<std::string, 2>>& merges) {
    if (const auto dropout = config.find("dropout"); dropout != config.end() && !dropout->is_null())
        throw Error(std::string(kWhere) + ": BPE dropout is not supported");
    for (const char* affix : {"continuing_subword_prefix", "end_of_word_suffix"})
        if (!json::stringOr(config, affix, "").empty())
            throw Error(std::string(kWhere) + ": \"" + affix + "\" is not supported");

    m_vocab.reserve(vocab.size());
    for (auto& [token, id] : vocab) {
        if (id < 0 || id > INT32_MAX)
            throw Error(std::string(kWhere) + ": vocab id of \"" + token + "\" is not a valid id");
        const auto value = static_cast<int32_t>(id);
        // Ids may come in any order and leave gaps: ids 0, 1 and 5 of a three-token vocabulary
        // size the table to 3, then to 6, with 2 to 4 left empty.
        if (static_cast<size_t>(value) >= m_tokens.size())
            m_tokens.resize(std::max(static_cast<size_t>(value) + 1, vocab.size()));
        // Copied before the string is moved into m_vocab. A token listed twice keeps its first id
        // there, as emplace does not overwrite.
        m_tokens[static_cast<size_t>(value)] = token;
        m_vocab.emplace(std::move(token), value);
    }

    m_byteFallback = json::boolOr(config, "byte_fallback", false);
    m_fuseUnk = json::boolOr(config, "fuse_unk", false);
    m_ignoreMerges = json::boolOr(config, "ignore_merges", false);
    if (const auto unk = config.find("unk_token"); unk != config.end() && unk->is_string()) {
        const auto id = tokenToId(unk->get<std::string>());
        if (!id)
            throw Error(std::string(kWhere) + ": unk_token \"" + unk->get<std::string>() + "\" is not in the vocab");
        m_unk = id;
    }
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        m_byteTokens[b] = tokenToId(name).value_or(-1);
    }
    loadMerges(merges);
}

void BpeModel::loadMerges(const std::deque<std::array<std::string, 2>>& merges) {
    m_merges.reserve(merges.size());
    std::string joined;
    for (size_t rank = 0; rank < merges.size(); ++rank) {
        const auto& [left, right] = merges[rank];
        joined.assign(left).append(right);
        const auto leftId = tokenToId(left), rightId = tokenToId(right), mergedId = tokenToId(joined);
        if (!leftId || !rightId || !mergedId)
            throw Error(std::string(kWhere) + ": merge \"" + left + " " + right + "\" uses a token not in the vocab");
        m_merges.insert(pairKey(*leftId, *rightId), Merge{static_cast<int32_t>(rank), *mergedId});
    }
}

void BpeModel::MergeTable::reserve(size_t count) {
    // Capacity is a power of two at least twice count, so with no more than count keys a probe
    // meets an empty slot and ends. m_shift stays 64 - log2(capacity), which keeps slotOf in
    // range: 10 merges give 32 slots and a shift of 59. insert does not grow the table, so this
    // must run first.
    size_t capacity = 16;
    m_shift = 60;
    while (capacity < count * 2) {
        capacity *= 2;
        --m_shift;
    }
    m_slots.assign(capacity, Slot{});
}

void BpeModel::MergeTable::insert(uint64_t key, Merge merge) {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(key);; i = (i + 1) & mask) {
        if (m_slots[i].key == key)
            return;
        if (m_slots[i].key == kEmpty) {
            m_slots[i] = {key, merge};
            return;
        }
    }
}

const BpeModel::Merge* BpeModel::MergeTable::find(uint64_t key) const {
    // A table not yet sized has no usable mask or shift, so it is answered before slotOf.
    if (m_slots.empty())
        return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(key);; i = (i + 1) & mask) {
        if (m_slots[i].key == key)
            return &m_slots[i].merge;
        if (m_slots[i].key == kEmpty)
            return nullptr;
    }
}

std::optional<int32_t> BpeModel::tokenToId(std::string_view token) const {
    const auto it = m_vocab.find(token);
    return it == m_vocab.end() ? std::nullopt : std::optional<int32_t>(it->second);
}

const std::string* BpeModel::idToToken(int32_t id) const {
    if (id < 0 || static_cast<size_t>(id) >= m_tokens.size() || m_tokens[static_cast<size_t>(id)].empty())
        return nullptr;
    return &m_tokens[static_cast<size_t>(id)];
}

void BpeModel::tokenize(std::string_view word, std::vector<int32_t>& ids) const {
    if (word.empty())
        return;
    if (m_ignoreMerges) {
        if (const auto id = tokenToId(word)) {
            ids.push_back(*id);
            return;
        }
    }
    if (word.size() > kMaxCachedWordBytes) {
        mergeWord(word, ids);
        return;
    }
    {
        // The ids are copied while the lock is held, since another thread could clear the cache.
        std::lock_guard lock(m_cacheMutex);
        if (const auto it = m_cache.find(word); it != m_cache.end()) {
            ids.insert(ids.end(), it->second.begin(), it->second.end());
            return;
        }
    }
    // Merging runs outside the lock, so two threads may work out the same word; the second emplace
    // then leaves the first entry in place.
    std::vector<int32_t> wordIds;
    mergeWord(word, wordIds);
    ids.insert(ids.end(), wordIds.begin(), wordIds.end());
    std::lock_guard lock(m_cacheMutex);
    if (m_cache.size() >= kMaxCacheEntries)
        m_cache.clear();
    m_cache.emplace(std::string(word), std::move(wordIds));
}

void BpeModel::mergeWord(std::string_view word, std::vector<int32_t>& ids) const {
    // Characters first (unknown ones as bytes or the unknown token), then the ranked merges.
    std::vector<Symbol> symbols;
    symbols.reserve(word.size());
    const auto add = [&symbols](int32_t id) {
        const auto index = static_cast<int32_t>(symbols.size());
        symbols.push_back({id, index - 1, index + 1, false});
    };
    std::optional<int32_t> pendingUnk;
    size_t pos = 0;
    while (pos < word.size()) {
        const size_t begin = pos;
        // Clipped to the bytes left, so a sequence cut off at the word's end is not read past it.
        pos += std::min(utf8::sequenceLength(static_cast<unsigned char>(word[pos])), word.size() - pos);
        const std::string_view character = word.substr(begin, pos - begin);
        if (const auto id = tokenToId(character)) {
            if (pendingUnk) {
                add(*pendingUnk);
                pendingUnk.reset();
            }
            add(*id);
            continue;
        }
        if (m_byteFallback) {
            bool all = true;
            // Fallback is all or nothing: if one byte has no token, the whole character goes on to
            // the unknown token.
            for (const char b : character)
                all = all && m_byteTokens[static_cast<unsigned char>(b)] >= 0;
            if (all) {
                for (const char b : character)
                    add(m_byteTokens[static_cast<unsigned char>(b)]);
                continue;
            }
        }
        if (m_unk) {
            // With fuse_unk a run of unknown characters leaves one pending token; without it the
            // previous one is emitted first, so each gets its own. With no unknown token the
            // character is dropped.
            if (pendingUnk && !m_fuseUnk)
                add(*pendingUnk);
            pendingUnk = m_unk;
        }
    }
    if (pendingUnk)
        add(*pendingUnk);
    if (symbols.empty())
        return;
    // add linked the last symbol to an index past the end; -1 makes consider stop there.
    symbols.back().next = -1;

    std::vector<Candidate> heapStorage;
    heapStorage.reserve(symbols.size());
    std::priority_queue<Candidate> queue(std::less<Candidate>(), std::move(heapStorage));
    const auto consider = [&](int32_t left) {
        const int32_t right = symbols[static_cast<size_t>(left)].next;
        if (right < 0)
            return;
        if (const Merge* merge = m_merges.find(pairKey(symbols[static_cast<size_t>(left)].id, symbols[static_cast<size_t>(right)].id)))
            queue.push({merge->rank, left, merge->id});
    };
    for (int32_t i = 0; i + 1 < static_cast<int32_t>(symbols.size()); ++i)
        consider(i);

    while (!queue.empty()) {
        const Candidate top = queue.top();
        queue.pop();
        Symbol& left = symbols[static_cast<size_t>(top.pos)];
        if (left.merged || left.next < 0)
            continue;
        Symbol& right = symbols[static_cast<size_t>(left.next)];
        // A stale entry: one side has merged since it was queued.
        const Merge* merge = m_merges.find(pairKey(left.id, right.id));
        // Take "abc" with merges "b c" (rank 0) and "a b" (rank 1). b absorbs c first, so the
        // entry queued for a and b now finds a and bc; that pair has no merge, the entry is
        // dropped, and the result is a, bc.
        if (!merge || merge->id != top.id)
            continue;
        left.id = top.id;
        right.merged = true;
        left.next = right.next;
        if (right.next >= 0)
            symbols[static_cast<size_t>(right.next)].prev = top.pos;
        // The joined symbol forms new pairs on both sides, so both are looked up again under its
        // new id.
        if (left.prev >= 0)
            consider(left.prev);
        consider(top.pos);
    }
    for (const Symbol& symbol : symbols)
        if (!symbol.merged)
            ids.push_back(symbol.id);
}

} // namespace llm
