#pragma once

#include "llm/text/JsonFields.h"

#include <cstdint>
#include <vector>

namespace llm {

// The tokenizer's "post_processor": the special tokens (BOS, EOS) placed around one encoded text.
class PostProcessor {
public:
    // Throws llm::Error naming an unsupported type or an unknown special token.
    explicit PostProcessor(const json::json& config);

    std::vector<int32_t> apply(std::vector<int32_t> ids) const;

private:
    void add(const json::json& config);

    // The "single" template: fixed ids, with the text's ids where kSequence stands.
    static constexpr int32_t kSequence = -1;
    std::vector<int32_t> m_template{kSequence};
};

} // namespace llm
