#pragma once

#include "llm/text/JsonFields.h"
#include "llm/text/TextOps.h"

#include <string>
#include <vector>

namespace llm {

// The tokenizer's "decoder": turns token strings back into text.
class Decoder {
public:
    // Throws llm::Error naming an unsupported type. Null joins the tokens with spaces, as the Hub does.
    explicit Decoder(const json::json& config);
    ~Decoder();

    std::string decode(std::vector<std::string> tokens) const;

private:
    enum class Kind { ByteLevel, Metaspace, Replace, ByteFallback, Fuse, Strip };
    struct Step {
        Kind kind;
        Replacement replacement;
        std::string character; // Metaspace's replacement; Strip's content
        bool stripFirst = false; // Metaspace: its prepend scheme added a replacement to undo
        size_t start = 0, stop = 0; // Strip
    };
    void add(const json::json& config);
    static void apply(const Step& step, std::vector<std::string>& tokens);

    std::vector<Step> m_steps;
    bool m_joinWithSpaces = false;
};

} // namespace llm
