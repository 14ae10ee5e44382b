#pragma once

#include "llm/text/JsonFields.h"

#include <array>
#include <deque>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace llm {

// tokenizer.json read in one pass. The BPE vocabulary and merges (hundreds of thousands of
// entries) go straight into flat lists instead of a JSON tree, which costs seconds to build;
// everything else stays JSON.
struct TokenizerFile {
    json::json document; // without model.vocab and model.merges
    std::vector<std::pair<std::string, int64_t>> vocab;
    std::deque<std::array<std::string, 2>> merges; // a deque: no moving of half a million pairs as it grows
    bool hasVocab = false;
    bool hasMerges = false;

    // Throws llm::Error when the text is not valid JSON or a vocab or merge entry is malformed.
    static TokenizerFile parse(std::string_view text);
};

} // namespace llm
