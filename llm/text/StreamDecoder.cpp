#include "llm/text/Tokenizer.h"

#include "llm/text/Utf8.h"

namespace llm {

namespace {

// Ids kept before the newest ones once the window is trimmed: decoders treat the first token of a
// text specially (a leading space dropped), so the window never starts at a token still to be shown.
constexpr size_t kContextIds = 8;
constexpr size_t kMaxWindowIds = 64;

} // namespace

StreamDecoder::StreamDecoder(std::shared_ptr<const Tokenizer> tokenizer, bool skipSpecialTokens)
    : m_tokenizer(std::move(tokenizer)), m_skipSpecial(skipSpecialTokens) {}

std::string StreamDecoder::push(int32_t id) {
    m_ids.push_back(id);
    const std::string text = m_tokenizer->decode(m_ids, m_skipSpecial);
    // A trailing U+FFFD is a character whose bytes have not all arrived yet.
    if (text.size() <= m_emittedBytes || text.ends_with(utf8::kReplacement))
        return {};
    std::string piece = text.substr(m_emittedBytes);
    m_emittedBytes = text.size();
    if (m_ids.size() > kMaxWindowIds) {
        m_ids.erase(m_ids.begin(), m_ids.end() - kContextIds);
        m_emittedBytes = m_tokenizer->decode(m_ids, m_skipSpecial).size();
    }
    return piece;
}

std::string StreamDecoder::flush() {
    const std::string text = m_tokenizer->decode(m_ids, m_skipSpecial);
    std::string rest = text.size() > m_emittedBytes ? text.substr(m_emittedBytes) : std::string();
    m_ids.clear();
    m_emittedBytes = 0;
    return rest;
}

} // namespace llm
