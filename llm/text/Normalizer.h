#pragma once

#include "llm/text/JsonFields.h"
#include "llm/text/TextOps.h"

#include <string>
#include <string_view>
#include <vector>

namespace llm {

// The tokenizer's "normalizer": a sequence of steps applied to the text between added tokens.
class Normalizer {
public:
    // Throws llm::Error naming an unsupported type. A null value normalises nothing.
    explicit Normalizer(const json::json& config);
    ~Normalizer();

    std::string apply(std::string text) const;

private:
    enum class Kind { Nfc, Nfd, Nfkc, Nfkd, Replace, Prepend, Strip };
    struct Step {
        Kind kind;
        Replacement replacement;
        std::string prefix; // Prepend
        bool left = false, right = false;
    };
    void add(const json::json& config);

    std::vector<Step> m_steps;
};

} // namespace llm
