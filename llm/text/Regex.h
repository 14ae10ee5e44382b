#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace llm {

// A Unicode-aware pattern of a tokenizer file (Oniguruma syntax as the Hub writes it), compiled
// once with PCRE2 and its JIT. Matching is const and may run on many threads at once.
class Regex {
public:
    // Throws llm::Error quoting the pattern when PCRE2 rejects it.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Every non-overlapping match, left to right, as byte ranges [begin, end).
    std::vector<std::pair<size_t, size_t>> findAll(std::string_view subject) const;

private:
    struct Code;
    std::unique_ptr<Code> m_code;
};

} // namespace llm
